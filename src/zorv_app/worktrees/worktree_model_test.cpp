/*
 * Checks the worktree decisions as pure functions, mostly through tables of cases run against one
 * hand-built snapshot. The menu and suggestion tables read that snapshot, while the branch field
 * and confirmation tests need only their arguments. Folder checks are the exception and use real
 * files in a temporary folder. Each table row carries its expected texts, so a changed wording has
 * to be changed here too.
 */
#include "zorv_app/worktrees/worktree_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace zorv_app::worktrees {
namespace {

using ::testing::HasSubstr;
using zorv_git::refs_view::HeadState;
using zorv_git::refs_view::RefsSnapshot;
using Checkout = zorv_git::operation::WorktreeStart;

// Eight digits and 32 more make the 40 of a full SHA-1 id. The short id starts it, which is why
// the commit case below expects the folder "app-0abcdef".
zorv_git::Oid commit_id() { return *zorv_git::Oid::from_hex("0abcdef1" + std::string(32, '2')); }

// The main worktree /home/u/src/app on main, a linked one on topic (locked when asked) and
// this window's worktree on feature.
RefsSnapshot worktrees(bool locked) {
  RefsSnapshot refs;
  zorv_git::refs_view::WorktreeEntry main;
  main.path = "/home/u/src/app";
  main.head = HeadState::branch("main");
  main.is_main = true;
  zorv_git::refs_view::WorktreeEntry other;
  other.path = "/home/u/src/app-topic";
  other.head = HeadState::branch("topic");
  other.locked = locked;
  zorv_git::refs_view::WorktreeEntry here;
  here.path = "/home/u/src/app-feature";
  here.head = HeadState::branch("feature");
  here.is_current = true;
  refs.worktrees = {main, other, here};
  // Only main is listed as a branch, though topic and feature are checked out. That is enough, as
  // the "checked out already" hint looks at worktree heads and the list serves to find an existing
  // local branch.
  zorv_git::refs_view::BranchEntry branch;
  branch.name = "main";
  refs.branches = {branch};
  return refs;
}

TEST(WorktreeModel, MenuEntriesOfferOnlyWhatIsSafeForThatWorktree) {
  struct Case {
    std::string name;
    bool locked;
    std::filesystem::path path;
    std::vector<std::string> labels;
    std::vector<std::string> reasons;  // empty for an enabled entry
    std::optional<WorktreeAction::Kind> first;
  };
  // The row with "//" fails the exact comparison and is found by components. The main worktree has
  // a single disabled entry and no lock entry, and an unlisted path has none at all.
  const Case cases[] = {
      {"main", false, "/home/u/src/app", {"Remove worktree…"}, {"The main worktree"}, std::nullopt},
      {"locked", true, "/home/u/src/app-topic", {"Unlock worktree", "Remove worktree…"}, {"", "Locked: unlock it first"},
       WorktreeAction::Kind::Unlock},
      {"open here", false, "/home/u/src/app-feature", {"Lock worktree", "Remove worktree…"},
       {"", "Open here: remove it from another worktree"}, WorktreeAction::Kind::Lock},
      {"other, by components", false, "/home/u/src//app-topic", {"Lock worktree", "Remove worktree…"}, {"", ""},
       WorktreeAction::Kind::Lock},
      {"not found", false, "/elsewhere", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto entries = worktree_entries(worktrees(c.locked), c.path);
    ASSERT_EQ(entries.size(), c.labels.size()) << c.name;
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].label, c.labels[i]) << c.name;
      EXPECT_EQ(entries[i].reason, c.reasons[i]) << c.name;
      // An entry has either an action or a reason, so an empty expected reason also means it must
      // be enabled.
      EXPECT_EQ(entries[i].action.has_value(), c.reasons[i].empty()) << c.name;
    }
    // Skipped for the rows whose first entry is disabled or absent, where there is no action to
    // read.
    if (c.first) {
      EXPECT_EQ(entries[0].action->kind, *c.first) << c.name;
    }
  }
  // The table checks the kind of the first action only; this covers the remove entry and the path
  // it carries.
  auto other = worktree_entries(worktrees(false), "/home/u/src/app-topic");
  EXPECT_EQ(other[1].action->kind, WorktreeAction::Kind::Remove);
  EXPECT_EQ(other[1].action->path, std::filesystem::path("/home/u/src/app-topic"));
}

TEST(WorktreeModel, TheCreateSheetSuggestsABranchAFolderAndAHintByStart) {
  struct Case {
    std::string name;
    WorktreeStart start;
    bool local_exists;
    std::string branch;
    std::string hint;
    std::string path;
  };
  // The two remote rows differ only in the suggested branch: an existing local "feature/x" empties
  // it, while hint and folder stay the same.
  const Case cases[] = {
      {"remote branch", {WorktreeStart::RemoteBranch{"origin/feature/x"}}, false, "feature/x",
       "A new local branch starting at origin/feature/x", "/home/u/src/app-feature-x"},
      {"remote branch with a local one", {WorktreeStart::RemoteBranch{"origin/feature/x"}}, true, "",
       "A new local branch starting at origin/feature/x", "/home/u/src/app-feature-x"},
      {"branch in a worktree", {WorktreeStart::Branch{"topic"}}, false, "",
       "topic is checked out in a worktree already: name a new branch", "/home/u/src/app-topic"},
      {"free branch", {WorktreeStart::Branch{"release/1"}}, false, "", "Leave empty to check out release/1 itself",
       "/home/u/src/app-release-1"},
      {"commit", {WorktreeStart::Commit{commit_id()}}, false, "", "Leave empty for a detached HEAD at the commit",
       "/home/u/src/app-0abcdef"},
  };
  for (const Case& c : cases) {
    RefsSnapshot refs = worktrees(false);
    if (c.local_exists) refs.branches.push_back({"feature/x", std::nullopt, std::nullopt, {}, false});
    // The work tree passed is the linked app-feature, so the expected "app" names and folders
    // prove that the main worktree is looked up in the snapshot.
    CreateSuggestion s = suggest(&refs, "/home/u/src/app-feature", c.start);
    EXPECT_EQ(s.branch, c.branch) << c.name;
    EXPECT_EQ(s.hint, c.hint) << c.name;
    EXPECT_EQ(s.path, c.path) << c.name;
    EXPECT_EQ(s.repo_name, "app") << c.name << ": named after the main worktree";
  }
  // Typed text is trimmed and made folder safe before it is joined: " a/b " becomes "app-a-b".
  // Blank text goes back to the name of the start.
  EXPECT_EQ(suggested_path("/home/u/src", "app", {WorktreeStart::Branch{"main"}}, " a/b "), "/home/u/src/app-a-b");
  EXPECT_EQ(suggested_path("/home/u/src", "app", {WorktreeStart::Branch{"main"}}, "   "), "/home/u/src/app-main");
  // The multi-byte character must come through unchanged, as the replacement goes byte by byte.
  EXPECT_EQ(folder_safe("a/b\\c·d"), "a-b-c·d");
  EXPECT_EQ(after_first_slash("origin/feature/x"), "feature/x");
  EXPECT_EQ(after_first_slash("plain"), "plain");
}

TEST(WorktreeModel, TheBranchFieldIsCheckedAndChoosesWhatIsCheckedOut) {
  // Blank text is accepted because it stands for the default checkout. In the errors the name is
  // quoted as trimmed.
  EXPECT_EQ(branch_error("  "), std::nullopt);
  EXPECT_EQ(branch_error(" feature/ok "), std::nullopt);
  EXPECT_EQ(branch_error(" -x "), "'-x' is not a valid branch name");
  EXPECT_EQ(branch_error("a..b"), "'a..b' is not a valid branch name");

  // Flattens the three kinds of checkout into one string, so that a row compares kind, name and
  // start point at once and a mismatch is readable.
  auto describe = [](const Checkout& c) -> std::string {
    if (const auto* e = std::get_if<Checkout::Existing>(&c.value)) return "existing " + e->commitish;
    if (const auto* n = std::get_if<Checkout::NewBranch>(&c.value)) return "new " + n->name + " at " + n->start_point.value_or("-");
    return "detached " + std::get<Checkout::Detached>(c.value).id.hex();
  };
  const std::string full = commit_id().hex();
  struct Case {
    WorktreeStart start;
    std::string branch;
    std::string checkout;
  };
  // Each start appears with a blank and with a given name. Only the remote branch makes a new
  // branch in both cases; the commit rows expect the full id.
  const Case cases[] = {
      {{WorktreeStart::Branch{"topic"}}, "", "existing topic"},
      {{WorktreeStart::Branch{"topic"}}, " n ", "new n at topic"},
      {{WorktreeStart::RemoteBranch{"origin/feature/x"}}, "", "new feature/x at origin/feature/x"},
      {{WorktreeStart::RemoteBranch{"origin/feature/x"}}, "n", "new n at origin/feature/x"},
      {{WorktreeStart::Commit{commit_id()}}, " ", "detached " + full},
      {{WorktreeStart::Commit{commit_id()}}, "n", "new n at " + full},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(checkout_for(c.start, c.branch)), c.checkout);
}

TEST(WorktreeModel, AFolderIsTakenWhenItHoldsAnythingOrIsNoFolder) {
  zorv_testing::TempDir dir;
  std::filesystem::create_directories(dir / "empty");
  // A folder whose only entry is a dot file still counts as taken, since the directory listing
  // includes such names.
  zorv_testing::write_file(dir / "hidden" / ".keep", "");
  zorv_testing::write_file(dir / "file", "x");
  // The link itself exists but its target does not. Listing fails, and the status check follows
  // the link and finds nothing, so the path is free.
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  std::filesystem::create_directory_symlink(dir / "hidden", dir / "to-hidden");
  EXPECT_FALSE(path_taken(dir / "missing"));
  EXPECT_FALSE(path_taken(dir / "dangling"));
  // Links are followed, so a link to a folder is judged by what that folder holds.
  EXPECT_TRUE(path_taken(dir / "to-hidden"));
  EXPECT_FALSE(path_taken(dir / "empty"));
  EXPECT_TRUE(path_taken(dir / "hidden"));
  // A file cannot be listed, so the answer comes from the check that something exists at the path.
  EXPECT_TRUE(path_taken(dir / "file"));
}

TEST(WorktreeModel, RemoveConfirmationsNameTheFolder) {
  RemoveTexts plain = remove_texts("/home/u/src/app-topic", false);
  EXPECT_EQ(plain.title, "Remove worktree app-topic?");
  // The plain text must say that branch and commits survive, as only the folder goes.
  EXPECT_EQ(plain.message,
            "The folder /home/u/src/app-topic is deleted. Its branch and commits stay in the repo (git worktree "
            "remove).");
  EXPECT_EQ(plain.confirm, "Remove worktree");
  RemoveTexts forced = remove_texts("/home/u/src/app-topic", true);
  EXPECT_EQ(forced.title, "Remove worktree app-topic with its changes?");
  EXPECT_EQ(forced.confirm, "Force remove");
  // The forced message is matched by its command alone, which leaves the rest of the warning free
  // to be reworded.
  EXPECT_THAT(forced.message, HasSubstr("(git worktree remove --force)"));
}

}  // namespace
}  // namespace zorv_app::worktrees
