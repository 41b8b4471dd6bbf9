/*
 * Checks the reader and the writer of the two times against real files in a temporary folder. The
 * first test gives the reader hand-written files; the other two go through the writer and compare
 * the exact bytes it leaves on disk.
 */
#include "zorv_update/checks.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace zorv_update {
namespace {

namespace fs = std::filesystem;

TEST(UpdateChecks, ReadsIntegersAndNothingElse) {
  zorv_testing::TempDir dir;
  struct Case {
    // Serves as file name and failure label, so the names must differ: a case without text would
    // otherwise read the file of an earlier one.
    std::string name;
    std::optional<std::string> text;  // none: no file
    UpdateChecks expected;
  };
  // A value of the wrong type costs only its own key, as where failed = 7 survives beside a quoted
  // number; a file that does not parse or is not UTF-8 gives up both.
  const Case cases[] = {
      {"no file", std::nullopt, {}},
      {"both", "checked = 1700000000\nfailed = -5\n", {1700000000, -5}},
      {"checked as text", "checked = \"1700000000\"\nfailed = 7\n", {std::nullopt, 7}},
      {"checked as float", "checked = 1.5\n", {}},
      {"not TOML", "checked = = 1\n", {}},
      {"not UTF-8", "checked = 1\n# \xFF\n", {}},
      {"nested key only", "[x]\nchecked = 1\n", {}},
  };
  for (const Case& c : cases) {
    fs::path path = dir / (c.name + ".toml");
    if (c.text) zorv_testing::write_file(path, *c.text);
    EXPECT_EQ(read_checks(path), c.expected) << c.name;
  }
}

TEST(UpdateChecks, WritesOneLinePerPresentTime) {
  zorv_testing::TempDir dir;
  fs::path path = dir / "state" / "updates.toml";  // the folder does not exist yet

  ASSERT_TRUE(write_checks({std::nullopt, 1700003600}, path).has_value());
  EXPECT_EQ(zorv_testing::read_file(path), "failed = 1700003600\n");

  ASSERT_TRUE(write_checks({1700000000, -1}, path).has_value());
  EXPECT_EQ(zorv_testing::read_file(path), "checked = 1700000000\nfailed = -1\n");
  EXPECT_EQ(read_checks(path), (UpdateChecks{1700000000, -1}));

  // With neither time present the file is emptied, not removed, and the earlier lines must be
  // gone.
  ASSERT_TRUE(write_checks({}, path).has_value());
  EXPECT_EQ(zorv_testing::read_file(path), "");

  // Nothing but the file is left in its folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(path.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(UpdateChecks, WritesThroughALinkAndReportsFailures) {
  zorv_testing::TempDir dir;
  zorv_testing::write_file(dir / "real" / "updates.toml", "checked = 1\n");
  fs::create_symlink(dir / "real" / "updates.toml", dir / "link.toml");
  ASSERT_TRUE(write_checks({2, std::nullopt}, dir / "link.toml").has_value());
  // The link must survive and its target change; a writer that put a new file in place of the link
  // would fail here.
  EXPECT_TRUE(fs::is_symlink(dir / "link.toml"));
  EXPECT_EQ(zorv_testing::read_file(dir / "real" / "updates.toml"), "checked = 2\n");

  // A parent that is a file cannot be made a folder.
  zorv_testing::write_file(dir / "file", "");
  auto written = write_checks({1, 2}, dir / "file" / "updates.toml");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "Not a directory");
}

}  // namespace
}  // namespace zorv_update
