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

}  // namespace
}  // namespace zorv_base
