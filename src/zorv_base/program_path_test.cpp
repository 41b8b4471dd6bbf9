/*
 * Checks which PATH entries survive the split, and that the search returns the first runnable
 * regular file among them. The second test builds real folders and changes the current folder, so
 * that a wrongly searched entry would find something.
 */
#include "zorv_base/program_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace zorv_base {
namespace {

TEST(ProgramPath, OnlyAbsoluteFoldersAreSearched) {
  using V = std::vector<std::string_view>;
  const struct {
    const char* path;
    V folders;
    const char* value;
  } cases[] = {
      {"/usr/bin:/bin", {"/usr/bin", "/bin"}, "/usr/bin:/bin"},
      {":/usr/bin", {"/usr/bin"}, "/usr/bin"},
      {"/usr/bin::/bin:", {"/usr/bin", "/bin"}, "/usr/bin:/bin"},
      {".:bin:../x:/opt/bin", {"/opt/bin"}, "/opt/bin"},
      {"", {}, ""},
      {":.:", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_folders(c.path), c.folders) << c.path;
    EXPECT_EQ(absolute_path_value(c.path), c.value) << c.path;
  }
}

TEST(ProgramPath, FindsTheFirstRunnableFileAndNeverOneOfTheCurrentFolder) {
  zorv_testing::TempDir dir;
  auto program = [](const std::filesystem::path& path, mode_t mode) {
    zorv_testing::write_file(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
  };
  const auto here = dir / "here";
  const auto first = dir / "first";
  const auto second = dir / "second";
  program(here / "tool", 0755);
  program(first / "tool", 0644);  // not runnable
  // A folder passes the X_OK check, so only the file type check makes the search go on to
  // second/folder.
  std::filesystem::create_directories(first / "folder");
  program(second / "tool", 0755);
  program(second / "folder", 0755);
  // The current folder belongs to the whole process, so it is put back at the end for the tests
  // that follow.
  const std::filesystem::path before = std::filesystem::current_path();
  // A runnable tool lies here, so searching the empty or "." entries below would find it.
  std::filesystem::current_path(here);
  const std::string both = first.string() + ":" + second.string();
  EXPECT_EQ(find_in_path("tool", both), (second / "tool").string());
  EXPECT_EQ(find_in_path("folder", both), (second / "folder").string());
  // No second slash may be added after a folder that ends in one, or the strings would differ.
  EXPECT_EQ(find_in_path("tool", first.string() + "/:" + second.string() + "/"), (second / "tool").string());
  EXPECT_EQ(find_in_path("tool", ":.:here:" + first.string()), std::nullopt);
  EXPECT_EQ(find_in_path("missing", both), std::nullopt);
  EXPECT_EQ(find_in_path("", both), std::nullopt);
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace zorv_base
