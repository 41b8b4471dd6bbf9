/*
 * Runs the three file readers on real files in a temporary folder and compares content, limits and
 * error codes. Sizes and line lengths are chosen to fall on and around the readers' chunk and
 * slice borders, where bytes could be lost or doubled. FIFOs, a device, a folder and missing paths
 * check that opening fails with the right code instead of stalling.
 */
#include "zorv_base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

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
  // The file holds five bytes, so a limit of 4 is one too few and 5 fits exactly.
  EXPECT_EQ(read_regular_file(dir.path() / "plain", 4).error(), FileErrc::TooLarge);
  EXPECT_EQ(read_regular_file(dir.path() / "plain", 5), "text\n");
}

TEST(ReadRegularFile, ReadsEveryByteUpToTheLimitWhateverTheSize) {
  zorv_testing::TempDir dir;
  // Around the read size, beyond a huge page, and in a few slices read at once.
  for (size_t size :
       {size_t(0), size_t(1), size_t(16383), size_t(16384), size_t(16385), size_t(3 << 20) + 7, size_t(24 << 20) + 5}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // The `i / 251` term shifts the pattern, which so repeats after 251 * 26 = 6526 bytes rather
    // than 26; a chunk written at the wrong offset then shows.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    const auto path = dir.path() / std::to_string(size);
    { std::ofstream(path, std::ios::binary) << bytes; }
    EXPECT_EQ(read_regular_file(path), bytes);
    EXPECT_EQ(read_regular_file(path, size), bytes);
    // Only the largest size is really split: (24 MiB + 5) >> 23 is 3 slices, while 3 MiB + 7 gives
    // 0, raised to one.
    EXPECT_EQ(read_regular_file(path, size, 4), bytes);
    // For an empty file `size - 1` would wrap to the largest limit, and nothing would be too
    // large.
    if (size > 0) {
      EXPECT_EQ(read_regular_file(path, size - 1).error(), FileErrc::TooLarge);
    }
  }
  // A file whose size the system does not know ahead is read to its end all the same.
  auto status = read_regular_file("/proc/self/status");
  // The size reported for it is 0, so no room is reserved ahead and the buffer grows until a read
  // returns nothing.
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("\nVmRSS:"), std::string::npos);
}

TEST(ReadFileStart, ReadsUpToTheLimitAndTellsWhetherMoreFollows) {
  zorv_testing::TempDir dir;
  const std::string bytes(40000, 'a');  // more than one read
  { std::ofstream(dir.path() / "plain", std::ios::binary) << bytes; }
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  // A limit of 16384 is filled by the first read, so only the one-byte read after it finds that
  // more follows; 40000 is the whole file, where that read finds the end.
  const std::pair<size_t, bool> cases[] = {{0, true},     {5, true},      {16384, true},
                                           {39999, true}, {40000, false}, {90000, false}};
  for (const auto& [limit, cut] : cases) {
    auto start = read_file_start(dir.path() / "plain", limit);
    ASSERT_TRUE(start.has_value()) << limit;
    EXPECT_EQ(start->bytes, bytes.substr(0, limit)) << limit;
    EXPECT_EQ(start->cut, cut) << limit;
  }
  EXPECT_EQ(read_file_start(dir.path() / "fifo", 10).error(), FileErrc::NotRegular);
  EXPECT_EQ(read_file_start(dir.path() / "missing", 10).error(), std::errc::no_such_file_or_directory);
}

// Lines across the chunks the file is read in, longer than what is kept of them, empty, and a
// last one without a newline.
TEST(ForEachLine, GivesEachLinesStartAndWholeLength) {
  zorv_testing::TempDir dir;
  // With full reads of 65536 bytes, the first chunk ends after 65534 of the b's and the second
  // inside the d's, so both long lines are pieced together from two chunks.
  const std::string text = "a\n" + std::string(70000, 'b') + "c\n\n" + std::string(65533, 'd') + "\nlast";
  { std::ofstream(dir.path() / "lines", std::ios::binary) << text; }
  struct Line {
    std::string kept;
    uint64_t length, number;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> seen;
  auto read = for_each_line(dir.path() / "lines", 4, [&](std::string_view kept, uint64_t length, uint64_t number) {
    // The view points into a buffer that is cleared after each call, so the bytes must be copied.
    seen.push_back({std::string(kept), length, number});
    return true;
  });
  ASSERT_TRUE(read.has_value());
  // Lengths count the whole line, not the four bytes kept: 70000 b's and the c make 70001.
  const std::vector<Line> want = {{"a", 1, 1}, {"bbbb", 70001, 2}, {"", 0, 3}, {"dddd", 65533, 4}, {"last", 4, 5}};
  EXPECT_EQ(seen, want);

  seen.clear();
  (void)for_each_line(dir.path() / "lines", 4, [&](std::string_view kept, uint64_t length, uint64_t number) {
    seen.push_back({std::string(kept), length, number});
    return number < 2;
  });
  EXPECT_EQ(seen.size(), 2u) << "the reading stops when asked";
  EXPECT_EQ(for_each_line(dir.path() / "missing", 4, [](std::string_view, uint64_t, uint64_t) { return true; }).error(),
            std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace zorv_base
