/*
 * Runs line_changes against real repositories and checks the index, the files and the trash
 * afterwards. A test usually commits a base, edits the file, takes the diff with shown() and
 * passes picks from it to run(). Changing the file between those two calls imitates an edit made
 * while the diff is on screen. Picked line numbers count from zero.
 */
#include "zorv_git/operation/staging/line_staging.h"

#include <gtest/gtest.h>

#include "testing/git_repo.h"
#include "zorv_git/operation/operation_testing.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation::staging {
namespace {

namespace fs = std::filesystem;

class LineStaging : public ::testing::Test {
 protected:
  // Passes no original path, so the rename test computes its diff itself.
  std::shared_ptr<const diff::WorkingFileDiff> shown(const std::string& path, bool staged) {
    auto repo = GitRepo::open_local(fixture.repo.path());
    auto diff = diff::working_file_diff(repo->get(), {path, std::nullopt, staged}, never_cancelled);
    EXPECT_TRUE(diff);
    return std::make_shared<const diff::WorkingFileDiff>(std::move(*diff));
  }
  OperationHandle::Result run(LineSelection selection, LineAction action) {
    // The callback records the paths and then really moves them, so a test can check both that the
    // trash was used and where the file went.
    return fixture.run(line_changes(std::move(selection), action, [this](const fs::path& work_tree, const auto& paths) {
      trashed.insert(trashed.end(), paths.begin(), paths.end());
      return move_to_trash(work_tree, paths);
    }));
  }
  // "git show :path" prints the content of the index entry, independent of the file in the work
  // tree.
  std::string index_text(const std::string& path) { return fixture.repo.git({"show", ":" + path}).out; }

  testing::RunnerFixture fixture;
  std::vector<std::string> trashed;
};

TEST_F(LineStaging, StagesThePickedLinesOfTheDiffNowOnDisk) {
  const std::string filler = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
  fixture.repo.commit_file("f.txt", filler + "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "base");
  fixture.repo.write("f.txt", filler + "a\nB\nc\nd\ne\nf\ng\nh\ni\nJ\n");
  auto diff = shown("f.txt", false);
  // A line is added far above the hunks after they were shown: they move, the picks follow.
  fixture.repo.write("f.txt", "top\n" + filler + "a\nB\nc\nd\ne\nf\ng\nh\ni\nJ\n");
  auto request = line_changes({{11, 19}, {}, diff}, LineAction::Stage, {});
  EXPECT_EQ(request.label, "Stage lines of f.txt");
  auto result = fixture.run(std::move(request));
  ASSERT_TRUE(result) << result.error()->message();
  // "B", "J" and "top" were not picked and stay out of the index.
  EXPECT_EQ(index_text("f.txt"), filler + "a\nc\nd\ne\nf\ng\nh\ni\n") << "only the two removals";
}

TEST_F(LineStaging, LeavesAFileThatChangedUnderThePicks) {
  fixture.repo.commit_file("f.txt", "a\nb\nc\n", "base");
  fixture.repo.write("f.txt", "a\nB\nc\n");
  auto diff = shown("f.txt", false);
  // The edit falls inside the picked hunk, so the hunk has no match in the fresh diff and the
  // index keeps "b".
  fixture.repo.write("f.txt", "a\nB2\nc\n");
  auto result = run({{1}, {1}, diff}, LineAction::Stage);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error()->message(), "f.txt changed after it was shown, so the selected lines were left alone");
  EXPECT_EQ(index_text("f.txt"), "a\nb\nc\n");
}

TEST_F(LineStaging, UnstagesAndDiscards) {
  fixture.repo.commit_file("gone.txt", "1\n2\n", "base");
  fixture.repo.git({"rm", "-q", "gone.txt"});
  auto staged = shown("gone.txt", true);
  // Both lines of the deleted file are picked, and the reversed deletion patch creates the index
  // entry again.
  ASSERT_TRUE(run({{0, 1}, {}, staged}, LineAction::Unstage));
  EXPECT_EQ(index_text("gone.txt"), "1\n2\n") << "a whole deletion unstaged brings the file back";

  fixture.repo.write("new file.txt", "x\ny\n");
  auto partly = shown("new file.txt", false);
  auto result = run({{}, {1}, partly}, LineAction::Discard);
  ASSERT_TRUE(result) << result.error()->message();
  EXPECT_EQ(zorv_testing::read_file(fixture.repo.path() / "new file.txt"), "x\n");
  EXPECT_TRUE(trashed.empty());

  // The file is now just "x", so the diff is taken anew and its single line makes up the whole
  // change, which sends the file to the trash.
  auto whole = shown("new file.txt", false);
  ASSERT_TRUE(run({{}, {0}, whole}, LineAction::Discard));
  EXPECT_EQ(trashed, (std::vector<std::string>{"new file.txt"}));
  EXPECT_FALSE(fs::exists(fixture.repo.path() / "new file.txt"));
  EXPECT_TRUE(fs::exists(zorv_testing::test_home() / ".local/share/Trash/files/new file.txt"));
}

// Covers the header choices for staging: part of a new file, part of a deletion, and a mode change
// taken with all or with some of the lines.
TEST_F(LineStaging, ChoosesTheHeaderFromTheFreshDiff) {
  fixture.repo.commit_file("run.sh", "m\n", "base");
  fixture.repo.commit_file("run2.sh", "m\n", "base");
  fixture.repo.commit_file("gone.txt", "1\n2\n", "base");
  fs::permissions(fixture.repo.path() / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::permissions(fixture.repo.path() / "run2.sh", fs::perms::owner_exec, fs::perm_options::add);
  fixture.repo.write("run.sh", "m\nn\n");
  fixture.repo.write("run2.sh", "m\nn\no\n");
  fs::remove(fixture.repo.path() / "gone.txt");
  fixture.repo.write("new.txt", "x\ny\n");
  struct Case {
    const char* path;
    LineSelection selection;
    std::string staged;  // "mode content" of the index entry afterwards
  };
  // The diffs are all taken before the first case runs; they stay valid because each case stages a
  // different path.
  const Case cases[] = {
      {"new.txt", {{}, {0}, shown("new.txt", false)}, "100644 x\n"},
      {"gone.txt", {{0}, {}, shown("gone.txt", false)}, "100644 2\n"},
      {"run.sh", {{}, {1}, shown("run.sh", false)}, "100755 m\nn\n"},
      {"run2.sh", {{}, {1}, shown("run2.sh", false)}, "100644 m\nn\n"},
  };
  for (const auto& c : cases) {
    auto result = run(c.selection, LineAction::Stage);
    ASSERT_TRUE(result) << c.path << ": " << result.error()->message();
    // A line of "ls-files -s" starts with the six-digit mode.
    std::string mode = fixture.repo.out({"ls-files", "-s", "--", c.path}).substr(0, 6);
    EXPECT_EQ(mode + " " + index_text(c.path), c.staged) << c.path;
  }
}

TEST_F(LineStaging, TakesAStagedRenameByLinesButAnUnstagedOneWhole) {
  fixture.repo.commit_file("old.txt", "a\nb\nc\nd\n", "base");
  fixture.repo.git({"mv", "old.txt", "new.txt"});
  fixture.repo.write("new.txt", "a\nB\nc\nd\n");
  fixture.repo.git({"add", "new.txt"});
  auto repo = GitRepo::open_local(fixture.repo.path());
  auto renamed = diff::working_file_diff(repo->get(), {"new.txt", "old.txt", true}, never_cancelled);
  ASSERT_TRUE(renamed);
  auto result = run({{1}, {1}, std::make_shared<const diff::WorkingFileDiff>(*renamed)}, LineAction::Unstage);
  ASSERT_TRUE(result) << result.error()->message();
  EXPECT_EQ(index_text("new.txt"), "a\nb\nc\nd\n");
  EXPECT_EQ(fixture.repo.out({"diff", "--cached", "--name-status", "-M"}), "R100\told.txt\tnew.txt");

  // The same diff marked as unstaged still has its original path, and that alone makes it a
  // whole-file change.
  auto unstaged = *renamed;
  unstaged.staged = false;
  auto whole = run({{1}, {1}, std::make_shared<const diff::WorkingFileDiff>(unstaged)}, LineAction::Stage);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error()->message(), "only the whole of new.txt can be staged, unstaged or discarded");
}

TEST_F(LineStaging, RefusesBeforeAnythingRuns) {
  fixture.repo.commit_file("f.txt", "a\n", "base");
  fixture.repo.write("f.txt", "b\n");
  // The explicit length is needed because the string starts with a NUL byte, which would otherwise
  // end it at once.
  fixture.repo.write("bin", std::string("\0\1", 2));
  auto unstaged = shown("f.txt", false);
  auto binary = shown("bin", false);
  struct Case {
    LineSelection selection;
    LineAction action;
    std::string message;
  };
  // The refusals come from different points of the plan: the wrong side and the binary file are
  // caught on the shown diff, the empty selection only after the picks were mapped to the fresh
  // one.
  const Case cases[] = {
      {{{0}, {}, unstaged}, LineAction::Unstage, "f.txt: this is an unstaged change, and a staged one is needed"},
      {{{}, {}, unstaged}, LineAction::Stage, "nothing is selected"},
      {{{}, {0}, binary}, LineAction::Stage, "only the whole of bin can be staged, unstaged or discarded"},
  };
  for (const auto& c : cases) {
    auto result = run(c.selection, c.action);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error()->message(), c.message);
  }
  // No refused request left anything staged.
  EXPECT_EQ(fixture.repo.out({"diff", "--cached", "--name-only"}), "");
}

}  // namespace
}  // namespace zorv_git::operation::staging
