#include "zorv_base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace zorv_base {
namespace {

TEST(ReadRegularFile, ReadsRegularFilesAndRefusesEverythingElseWithoutBlocking) {
  zorv_testing::TempDir dir;
  { std::ofstream(dir.path() / "plain") << "text\n"; }
  std::filesystem::create_symlink("plain", dir.path() / "link");
  std::filesystem::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);

  EXPECT_EQ(read_regular_file(dir.path() / "plain"), "text\n");
  EXPECT_EQ(read_regular_file(dir.path() / "link"), "text\n") << "a link is followed";
  // A FIFO without a writer would block an ordinary open for ever.
  EXPECT_EQ(read_regular_file(dir.path() / "fifo").error(), FileErrc::NotRegular);
  EXPECT_EQ(read_regular_file(dir.path() / "fifo").error().message(), "not a regular file");
  EXPECT_EQ(read_regular_file("/dev/zero").error(), FileErrc::NotRegular) << "a device never ends";
  EXPECT_EQ(read_regular_file(dir.path() / "folder").error(), std::errc::is_a_directory);
  EXPECT_EQ(read_regular_file(dir.path() / "missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_regular_file(dir.path() / "plain", 4).error(), FileErrc::TooLarge);
  EXPECT_EQ(read_regular_file(dir.path() / "plain", 5), "text\n");
}

TEST(ReadRegularFile, ReadsEveryByteUpToTheLimitWhateverTheSize) {
  zorv_testing::TempDir dir;
  // Around the read size, beyond a huge page, and in a few slices read at once.
  for (size_t size : {size_t(0), size_t(1), size_t(16383), size_t(16384), size_t(16385), size_t(3 << 20) + 7,
                      size_t(24 << 20) + 5}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    const auto path = dir.path() / std::to_string(size);
    { std::ofstream(path, std::ios::binary) << bytes; }
    EXPECT_EQ(read_regular_file(path), bytes);
    EXPECT_EQ(read_regular_file(path, size), bytes);
    EXPECT_EQ(read_regular_file(path, size, 4), bytes);
    if (size > 0) {
      EXPECT_EQ(read_regular_file(path, size - 1).error(), FileErrc::TooLarge);
    }
  }
  // A file whose size the system does not know ahead is read to its end all the same.
  auto status = read_regular_file("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("\nVmRSS:"), std::string::npos);
}

}  // namespace
}  // namespace zorv_base
