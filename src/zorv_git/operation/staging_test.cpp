/*
 * Runs the stage, unstage and discard requests on a temporary repository and checks both the git
 * commands they issue and the state they leave. A test builds status entries by hand or reads them
 * from git, passes them to a request, and runs it through the shared fixture. The fixture records
 * commands, so forget_commands is called after the setup wherever the exact list is compared.
 * Discards use a replaced trash, which keeps the desktop one out of these tests and lets a refusal
 * be forced.
 */
#include "zorv_git/operation/staging.h"

#include <gtest/gtest.h>

#include "testing/git_repo.h"
#include "zorv_git/operation/fixture_for_tests.h"

namespace zorv_git::operation::staging {
namespace {

namespace fs = std::filesystem;
using status::StatusKind;
using testing::Args;

// The false puts the entry on the unstaged side; source carries the old name of a rename.
StatusEntry unstaged(std::string path, StatusKind kind = StatusKind::Modified,
                     std::optional<std::string> source = std::nullopt) {
  return {std::move(path), false, kind, std::move(source)};
}
StatusEntry staged(std::string path, StatusKind kind = StatusKind::Modified) {
  return {std::move(path), true, kind, std::nullopt};
}

class Staging : public ::testing::Test {
 protected:
  OperationHandle::Result run(OperationRequest request) { return fixture.run(std::move(request)); }
  std::string git(const std::vector<std::string>& args) { return fixture.repo.out(args); }
  fs::path path(const std::string& relative) { return fixture.repo.path() / relative; }
  // Stands in for the desktop trash: the path is noted and removed.
  OperationRequest discard(std::vector<StatusEntry> entries) {
    return discard_paths(
        std::move(entries),
        [this](const fs::path& work_tree,
               const std::vector<std::string>& paths) -> std::expected<void, SelectionError> {
          for (const auto& p : paths) {
            // The refusal comes before the path is noted or removed, so a refused file stays on
            // disk, while paths handled earlier in the list are already gone.
            if (p == refused_trash) {
              return std::unexpected(SelectionError::TrashFailed{p, zorv_base::error_text("no trash here")});
            }
            trashed.push_back(p);
            // Handles folders as well as files, since an untracked folder arrives as one entry.
            fs::remove_all(work_tree / p);
          }
          return {};
        });
  }
  // Stops in a merge where resolved.txt was in conflict and is resolved and staged, and
  // other.txt has a staged change of its own.
  void merge_with_a_resolved_conflict() {
    fixture.repo.commit_file("resolved.txt", "base\n", "base");
    fixture.repo.git({"checkout", "-q", "-b", "side"});
    fixture.repo.commit_file("resolved.txt", "side\n", "side");
    fixture.repo.git({"checkout", "-q", "main"});
    fixture.repo.commit_file("resolved.txt", "main\n", "main");
    // Both branches changed the same line of resolved.txt, so this merge is meant to stop with a
    // conflict.
    zorv_testing::run({"git", "-C", fixture.repo.path().string(), "merge", "side"});
    fixture.repo.write("resolved.txt", "both\n");
    fixture.repo.write("other.txt", "other\n");
    // Adding the conflicted file resolves it, and git keeps the conflicting versions in the index
    // as resolve-undo data. The unstage tests depend on that record.
    fixture.repo.git({"add", "resolved.txt", "other.txt"});
    fixture.forget_commands();
  }

  testing::RunnerFixture fixture;
  std::vector<std::string> trashed;
  std::string refused_trash;
};

TEST_F(Staging, StagesPathsLiterallyAndBothNamesOfARename) {
  fixture.repo.commit_file("old.txt", "content\n", "base");
  fixture.repo.commit_file("a.txt", "a\n", "second");
  fs::rename(path("old.txt"), path("new.txt"));
  fixture.repo.write("*.txt", "star\n");
  fixture.repo.write("a.txt", "changed\n");
  fixture.forget_commands();

  // Both names have to be given to git: the new one adds the file and the old one records its
  // removal. With the new name alone the index would hold an addition and no rename.
  auto request = stage_paths({unstaged("new.txt", StatusKind::Renamed, "old.txt")});
  EXPECT_EQ(request.label, "Stage new.txt");
  EXPECT_EQ(request.changes, ChangeFlags::INDEX);
  ASSERT_TRUE(run(std::move(request)));
  EXPECT_EQ(fixture.commands(), (Args{{"--literal-pathspecs", "add", "--", "new.txt", "old.txt"}}));
  EXPECT_EQ(git({"diff", "--cached", "--name-status", "-M"}), "R100\told.txt\tnew.txt");

  // As a pattern the star would also match a.txt, which has a change waiting. The label counts the
  // two entries, though both name the same file.
  auto twice = stage_paths({unstaged("*.txt", StatusKind::Untracked), unstaged("*.txt", StatusKind::Untracked)});
  EXPECT_EQ(twice.label, "Stage 2 files");
  ASSERT_TRUE(run(std::move(twice)));
  EXPECT_EQ(git({"diff", "--cached", "--name-status", "-M"}), "A\t*.txt\nR100\told.txt\tnew.txt")
      << "the star named one file, and a.txt stayed unstaged";
  EXPECT_EQ(git({"diff", "--name-only"}), "a.txt");
}

TEST_F(Staging, AFileNamedWithInvalidUtf8IsActedOnByTheNameOnDisk) {
  // The byte 0xff cannot occur in UTF-8, so the shown path and the name on disk differ. Commands
  // have to use file_path(), because the replaced text names no existing file.
  const std::string bad = "bad\xff.txt";
  const std::string untracked = "new\xfe.txt";
  fixture.repo.commit_file(bad, "1\n", "base");
  fixture.repo.write(bad, "2\n");
  fixture.repo.write(untracked, "n\n");
  // Reads the status anew on each call, so every step acts on entries that match the repository at
  // that moment.
  auto entries = [&](bool staged_side) {
    auto status = status::WorkingStatus::read(fixture.repo.path(), 10);
    EXPECT_TRUE(status.has_value());
    std::vector<StatusEntry> out;
    for (const StatusEntry& e : status->entries)
      if (e.staged == staged_side) out.push_back(e);
    return out;
  };
  auto changed = entries(false);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].path, "bad\xEF\xBF\xBD.txt") << "shown with U+FFFD";
  EXPECT_EQ(changed[0].file_path(), bad);
  EXPECT_EQ(changed[1].file_path(), untracked);

  ASSERT_TRUE(run(stage_paths({changed[0]})));
  EXPECT_EQ(git({"-c", "core.quotePath=false", "diff", "--cached", "--name-only"}), bad);
  auto staged_now = entries(true);
  ASSERT_EQ(staged_now.size(), 1u);
  ASSERT_TRUE(run(unstage_paths(staged_now)));
  EXPECT_EQ(git({"diff", "--cached", "--name-only"}), "");

  // After the unstage both files are on the unstaged side again. The tracked one goes back to its
  // committed text, and the untracked one goes to the trash under its raw name.
  ASSERT_TRUE(run(discard(entries(false))));
  EXPECT_EQ(zorv_testing::read_file(path(bad)), "1\n");
  EXPECT_EQ(trashed, std::vector<std::string>{untracked});
  EXPECT_FALSE(fs::exists(path(untracked)));
}

TEST_F(Staging, RefusesSelectionsBeforeAnythingRuns) {
  fixture.repo.commit_file("a.txt", "a\n", "base");
  struct Case {
    OperationRequest request;
    std::string message;
  };
  // Building a request from a bad selection does not fail by itself; the error comes out when the
  // request is run. The old name of a rename is checked like the path itself, so an absolute
  // source is refused even if the new name is fine.
  Case cases[] = {
      {stage_paths({unstaged("a.txt"), staged("b.txt")}),
       "b.txt: this is a staged change, and an unstaged one is needed"},
      {unstage_paths({unstaged("a.txt")}), "a.txt: this is an unstaged change, and a staged one is needed"},
      {stage_paths({unstaged("../a.txt")}), "../a.txt is not a path inside the work tree"},
      {stage_paths({unstaged("a.txt", StatusKind::Renamed, "/etc/passwd")}),
       "/etc/passwd is not a path inside the work tree"},
      {stage_paths({}), "nothing is selected"},
      {discard({}), "nothing is selected"},
      {discard({staged("a.txt")}), "a.txt: this is a staged change, and an unstaged one is needed"},
      {discard({unstaged("./a.txt")}), "./a.txt is not a path inside the work tree"},
  };
  fixture.forget_commands();
  for (auto& c : cases) {
    auto result = run(std::move(c.request));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error()->message(), c.message);
  }
  EXPECT_EQ(fixture.commands(), Args{}) << "no git command ran";
}

TEST_F(Staging, UnstagesWithoutACommitByLeavingTheIndex) {
  fixture.repo.write("a.txt", "a\n");
  fixture.repo.write("b.txt", "b\n");
  fixture.repo.git({"add", "a.txt", "b.txt"});
  fixture.forget_commands();
  // With no commit there is no HEAD to restore the entry from, so it is removed from the index
  // instead. The --cached option leaves the file on disk.
  ASSERT_TRUE(run(unstage_paths({staged("a.txt", StatusKind::Added)})));
  EXPECT_EQ(fixture.commands(), (Args{{"--literal-pathspecs", "rm", "--cached", "--quiet", "--", "a.txt"}}));
  EXPECT_EQ(git({"ls-files"}), "b.txt");
  EXPECT_TRUE(fs::exists(path("a.txt")));
}

TEST_F(Staging, UnstagingAResolvedConflictBringsItBack) {
  merge_with_a_resolved_conflict();
  // The two paths need different commands, so the resolve-undo records are listed first. The file
  // found there gets its conflict back, and the other one is restored from HEAD, which drops it
  // from the index because HEAD does not have it.
  auto result = run(unstage_paths({staged("resolved.txt"), staged("other.txt", StatusKind::Added)}));
  ASSERT_TRUE(result) << result.error()->message();
  EXPECT_EQ(fixture.commands(),
            (Args{{"--literal-pathspecs", "ls-files", "--resolve-undo", "-z", "--", "resolved.txt", "other.txt"},
                  {"--literal-pathspecs", "update-index", "--unresolve", "resolved.txt"},
                  {"--literal-pathspecs", "restore", "--staged", "--", "other.txt"}}));
  EXPECT_EQ(git({"diff", "--name-only", "--diff-filter=U"}), "resolved.txt");
  EXPECT_EQ(git({"ls-files", "--", "other.txt"}), "");
}

TEST_F(Staging, UnstagesEverything) {
  merge_with_a_resolved_conflict();
  // No paths are given, so the names come from git: the resolve-undo records, then the staged
  // files. A file in both lists, like resolved.txt, is unresolved and left out of the restore,
  // which would otherwise replace the conflict with the version in HEAD.
  auto result = run(unstage_all());
  ASSERT_TRUE(result) << result.error()->message();
  EXPECT_EQ(fixture.commands(), (Args{{"--literal-pathspecs", "ls-files", "--resolve-undo", "-z"},
                                      {"diff", "--cached", "--name-only", "-z"},
                                      {"--literal-pathspecs", "update-index", "--unresolve", "resolved.txt"},
                                      {"--literal-pathspecs", "restore", "--staged", "--", "other.txt"}}));
  EXPECT_EQ(git({"diff", "--name-only", "--diff-filter=U"}), "resolved.txt");
  EXPECT_EQ(git({"status", "--porcelain", "--", "other.txt"}), "?? other.txt");

  // Ending the merge allows the short way: one reset of the whole index, which leaves the changed
  // text in the work tree.
  fixture.repo.git({"merge", "--abort"});
  fixture.repo.write("resolved.txt", "changed\n");
  fixture.repo.git({"add", "resolved.txt"});
  fixture.forget_commands();
  ASSERT_TRUE(run(unstage_all()));
  EXPECT_EQ(fixture.commands(), (Args{{"reset", "--quiet"}})) << "outside a merge";
  EXPECT_EQ(git({"status", "--porcelain"}), " M resolved.txt\n?? other.txt");
}

TEST_F(Staging, DiscardsTrackedChangesAndTrashesNewFiles) {
  fixture.repo.commit_file("tracked.txt", "tracked\n", "base");
  fixture.repo.commit_file("old.txt", "old\n", "second");
  fixture.repo.write("tracked.txt", "changed\n");
  fixture.repo.write("new.txt", "new\n");
  fixture.repo.write("intent.txt", "intent\n");
  // An intent to add puts the path in the index without its content, so discarding it takes two
  // steps: trash the file and drop the index entry.
  fixture.repo.git({"add", "-N", "intent.txt"});
  fs::rename(path("old.txt"), path("renamed.txt"));
  fixture.repo.write("deep/er/dir/x.txt", "x\n");
  fixture.repo.write("deep/keep.txt", "keep\n");
  fixture.forget_commands();

  // The entries take different routes. Untracked paths go to the trash, a changed file is
  // restored, and a rename does both: the new name is trashed and the old one restored. The entry
  // gone.txt was never created, so it stands for a file that vanished after being listed.
  auto request =
      discard({unstaged("new.txt", StatusKind::Untracked), unstaged("tracked.txt"),
               unstaged("intent.txt", StatusKind::Added), unstaged("renamed.txt", StatusKind::Renamed, "old.txt"),
               unstaged("deep/er/dir/", StatusKind::Untracked), unstaged("gone.txt", StatusKind::Untracked)});
  EXPECT_EQ(request.label, "Discard changes to 6 files");
  EXPECT_EQ(request.changes, ChangeFlags::INDEX | ChangeFlags::WORKTREE) << "an intent to add leaves the index";
  auto result = run(std::move(request));
  ASSERT_TRUE(result) << result.error()->message();
  EXPECT_EQ(trashed, (std::vector<std::string>{"new.txt", "intent.txt", "renamed.txt", "deep/er/dir/"}))
      << "a file already gone is skipped";
  EXPECT_EQ(fixture.commands(),
            (Args{{"--literal-pathspecs", "restore", "--worktree", "--", "tracked.txt", "old.txt"},
                  {"--literal-pathspecs", "rm", "--cached", "--quiet", "--ignore-unmatch", "--", "intent.txt"}}));
  EXPECT_EQ(git({"status", "--porcelain", "--untracked-files=all"}), "?? deep/keep.txt");
  // Trashing deep/er/dir leaves deep/er empty and it is removed too, while deep stays because it
  // still holds keep.txt.
  EXPECT_FALSE(fs::exists(path("deep/er"))) << "emptied folders go";
  EXPECT_EQ(zorv_testing::read_file(path("old.txt")), "old\n");
  // Restoring a tracked file touches the work tree alone, so the index flag is absent without an
  // intent to add.
  EXPECT_EQ(discard({unstaged("tracked.txt", StatusKind::Deleted)}).changes, ChangeFlags::WORKTREE);
}

TEST_F(Staging, DiscardLeavesWhatChangedSinceOrCannotBeTrashed) {
  fixture.repo.commit_file("tracked.txt", "tracked\n", "base");
  fixture.repo.write("tracked.txt", "changed\n");
  fixture.repo.write("now-staged.txt", "x\n");
  fixture.repo.write("dir/now-staged.txt", "y\n");
  fixture.repo.write("stuck.txt", "z\n");
  // Staging these makes their Untracked entries out of date. For "dir/" it is enough that one file
  // inside it is now in the index.
  fixture.repo.git({"add", "now-staged.txt", "dir/now-staged.txt"});
  refused_trash = "stuck.txt";
  struct Case {
    StatusEntry entry;
    std::string message;
  };
  const Case cases[] = {
      {unstaged("now-staged.txt", StatusKind::Untracked),
       "now-staged.txt changed after it was shown, so the selected lines were left alone"},
      {unstaged("dir/", StatusKind::Untracked),
       "dir/ changed after it was shown, so the selected lines were left alone"},
      {unstaged("stuck.txt", StatusKind::Untracked), "could not move stuck.txt to the Trash"},
  };
  for (const auto& c : cases) {
    // Each request also has tracked.txt, which could be restored without trouble. That it stays
    // changed shows that the checks and the trash come before the restore, so a failure there
    // leaves tracked files alone.
    auto result = run(discard({c.entry, unstaged("tracked.txt")}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error()->message(), c.message);
  }
  EXPECT_TRUE(trashed.empty());
  EXPECT_EQ(zorv_testing::read_file(path("tracked.txt")), "changed\n") << "nothing was restored";
  EXPECT_TRUE(fs::exists(path("stuck.txt")));
}

}  // namespace
}  // namespace zorv_git::operation::staging
