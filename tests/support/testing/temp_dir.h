#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zorv_testing {

// A fresh folder under the test's temporary root, removed with everything in it on destruction.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "zorv-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `contents` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, std::string_view contents);
std::string read_file(const std::filesystem::path& path);

// The isolated home folder that main() set up for this test process.
const std::filesystem::path& test_home();

}  // namespace zorv_testing
