/*
 * Drives the staging actions against a real git repository and judges them by what git's index,
 * the work tree and the toast list hold afterwards. Each test builds a fixture with one committed
 * file, edits the work tree, and hands requests in through `act`. Requests finish on background
 * workers, so a test waits for a visible result before it checks anything that depends on one. A
 * counter of `WorkingDiffChanged` events runs along, which shows that opens and closes are
 * announced once each.
 */
#include "zorv_app/changes/staging_actions.h"

#include <gtest/gtest.h>

#include "frame/div.h"
#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_ui/components/toast.h"

namespace zorv_app::changes {
namespace {

using zorv_git::status::StatusKind;
using zorv_ui::components::notice::Notice;
using zorv_ui::components::toast::Toast;
using zorv_ui::components::toast::Toaster;
using zorv_ui::components::toast::ToastKind;

// The staging actions of a throw-away repository, with real workers and a real runner.
struct StagingFixture {
  // Members are initialised in this order and destroyed in reverse: `t` comes first because the
  // toaster and the selection are made from its app, and `changes` goes first at the end, before
  // the counter it writes to.
  frame::headless::TestApp t;
  zorv_testing::GitRepo repo;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  frame::Entity<repo::OpenRepo> open_repo;
  frame::Entity<Toaster> toaster = Toaster::global(t.app());
  frame::Entity<graph::Selection> selection =
      t.app().new_entity<graph::Selection>([](frame::Context<graph::Selection>&) { return graph::Selection(); });
  frame::Entity<Notice> notice;
  frame::Entity<StagingActions> actions;
  int diff_changes = 0;
  frame::Subscription changes;

  StagingFixture() {
    // Three known lines are the base, so that writing "a\nB\nc\n" later gives a diff with exactly
    // one removed and one added line.
    repo.commit_file("a.txt", "a\nb\nc\n", "base");
    open_repo = repo::OpenRepo::create(t.app(), repo::OpenRepo::open(workers, repo.path(), {}));
    notice = t.app().new_entity<Notice>([](Notice::Cx&) { return Notice(); });
    actions = StagingActions::create(t.app(), open_repo, selection, notice);
    // The callback holds `this`, so a fixture has to stay where it was built; the tests keep it as
    // a local and never move it.
    changes = t.app().subscribe<WorkingDiffChanged>(
        actions, [this](const frame::Entity<StagingActions>&, const WorkingDiffChanged&, frame::App&) { ++diff_changes; });
  }

  template <class F>
  void act(F fn) {
    actions.update(t.app(), [&](StagingActions& s, frame::Context<StagingActions>& cx) { fn(s, cx); });
  }
  const std::vector<Toast>& toasts() { return toaster.read(t.app()).toasts(); }
  // The newest toast of that kind, if any.
  const Toast* toast(ToastKind kind) {
    // The loop runs to the end instead of stopping at the first match. The pointer leads into the
    // toaster's own list, so it should be fetched again after anything that may change the toasts.
    const Toast* out = nullptr;
    for (const Toast& toast : toasts())
      if (toast.kind == kind) out = &toast;
    return out;
  }
  const StagingActions& read() { return actions.read(t.app()); }
  bool wait(const std::function<bool()>& done) { return t.run_until(done); }
  // Asks the repository for a fresh status read.
  void read_status() { open_repo.read(t.app()).request_status(); }
};

TEST(StagingActions, StagesQuietlyAndReportsARefusalInItsOwnWords) {
  StagingFixture f;
  f.repo.write("a.txt", "a\nB\nc\n");
  f.act([](StagingActions& s, auto& cx) { s.stage_entry({"a.txt", false, StatusKind::Modified, std::nullopt}, cx); });
  ASSERT_TRUE(f.wait([&] { return f.repo.out({"diff", "--cached", "--name-only"}) == "a.txt"; }));
  // The index can already be right while follow-up work is still queued; draining that work first
  // gives a wrongly shown toast the chance to appear before the check.
  f.t.run_until_parked();
  EXPECT_TRUE(f.toasts().empty()) << "staging without a held lock shows no toast";

  // The path climbs out of the work tree, so the request is refused and nothing reaches the index.
  f.act([](StagingActions& s, auto& cx) { s.stage_entry({"../out.txt", false, StatusKind::Untracked, std::nullopt}, cx); });
  ASSERT_TRUE(f.wait([&] { return f.toast(ToastKind::Failure) != nullptr; }));
  EXPECT_EQ(f.toast(ToastKind::Failure)->text, "../out.txt is not a path inside the work tree");
  EXPECT_EQ(f.toasts().size(), 1u);

  // An empty list has no first entry to take a side from and must do no harm; the
  // `stage_all(true)` after it then unstages a.txt, which empties the cached diff.
  f.act([](StagingActions& s, auto& cx) { s.stage_entries({}, cx); });
  f.act([](StagingActions& s, auto& cx) { s.stage_all(true, cx); });
  ASSERT_TRUE(f.wait([&] { return f.repo.out({"diff", "--cached", "--name-only"}).empty(); }));
}

// A clean filter that never ends holds "git add": after a second the step shows its toast, whose
// Cancel ends git and the filter, leaves nothing staged and no lock, and lets the queue go on.
TEST(StagingActions, AStagingStepThatHangsShowsItsToastAndItsCancelEndsIt) {
  StagingFixture f;
  const auto started = f.repo.path() / ".git" / "filter-started";
  const auto filter = f.repo.path() / ".git" / "hang-filter";
  // The script first creates the marker file, then `exec` replaces the shell with the sleep, so
  // the sleeping process is the filter itself and not a child of it.
  zorv_testing::write_file(filter, "#!/bin/sh\n: > '" + started.string() + "'\nexec sleep 100000\n");
  std::filesystem::permissions(filter, std::filesystem::perms::owner_all);
  f.repo.write(".gitattributes", "hang.txt filter=hang\n");
  f.repo.git({"config", "filter.hang.clean", filter.string()});
  f.repo.write("hang.txt", "held\n");
  // Only needed because the toast's Cancel callback takes a window.
  frame::headless::TestWindow window = f.t.open_view({200, 100}, [](frame::Window&, frame::App&) { return frame::div(); });

  f.act([](StagingActions& s, auto& cx) { s.stage_entry({"hang.txt", false, StatusKind::Untracked, std::nullopt}, cx); });
  // Once the marker exists, git is known to be held inside the filter, so the quiet check and the
  // clock step below measure a step that is really running.
  ASSERT_TRUE(f.wait([&] { return std::filesystem::exists(started); }));
  f.t.run_until_parked();
  EXPECT_TRUE(f.toasts().empty()) << "quiet for its first second";
  f.t.advance_clock(std::chrono::seconds(1));
  ASSERT_TRUE(f.wait([&] { return f.toast(ToastKind::Progress) != nullptr; }));
  const Toast& running = *f.toast(ToastKind::Progress);
  EXPECT_EQ(running.text, "Stage hang.txt…");
  ASSERT_TRUE(running.action.has_value());
  EXPECT_EQ(running.action->label, "Cancel");
  (*running.action->callback)(window.window(), f.t.app());
  ASSERT_TRUE(f.wait([&] { return f.toasts().empty(); })) << "a cancel leaves no toast";
  EXPECT_FALSE(std::filesystem::exists(f.repo.path() / ".git" / "index.lock"));
  EXPECT_EQ(f.repo.out({"diff", "--cached", "--name-only"}), "");

  // A second step that gets through shows that the cancelled one no longer blocks the runner;
  // a.txt alone in the result also shows that hang.txt was never staged.
  f.repo.write("a.txt", "a\nB\nc\n");
  f.act([](StagingActions& s, auto& cx) { s.stage_entry({"a.txt", false, StatusKind::Modified, std::nullopt}, cx); });
  ASSERT_TRUE(f.wait([&] { return f.repo.out({"diff", "--cached", "--name-only"}) == "a.txt"; }));
}

TEST(StagingActions, DiscardsOnlyAfterTheConfirmation) {
  StagingFixture f;
  f.repo.write("a.txt", "changed\n");
  f.repo.write("new.txt", "new\n");
  const std::vector<StatusEntry> entries{{"a.txt", false, StatusKind::Modified, std::nullopt},
                                         {"new.txt", false, StatusKind::Untracked, std::nullopt}};
  f.act([&](StagingActions& s, auto& cx) { s.ask_discard({entries[0]}, cx); });
  f.act([&](StagingActions& s, auto& cx) { s.ask_discard(entries, cx); });
  EXPECT_EQ(f.read().pending_discard(), entries) << "a second request replaces the pending entries";
  f.act([](StagingActions& s, auto& cx) { s.answer_discard(false, cx); });
  EXPECT_FALSE(f.read().pending_discard());
  f.t.run_until_parked();
  EXPECT_EQ(zorv_testing::read_file(f.repo.path() / "a.txt"), "changed\n") << "cancelled: nothing discarded";

  f.act([&](StagingActions& s, auto& cx) { s.ask_discard(entries, cx); });
  f.act([](StagingActions& s, auto& cx) { s.answer_discard(true, cx); });
  // No wait and no clock step come before this: unlike staging, a confirmed discard shows its
  // progress at once.
  ASSERT_NE(f.toast(ToastKind::Progress), nullptr);
  EXPECT_EQ(f.toast(ToastKind::Progress)->text, "Discard changes to 2 files…");
  ASSERT_TRUE(f.wait([&] { return f.toast(ToastKind::Success) != nullptr; }));
  EXPECT_EQ(f.toast(ToastKind::Success)->text, "Discarded the changes to 2 files");
  EXPECT_EQ(f.toasts().size(), 1u) << "the run's progress toast turned into its success";
  // Nothing was staged, so the tracked file returns to its committed text, while the untracked one
  // has no earlier text and is moved to the trash.
  EXPECT_EQ(zorv_testing::read_file(f.repo.path() / "a.txt"), "a\nb\nc\n");
  EXPECT_FALSE(std::filesystem::exists(f.repo.path() / "new.txt"));
  EXPECT_TRUE(std::filesystem::exists(zorv_testing::test_home() / ".local/share/Trash/files/new.txt"));
}

TEST(StagingActions, TheOpenDiffLoadsFollowsTheStatusAndStagesPickedLines) {
  StagingFixture f;
  f.repo.write("a.txt", "a\nB\nc\n");
  const StatusEntry a{"a.txt", false, StatusKind::Modified, std::nullopt};
  f.act([&](StagingActions& s, auto& cx) { s.open_file(a, cx); });
  // Only opening and closing count: loading the text and staging lines below add no event, which
  // is why the total is 2 after the close.
  EXPECT_EQ(f.diff_changes, 1);
  ASSERT_TRUE(f.wait([&] { return f.read().diff().open() && f.read().diff().open()->loaded(); }));

  // rows: header, a, -b, +B, c
  f.act([](StagingActions& s, auto& cx) { s.press_row(2, false, cx); });
  // Neither press holds shift, yet both rows must stay picked. With only +B picked, the index
  // would read a, b, B, c instead of a, B, c.
  f.act([](StagingActions& s, auto& cx) { s.press_row(3, false, cx); });
  f.act([](StagingActions& s, auto& cx) { s.apply_selection(false, cx); });
  ASSERT_TRUE(f.wait([&] { return f.read().diff().open()->pick.picked.empty(); })) << "a success lets go of the pick";
  EXPECT_EQ(f.repo.git({"show", ":a.txt"}).out, "a\nB\nc\n");

  // After the staging the index equals the work tree, so a fresh read lists a.txt as staged only,
  // and the diff of its unstaged side has nothing left to show.
  f.read_status();
  ASSERT_TRUE(f.wait([&] { return !f.read().diff().open(); })) << "the file left the unstaged changes";
  EXPECT_EQ(f.diff_changes, 2);

  f.act([&](StagingActions& s, auto& cx) { s.open_file({"a.txt", true, StatusKind::Modified, std::nullopt}, cx); });
  // The entry is made up by hand and c.txt does not exist; its kind alone decides. The fixture
  // sets no conflict actions, so the close is what can be seen here. The count goes from 2 to 3
  // with the open and to 4 with this close.
  f.act([&](StagingActions& s, auto& cx) { s.open_file({"c.txt", false, StatusKind::Conflicted, std::nullopt}, cx); });
  EXPECT_FALSE(f.read().diff().open()) << "a conflicted file goes to the conflict view";
  EXPECT_EQ(f.diff_changes, 4);

  // The open makes the count 5, selecting the working changes leaves it there, and selecting a
  // commit makes it 6.
  f.act([&](StagingActions& s, auto& cx) { s.open_file({"a.txt", true, StatusKind::Modified, std::nullopt}, cx); });
  f.selection.update(f.t.app(), [](graph::Selection& s, frame::Context<graph::Selection>& cx) {
    s.set(graph::WorkingChanges{}, cx);
  });
  EXPECT_TRUE(f.read().diff().open()) << "the uncommitted changes stay selected";
  f.selection.update(f.t.app(), [](graph::Selection& s, frame::Context<graph::Selection>& cx) {
    s.set(graph::SelectedCommit{}, cx);
  });
  EXPECT_FALSE(f.read().diff().open()) << "selecting a commit closes the working diff";
  EXPECT_EQ(f.diff_changes, 6);
}

}  // namespace
}  // namespace zorv_app::changes
