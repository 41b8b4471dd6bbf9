/*
 * Checks the composing of picked lines, the refusal of conflicts that no longer match what was
 * shown, the merge tool setting and the list of conflicted paths. Composing runs on models built
 * by hand. The other tests use a repository with real conflicts, and their steps build on each
 * other, so the order of edits and git commands within a test matters.
 */
#include "zorv_git/conflict/resolution.h"

#include <gtest/gtest.h>

#include "zorv_git/conflict/conflict_testing.h"

namespace zorv_git::conflict {
namespace {

ConflictFile with_segments(std::vector<ConflictSegment> segments) {
  return ConflictFile{"f.txt", std::move(segments), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

TEST(ComposeResolution, TakesThePickedLinesOfEachHunk) {
  // Two lines against one, so that swapped sides or a wrong flag count show up in the result.
  ConflictHunk xy_z{"b\n", "x\ny\n", "z\n"};
  ConflictHunk last{"end\n", "ours end", "theirs end"};
  struct Case {
    const char* name;
    std::vector<ConflictSegment> segments;
    std::vector<LineChoices> choices;
    std::optional<std::string> text;
  };
  // In the second case the flags 0 and 1 drop x and keep y, then z follows from theirs, which
  // gives "a\ny\nz\nc\n". The refused cases have either fewer choices than hunks or a flag list
  // whose length differs from the side's line count.
  const Case cases[] = {
      {"theirs first", {"a\n", xy_z, "c\n"}, {{{1, 1}, {1}, true}}, "a\nz\nx\ny\nc\n"},
      {"ours first, some lines", {"a\n", xy_z, "c\n"}, {{{0, 1}, {1}, false}}, "a\ny\nz\nc\n"},
      {"nothing picked drops the region", {"a\n", xy_z, "c\n"}, {LineChoices(xy_z, false)}, "a\nc\n"},
      {"a line feed between a last line and the next pick",
       {"a\n", last},
       {{{1}, {1}, false}},
       "a\nours end\ntheirs end"},
      {"no conflicts", {"all\n"}, {}, "all\n"},
      {"a choice missing", {xy_z, "m\n", xy_z}, {{{1, 1}, {1}, false}}, std::nullopt},
      {"too many flags", {xy_z}, {{{1, 1, 1}, {1}, false}}, std::nullopt},
      {"too few flags", {xy_z}, {{{1, 1}, {}, false}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_resolution(with_segments(c.segments), c.choices), c.text) << c.name;

  // Without a line view the result must be nothing, even though an empty list of choices would fit
  // a file with no hunks.
  ConflictFile whole{"f", WholeOnlyReason::Binary, {}, {}, {}, {}};
  EXPECT_EQ(compose_resolution(whole, {}), std::nullopt);
  EXPECT_EQ(LineChoices(last, true), (LineChoices{{0}, {0}, true}));
}

class Check : public ::testing::Test {
 protected:
  testing::ConflictRepo fixture;
};

TEST_F(Check, RefusesPathsOutsideTheWorkTree) {
  // "./content.txt" names an existing conflicted file and is refused all the same, so the spelling
  // of the path counts, not just where it leads.
  for (const char* path : {"", "/etc/passwd", "../content.txt", "./content.txt", "a/../../x"}) {
    // The path is checked before the repository is opened, so the missing stages of this model
    // play no part.
    ConflictFile file{path, WholeOnlyReason::Binary, {}, {}, {}, {}};
    auto checked = check_unchanged(fixture.path(), file);
    ASSERT_FALSE(checked) << path;
    EXPECT_EQ(checked.error().message(), std::string(path) + " is not a path inside the work tree");
  }
}

TEST_F(Check, RefusesAConflictThatChangedSinceItWasShown) {
  auto shown = fixture.shown("content.txt");
  EXPECT_TRUE(check_unchanged(fixture.path(), *shown)) << "nothing changed";

  // Loaded before the write below, so its stamp describes the file as it was before the edit.
  auto edited = fixture.shown("content.txt");
  // Only the work-tree file changes here. The index stages still match, so the stamp is what gives
  // the edit away.
  fixture.repo.write("content.txt", "my own resolution\n");
  auto by_hand = check_unchanged(fixture.path(), *edited);
  ASSERT_FALSE(by_hand);
  EXPECT_EQ(by_hand.error().message(), "content.txt was edited after its conflict was shown, so it was left alone");

  // Staging replaces the path's conflict stages with a single resolved entry. The edited text is
  // still there too, but the stages are compared first and decide the message.
  fixture.repo.git({"add", "content.txt"});
  auto staged = check_unchanged(fixture.path(), *fixture.shown("crlf.txt"));
  EXPECT_TRUE(staged) << "another path's stages are still the same";
  auto changed = check_unchanged(fixture.path(), *edited);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(), "the conflict in content.txt changed after it was shown, so it was left alone");

  zorv_testing::TempDir nothing;
  // The path itself is valid, so this gets past the path check and fails on opening the
  // repository. That error is kept as the source.
  auto unreadable = check_unchanged(nothing.path(), *shown);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "could not read the conflict in content.txt");
  EXPECT_NE(unreadable.error().source(), nullptr);
}

TEST_F(Check, ReadsTheConfiguredMergeTool) {
  EXPECT_EQ(merge_tool(fixture.path(), "content.txt").error().message(),
            "no merge tool is configured: set one with `git config merge.tool <tool>`");
  // A key set to an empty value must count as no tool, just like a missing key.
  fixture.repo.git({"config", "merge.tool", ""});
  EXPECT_TRUE(merge_tool(fixture.path(), "content.txt").error().as<ConflictError::NoMergeTool>());
  fixture.repo.git({"config", "merge.tool", "meld"});
  EXPECT_EQ(merge_tool(fixture.path(), "content.txt"), "meld");
  zorv_testing::TempDir nothing;
  EXPECT_TRUE(merge_tool(nothing.path(), "content.txt").error().as<ConflictError::Read>());
}

TEST_F(Check, ListsConflictedPathsOnceInIndexOrder) {
  // Each of these paths has several stages in the index but appears once. An unreadable repository
  // gives an empty list, not an error.
  EXPECT_EQ(conflicted_paths(fixture.path()),
            (std::vector<std::string>{"add-add.txt", "binary.bin", "content.txt", "crlf.txt", "deleted-by-them.txt",
                                      "deleted-by-us.txt", "link"}));
  zorv_testing::TempDir nothing;
  EXPECT_TRUE(conflicted_paths(nothing.path()).empty());
}

}  // namespace
}  // namespace zorv_git::conflict
