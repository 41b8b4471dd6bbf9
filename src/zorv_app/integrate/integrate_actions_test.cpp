/*
 * Drives IntegrateActions end to end: real git commands run in a throw-away repository, and the
 * tests read back the toasts, sheets, events and git's own output. A fixture builds the
 * repository, opens it, and hands the actions a refresh reader fed by the test, so what is in
 * progress is re-read when the test publishes. Requests go in through run(), and answers to a
 * sheet through on_ask_event(), as if a button had been pressed. Work finishes on other threads,
 * so a test waits on a condition before it checks a result. Each test has its own fixture, so no
 * state passes between them.
 */
#include "zorv_app/integrate/integrate_actions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_ui/components/toast.h"

namespace zorv_app::integrate {
namespace {

using zorv_ui::components::notice::Notice;
using zorv_ui::components::sheet::SheetEvent;
using zorv_ui::components::toast::Toast;
using zorv_ui::components::toast::Toaster;
using zorv_ui::components::toast::ToastKind;
using zorv_git::refresh::RefreshState;

// The integrate actions of a throw-away repository with real workers and a real runner; the
// in-progress watch follows `refresh`, a cell the test publishes to.
struct IntegrateFixture {
  frame::headless::TestApp t;
  zorv_testing::GitRepo repo;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  // Empty until the constructor moves in the cell whose reader the actions follow; publishing
  // before that would reach nobody.
  zorv_git::refresh::ResultCell<RefreshState> refresh;
  frame::Entity<repo::OpenRepo> open_repo;
  frame::Entity<sidebar::RepoRefs> refs;
  frame::Entity<Toaster> toaster = Toaster::global(t.app());
  frame::Entity<Notice> notice;
  frame::Entity<IntegrateActions> actions;
  int notified = 0;
  int succeeded = 0;
  int stopped = 0;
  // Declared last and so destroyed first, while the counters that the callbacks reach through
  // `this` and the entities they watch still exist.
  std::vector<frame::Subscription> subscriptions;

  explicit IntegrateFixture(const std::function<void(zorv_testing::GitRepo&)>& build) {
    // The history has to exist before the repository is opened and its refs are read.
    build(repo);
    auto [cell, reader] = zorv_git::refresh::ResultCell<RefreshState>::create(RefreshState{});
    refresh = std::move(cell);
    open_repo = repo::OpenRepo::create(t.app(), repo::OpenRepo::open(workers, repo.path(), {}));
    refs = sidebar::RepoRefs::create(open_repo, t.app());
    notice = t.app().new_entity<Notice>([](Notice::Cx&) { return Notice(); });
    actions = IntegrateActions::create(t.app(), open_repo, refs, notice, reader);
    subscriptions.push_back(
        t.app().observe(actions, [this](const frame::Entity<IntegrateActions>&, frame::App&) { ++notified; }));
    subscriptions.push_back(t.app().subscribe<OperationSucceeded>(
        actions, [this](const auto&, const OperationSucceeded&, frame::App&) { ++succeeded; }));
    subscriptions.push_back(t.app().subscribe<OperationStoppedOnConflicts>(
        actions, [this](const auto&, const OperationStoppedOnConflicts&, frame::App&) { ++stopped; }));
    // Toasts and questions name the current branch, so no test starts before the refs are loaded.
    // Parking afterwards lets the remaining start-up work run out before the first request.
    EXPECT_TRUE(t.run_until([&] { return refs.read(t.app()).loaded(); }));
    t.run_until_parked();
  }

  const IntegrateActions& read() { return actions.read(t.app()); }
  // Window 0 stands for no window: a question still fills the ask slot, where sheet() and
  // confirm() reach it without anything being drawn.
  void run(IntegrateRequest request) {
    actions.update(t.app(), [&](IntegrateActions& s, IntegrateActions::Cx& cx) { s.run(std::move(request), 0, cx); });
  }
  // Hands the event straight to the handler, so a test answers by button id instead of by
  // clicking.
  void answer(SheetEvent event) {
    actions.update(t.app(), [&](IntegrateActions& s, IntegrateActions::Cx& cx) { s.on_ask_event(event, cx); });
  }
  // The id has to match the button of the open sheet: "confirm" for the plain questions, "start"
  // for the rebase list, "cancel" to close.
  void confirm(const char* id = "confirm") { answer(SheetEvent{SheetEvent::Pressed, frame::SharedString(std::string_view(id))}); }
  // Dereferences the open ask, so a test first asserts that there is one.
  const zorv_ui::components::sheet::Sheet& sheet() { return read().ask().ask()->sheet.read(t.app()); }
  // Returns the last toast of the kind in the toaster's list, or null. The pointer goes into that
  // list, so fetch it again once the app has run and toasts may have come or gone.
  const Toast* toast(ToastKind kind) {
    const Toast* out = nullptr;
    for (const Toast& toast : toaster.read(t.app()).toasts())
      if (toast.kind == kind) out = &toast;
    return out;
  }
  bool wait_for_toast(ToastKind kind) { return t.run_until([&] { return toast(kind) != nullptr; }); }
  // Holds at once when nothing runs, so it only suits requests that are running by the time run()
  // or confirm() returns. Continue is prepared first, and its test waits on finished() instead.
  bool settled() { return t.run_until([&] { return !read().running(); }); }
  Oid rev(const std::string& name) { return Oid::from_hex(repo.out({"rev-parse", name})).value(); }
};

// main with a.txt; feature one commit ahead; clash changes a.txt the other way.
void ahead_and_clashing(zorv_testing::GitRepo& repo) {
  repo.commit_file("a.txt", "base\n", "base");
  repo.git({"branch", "-M", "main"});
  repo.git({"checkout", "-q", "-b", "feature"});
  repo.commit_file("f.txt", "feature\n", "feature work");
  // Branches from main while main is still at "base", so clash and main each rewrite the only line
  // of a.txt from the same starting point.
  repo.git({"checkout", "-q", "-b", "clash", "main"});
  repo.commit_file("a.txt", "theirs\n", "clash");
  repo.git({"checkout", "-q", "main"});
  // This commit puts main off feature's line, so merging feature needs a real merge commit.
  // Feature only adds f.txt, so that merge has no conflicts.
  repo.commit_file("a.txt", "ours\n", "ours");
}

TEST(IntegrateActions, FollowsWhatGitHasInProgressAndNotifiesOnlyOnChange) {
  IntegrateFixture f([](zorv_testing::GitRepo& repo) { repo.commit_file("a.txt", "a\n", "base"); });
  EXPECT_FALSE(f.read().in_progress());
  // Git keeps a running rebase in this directory, so creating it by hand is enough to look like
  // one, without rebasing anything.
  const auto state = f.repo.path() / ".git" / "rebase-merge";
  std::filesystem::create_directories(state);
  // The sign and the blanks are deliberate: "+3" and " 7 \n" still have to read as step 3 of 7.
  zorv_testing::write_file(state / "msgnum", "+3");
  zorv_testing::write_file(state / "end", " 7 \n");
  // Writing the files signals nothing here; the published refresh is what makes the actions read
  // them.
  f.refresh.publish(RefreshState{});
  ASSERT_TRUE(f.t.run_until([&] { return f.read().rebase_step().has_value(); }));
  EXPECT_EQ(f.read().in_progress(), InProgressOperation::Rebase);
  EXPECT_EQ(*f.read().rebase_step(), (zorv_git::operation::integrate::RebaseProgress{3, 7}));

  zorv_testing::write_file(state / "msgnum", "three");
  f.refresh.publish(RefreshState{});
  ASSERT_TRUE(f.t.run_until([&] { return !f.read().rebase_step().has_value(); }));
  EXPECT_EQ(f.read().in_progress(), InProgressOperation::Rebase) << "unreadable numbers: the rebase without a step";

  // Counted after the last change has arrived, so the next publish is the only thing that could
  // raise it.
  const int before = f.notified;
  f.refresh.publish(RefreshState{});
  f.t.run_until_parked();
  EXPECT_EQ(f.notified, before) << "a refresh that changes nothing notifies nobody";

  std::filesystem::remove_all(state);
  f.refresh.publish(RefreshState{});
  ASSERT_TRUE(f.t.run_until([&] { return !f.read().in_progress().has_value(); }));
}

TEST(IntegrateActions, MergesAndDropsRequestsWhileItsOperationRuns) {
  IntegrateFixture f(ahead_and_clashing);
  // The false leaves a fast-forward allowed; the histories have diverged, so git writes a merge
  // commit anyway.
  f.run(requests::Merge{IntegrateTarget::branch("feature"), false});
  // The run is marked and its toast shown before run() returns, so neither needs a wait.
  EXPECT_TRUE(f.read().running());
  ASSERT_NE(f.toast(ToastKind::Progress), nullptr);
  EXPECT_EQ(f.toast(ToastKind::Progress)->text.str(), "Merge feature…");
  // Had it been queued, finished() would reach 2 and the newest commit would be a revert instead
  // of the merge.
  f.run(requests::Revert{{f.rev("HEAD")}});  // dropped: the merge runs
  ASSERT_TRUE(f.settled());
  ASSERT_TRUE(f.wait_for_toast(ToastKind::Success));
  EXPECT_EQ(f.toast(ToastKind::Success)->text.str(), "Merged feature into main");
  EXPECT_EQ(f.read().finished(), 1u);
  EXPECT_EQ(f.succeeded, 1);
  EXPECT_EQ(f.repo.out({"log", "-1", "--format=%s"}), "Merge branch 'feature'");
  EXPECT_EQ(f.repo.out({"show", "HEAD:f.txt"}), "feature");

  // Feature is already contained in main, so git has nothing to do. That still counts as a
  // success, which is why the count below is 2 after one real merge.
  f.run(requests::Merge{IntegrateTarget::branch("feature"), false});
  ASSERT_TRUE(f.settled());
  EXPECT_EQ(f.toast(ToastKind::Success)->text.str(), "Already up to date") << "the next request is taken again";

  f.run(requests::Merge{IntegrateTarget::branch("no-such-branch"), false});
  ASSERT_TRUE(f.settled());
  ASSERT_TRUE(f.wait_for_toast(ToastKind::Failure));
  const Toast* failure = f.toast(ToastKind::Failure);
  EXPECT_EQ(failure->text.str(), "Merge no-such-branch failed");
  ASSERT_TRUE(failure->action);
  EXPECT_EQ(failure->action->label, "Details");
  EXPECT_EQ(f.succeeded, 2) << "a failure emits nothing";
}

TEST(IntegrateActions, TheRunningToastCancelsAMergeWhoseHookHangs) {
  IntegrateFixture f(ahead_and_clashing);
  const auto pid_file = f.repo.path() / ".git" / "hook.pid";
  const auto hook = f.repo.path() / ".git" / "hooks" / "pre-merge-commit";
  // The shell writes its own pid, and exec keeps that pid for the sleep, so the number in the file
  // names the process that hangs. Git runs the hook at the top of the work tree, which makes the
  // relative path work.
  zorv_testing::write_file(hook, "#!/bin/sh\necho $$ > .git/hook.pid\nexec sleep 100000\n");
  // Git skips a hook that is not executable, and the merge would then simply finish.
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  const std::string head = f.repo.out({"rev-parse", "HEAD"});
  // Gives 0 while the file is missing or still empty, so the wait below holds until a whole number
  // can be read.
  auto hook_pid = [&] {
    std::ifstream in(pid_file);
    pid_t pid = 0;
    return in >> pid ? pid : 0;
  };
  // Running, and not a zombie left for its reaper.
  auto alive = [](pid_t pid) {
    // The file is gone once the process has been reaped, which counts as dead.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // The state letter follows the command name in brackets, and that name may itself hold a
    // bracket, hence the search from the end. In "123 (sleep) S 1" the letter two places after the
    // bracket is S: alive.
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
  };

  f.run(requests::Merge{IntegrateTarget::branch("feature"), false});
  ASSERT_TRUE(f.t.run_until([&] { return hook_pid() > 0; })) << "the hook runs";
  const pid_t pid = hook_pid();
  const Toast* running = f.toast(ToastKind::Progress);
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(running->action);
  EXPECT_EQ(running->action->label, "Cancel");
  // The toast's callback takes a window, and the request was made without one, so a small view is
  // opened just for it.
  auto window = f.t.open_view({200, 100}, [](frame::Window&, frame::App&) { return frame::div(); });
  // Copied out because cancelling removes the toast that `running` points to.
  const auto cancel = running->action->callback;
  (*cancel)(window.window(), f.t.app());
  ASSERT_TRUE(f.settled()) << "the merge ends";
  // Waited for separately, since the merge being over does not yet show that the hook's process
  // has gone.
  EXPECT_TRUE(f.t.run_until([&] { return !alive(pid); })) << "and its hook with it";
  EXPECT_EQ(f.repo.out({"rev-parse", "HEAD"}), head) << "nothing was merged";
  // A lock left behind would make later git commands that write the index fail.
  EXPECT_FALSE(std::filesystem::exists(f.repo.path() / ".git" / "index.lock"));
  EXPECT_EQ(f.toast(ToastKind::Progress), nullptr);
  EXPECT_EQ(f.toast(ToastKind::Success), nullptr);
  EXPECT_EQ(f.succeeded, 0);
}

TEST(IntegrateActions, AStopOnConflictsIsReportedAndAbortedAfterTheQuestion) {
  IntegrateFixture f(ahead_and_clashing);
  const Oid clash = f.rev("clash");
  const Oid head = f.rev("HEAD");
  f.run(requests::CherryPick{{clash}});
  ASSERT_TRUE(f.settled());
  ASSERT_TRUE(f.wait_for_toast(ToastKind::Failure));
  EXPECT_EQ(f.toast(ToastKind::Failure)->text.str(),
            "Cherry-pick " + clash.short_hex() + " stopped on conflicts: resolve them, then press Continue");
  // Current without a published refresh, because finishing an operation also stores the state read
  // after it.
  EXPECT_EQ(f.read().in_progress(), InProgressOperation::CherryPick);
  EXPECT_EQ(f.stopped, 1);
  EXPECT_EQ(f.succeeded, 0);

  f.run(requests::Abort{});
  ASSERT_TRUE(f.read().ask().ask());
  EXPECT_EQ(f.sheet().title().str(), "Abort the cherry-pick?");
  // A dismissal has to close the sheet and drop the abort it held, leaving the cherry-pick as it
  // was.
  f.answer(SheetEvent{SheetEvent::Dismissed, frame::SharedString("cancel")});
  EXPECT_FALSE(f.read().ask().ask());
  f.t.run_until_parked();
  EXPECT_EQ(f.read().in_progress(), InProgressOperation::CherryPick) << "escape runs nothing";

  f.run(requests::Abort{});
  f.confirm();
  ASSERT_TRUE(f.settled());
  EXPECT_EQ(f.toast(ToastKind::Success)->text.str(), "Aborted the cherry-pick");
  EXPECT_FALSE(f.read().in_progress());
  EXPECT_EQ(f.rev("HEAD"), head);
}

TEST(IntegrateActions, ContinuesWithTheTypedMessageOnceResolved) {
  IntegrateFixture f(ahead_and_clashing);
  f.run(requests::CherryPick{{f.rev("clash")}});
  ASSERT_TRUE(f.settled());
  f.repo.write("a.txt", "resolved\n");
  // Staging the file is what marks its conflict as resolved for git.
  f.repo.git({"add", "a.txt"});
  f.run(requests::Continue{std::string("picked by hand\n\nwith a body")});
  // The stopped cherry-pick counts as finished operation 1, so 2 means the continue has ended too.
  ASSERT_TRUE(f.t.run_until([&] { return f.read().finished() == 2 && !f.read().running(); }));
  EXPECT_EQ(f.toast(ToastKind::Success)->text.str(), "Continued the cherry-pick");
  EXPECT_EQ(f.repo.out({"log", "-1", "--format=%B"}), "picked by hand\n\nwith a body");
  EXPECT_FALSE(f.read().in_progress());
}

TEST(IntegrateActions, AHardResetAsksWhatIsLostFirst) {
  IntegrateFixture f([](zorv_testing::GitRepo& repo) {
    repo.commit_file("a.txt", "1\n", "one");
    repo.git({"branch", "-M", "main"});
    repo.commit_file("a.txt", "2\n", "two");
    repo.commit_file("a.txt", "3\n", "three");
    repo.write("a.txt", "staged\n");
    repo.git({"add", "a.txt"});
  });
  // The question counts uncommitted changes, so the status has to be there before the reset is
  // requested.
  ASSERT_TRUE(f.t.run_until([&] { return f.open_repo.read(f.t.app()).status()->loaded; }));
  // HEAD~2 is "one", so "two" and "three" leave main: the 2 commits of the message. The staged
  // a.txt is its 1 uncommitted change.
  const Oid target = f.rev("HEAD~2");
  f.run(requests::Reset{target, ResetMode::Hard});
  ASSERT_TRUE(f.t.run_until([&] { return f.read().ask().ask().has_value(); }));
  EXPECT_FALSE(f.read().running()) << "nothing is reset before the answer";
  EXPECT_EQ(f.sheet().title().str(), "Hard reset main to " + target.short_hex() + "?");
  EXPECT_EQ(f.sheet().message_text()->str(),
            "2 commits will no longer be on main; those no other branch has are left to the reflog. 1 uncommitted "
            "change to a tracked file is discarded for good. (git reset --hard " +
                target.short_hex() + ")");
  f.confirm();
  ASSERT_TRUE(f.settled());
  EXPECT_EQ(f.toast(ToastKind::Success)->text.str(), "Reset main to " + target.short_hex() + " (hard)");
  EXPECT_EQ(f.rev("HEAD"), target);
  EXPECT_EQ(f.repo.out({"status", "--porcelain"}), "");
}

TEST(IntegrateActions, ARebaseListWithNothingToArrangeOnlyExplains) {
  IntegrateFixture f([](zorv_testing::GitRepo& repo) {
    repo.commit_file("a.txt", "1\n", "one");
    repo.git({"branch", "-M", "main"});
    // "old" points at main's own commit, so the list of commits to rebase is empty.
    repo.git({"branch", "old"});
  });
  f.run(requests::InteractiveRebase{IntegrateTarget::branch("old")});
  ASSERT_TRUE(f.t.run_until([&] { return f.read().ask().ask().has_value(); }));
  EXPECT_EQ(f.sheet().title().str(), "Rebase main onto old");
  EXPECT_EQ(f.sheet().message_text()->str(), "main has no commits that old does not have: there is nothing to arrange.");
  EXPECT_EQ(f.sheet().buttons().front().label, "Close");
  f.confirm("cancel");
  EXPECT_FALSE(f.read().ask().ask());
  f.t.run_until_parked();
  EXPECT_FALSE(f.read().running());
}

TEST(IntegrateActions, TheRebaseListKeepsItsSheetUntilThePlanCanBeCarriedOut) {
  IntegrateFixture f([](zorv_testing::GitRepo& repo) {
    repo.commit_file("a.txt", "1\n", "one");
    repo.git({"branch", "-M", "main"});
    repo.git({"branch", "base"});
    repo.commit_file("b.txt", "b\n", "two");
    repo.commit_file("c.txt", "c\n", "three");
  });
  f.run(requests::InteractiveRebase{IntegrateTarget::branch("base")});
  // Waits for the list as well as the sheet, because a sheet that only explains carries none.
  ASSERT_TRUE(f.t.run_until([&] { return f.read().ask().ask() && f.read().ask().ask()->request.list; }));
  EXPECT_EQ(f.sheet().title().str(), "Rebase main onto base");
  EXPECT_EQ(f.sheet().buttons().back().label, "Start rebase");
  const frame::Entity<RebaseList> list = *f.read().ask().ask()->request.list;
  ASSERT_EQ(list.read(f.t.app()).order().entries().size(), 2u);
  EXPECT_EQ(f.sheet().focus_order().front(), list.read(f.t.app()).focus_handle());
  // Rows run from the newest commit down: row 0 is "three", row 1 is "two".
  auto mark = [&](size_t row, RebaseMark m) {
    list.update(f.t.app(), [&](RebaseList& l, RebaseList::Cx& cx) { l.set_mark(row, m, cx); });
  };

  // "two" is the lowest row, so there is no kept commit under it to take the squash. The start is
  // refused and the sheet stays open with the reason.
  mark(1, RebaseMark::Squash);
  f.confirm("start");
  ASSERT_TRUE(f.read().ask().ask());
  EXPECT_EQ(f.sheet().error()->str(), "The oldest commit that is kept (the lowest) has nothing below it to squash into.");
  mark(1, RebaseMark::Drop);
  mark(0, RebaseMark::Drop);
  f.confirm("start");
  ASSERT_TRUE(f.read().ask().ask());
  EXPECT_EQ(f.sheet().error()->str(), "every commit is dropped: nothing would be rebased");
  EXPECT_FALSE(f.read().running());

  // Only "three" is kept: "two" stays dropped, so b.txt goes with it while c.txt remains.
  mark(0, RebaseMark::Pick);
  f.confirm("start");
  EXPECT_FALSE(f.read().ask().ask());
  ASSERT_TRUE(f.settled());
  EXPECT_EQ(f.toast(ToastKind::Success)->text.str(), "Rebased main onto base");
  EXPECT_EQ(f.repo.out({"log", "--format=%s", "main"}), "three\none");
  EXPECT_EQ(f.repo.out({"ls-files"}), "a.txt\nc.txt");
}

}  // namespace
}  // namespace zorv_app::integrate
