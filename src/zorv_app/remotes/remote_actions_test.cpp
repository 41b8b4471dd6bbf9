#include "zorv_app/remotes/remote_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "frame/headless/headless.h"
#include "testing/actions_ground.h"
#include "zorv_app/actions/fake_run_testing.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_ui/components/toast.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::remotes {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zorv_git::operation::OperationError;
using zorv_git::operation::OperationOutcome;
using zorv_git::operation::OperationOutput;
using zorv_git::operation::OperationProgress;
using zorv_git::operation::Phase;
using zorv_git::operation::PushTargetErrorCases;
using zorv_ui::components::notice::Notice;
using zorv_ui::components::notice::NoticeState;
using zorv_ui::components::sheet::Sheet;
using zorv_ui::components::sheet::SheetEvent;
using zorv_ui::components::toast::Toaster;
using zorv_ui::components::toast::ToastKind;

using actions::testing::FakeRun;

OperationError git_failure(std::string stderr_text) {
  return OperationError::Git{"git push", std::move(stderr_text), nullptr, 1};
}

// A repository without remotes, its RemoteActions in a headless window with a fake runner and
// fake background reads whose answers the test sends.
struct RemoteFixture : zorv_testing::ActionsGround {
  std::deque<frame::OneshotSender<PushTargetResult>> targets;
  std::deque<frame::OneshotSender<std::optional<InProgressOperation>>> checks;
  int target_reads = 0;
  int check_reads = 0;
  std::optional<frame::Entity<sidebar::RepoRefs>> refs;
  std::optional<frame::Entity<RemoteActions>> actions;
  std::optional<frame::headless::TestWindow> window;
  std::vector<frame::Subscription> events;
  int work_tree_changed = 0;
  int conflicts_started = 0;
  int sheets_closed = 0;

  RemoteFixture() {
    repo.commit_file("a.txt", "a\n", "First\n");
    open_repository();
    frame::App& app = kit.app();
    refs = sidebar::RepoRefs::create(*open_repo, app);
    RemoteJobs jobs;
    jobs.submit = fake_submit();
    jobs.push_target = [this] {
      ++target_reads;
      auto [sender, receiver] = frame::oneshot<PushTargetResult>();
      targets.push_back(std::move(sender));
      return std::move(receiver);
    };
    jobs.in_progress = [this] {
      ++check_reads;
      auto [sender, receiver] = frame::oneshot<std::optional<InProgressOperation>>();
      checks.push_back(std::move(sender));
      return std::move(receiver);
    };
    actions = RemoteActions::create(app, *open_repo, *refs, *notice, std::move(jobs));
    events.push_back(app.subscribe<WorkTreeChanged>(
        *actions, [this](const frame::Entity<RemoteActions>&, const WorkTreeChanged&, frame::App&) { ++work_tree_changed; }));
    events.push_back(app.subscribe<ConflictsStarted>(
        *actions, [this](const frame::Entity<RemoteActions>&, const ConflictsStarted&, frame::App&) { ++conflicts_started; }));
    events.push_back(app.subscribe<SheetClosed>(
        *actions, [this](const frame::Entity<RemoteActions>&, const SheetClosed&, frame::App&) { ++sheets_closed; }));
    window.emplace(kit.t.open_view({900, 600}, [this](frame::Window&, frame::App& a) {
      auto root = frame::div().size_full().flex().flex_col().child(*actions);
      if (const auto& sheet = actions->read(a).sheet()) root = std::move(root).child(sheet->host.sheet);
      return root;
    }));
    act([](RemoteActions& r, RemoteActions::Cx& cx) { r.set_active(true, cx); });
    EXPECT_TRUE(wait([&] { return refs->read(app).loaded(); }));
  }
  const RemoteActions& get() { return actions->read(app()); }
  template <class F>
  void act(F fn) {
    actions->update(app(), [&](RemoteActions& r, RemoteActions::Cx& cx) { fn(r, cx); });
  }
  void run(RemoteKind kind) {
    act([&](RemoteActions& r, RemoteActions::Cx& cx) { r.run(kind, window->window(), cx); });
  }
  void answer_sheet(SheetEvent event) {
    act([&](RemoteActions& r, RemoteActions::Cx& cx) { r.on_sheet_event(event, cx); });
  }
  bool wait(const std::function<bool()>& done) { return wait_drawing(*window, done); }
  // Runs what is runnable now and draws; for checks that nothing more happens.
  void settle() {
    kit.t.run_until_parked();
    window->draw();
  }
  std::optional<NoticeState> state() { return notice->read(app()).state(); }
  std::string notice_text() { return state() ? state()->text.str() : std::string(); }
  const zorv_ui::components::toast::Toast* toast() {
    const auto& all = toaster.read(app()).toasts();
    return all.empty() ? nullptr : &all.back();
  }
  const Sheet* sheet() {
    const auto& open = get().sheet();
    return open ? &open->host.sheet.read(app()) : nullptr;
  }
  void send_target(PushTargetResult result) {
    targets.front().send(std::move(result));
    targets.pop_front();
  }
  void send_check(std::optional<InProgressOperation> answer) {
    checks.front().send(answer);
    checks.pop_front();
  }
};

OperationProgress phase(uint64_t done, std::optional<uint64_t> total) {
  Phase p;
  p.phase = "Receiving objects";
  p.current = done;
  p.total = total;
  return OperationProgress::of(p);
}

TEST(RemoteActions, AFetchRunsOnceShowsItsProgressAndEndsInFetched) {
  RemoteFixture f;
  f.run(RemoteKind::Fetch);
  f.run(RemoteKind::Fetch);
  f.run(RemoteKind::Pull);
  ASSERT_EQ(f.runs.size(), 1u) << "presses while it runs are dropped";
  EXPECT_EQ(f.runs[0].args(), (std::vector<std::string>{"fetch", "--all", "--progress"}));
  EXPECT_EQ(f.get().busy_kind(), RemoteKind::Fetch);
  EXPECT_EQ(f.notice_text(), "Fetching…");

  f.runs[0].report(phase(3, 4));
  ASSERT_TRUE(f.wait([&] { return f.notice_text() == "Fetching… Receiving objects 75%"; })) << f.notice_text();
  f.runs[0].report(phase(9, 0));
  ASSERT_TRUE(f.wait([&] { return f.notice_text() == "Fetching… Receiving objects 100%"; })) << f.notice_text();

  f.runs[0].finish();
  ASSERT_TRUE(f.wait([&] { return f.get().idle(); }));
  EXPECT_EQ(f.state()->kind, NoticeState::Succeeded);
  EXPECT_EQ(f.notice_text(), "Fetched");
  EXPECT_EQ(f.work_tree_changed, 0) << "only a pull reloads the work tree";
  f.run(RemoteKind::Fetch);
  EXPECT_EQ(f.runs.size(), 2u) << "idle again";
}

TEST(RemoteActions, CancellingClearsTheNoticeAndAPreparingCheckIsNeverActedOn) {
  RemoteFixture f;
  f.run(RemoteKind::Fetch);
  f.act([](RemoteActions& r, RemoteActions::Cx& cx) { r.cancel(cx); });
  EXPECT_FALSE(f.get().idle()) << "a running operation waits for its cancelled outcome";
  f.runs[0].finish(OperationError::Cancelled{});
  ASSERT_TRUE(f.wait([&] { return f.get().idle(); }));
  EXPECT_FALSE(f.notice->read(f.app()).is_running());
  EXPECT_NE(f.state()->kind, NoticeState::Failed);
  EXPECT_FALSE(f.get().last_failure());

  f.run(RemoteKind::Pull);
  EXPECT_EQ(f.get().busy_kind(), RemoteKind::Pull);
  EXPECT_EQ(f.notice_text(), "Pulling…");
  f.act([](RemoteActions& r, RemoteActions::Cx& cx) { r.cancel(cx); });
  EXPECT_TRUE(f.get().idle()) << "a preparing phase ends at once";
  EXPECT_FALSE(f.notice->read(f.app()).is_running());
  // The check answers late: nothing is submitted.
  if (!f.checks.empty()) f.send_check(std::nullopt);
  f.settle();
  EXPECT_EQ(f.runs.size(), 1u);
}

TEST(RemoteActions, APullIsArmedOnlyWhenNothingWasInProgressBeforeIt) {
  struct Case {
    std::string name;
    std::optional<InProgressOperation> before;
    std::optional<InProgressOperation> after;  // the second look, when armed
    std::string notice;
    int conflicts;
    bool details;
  };
  const Case cases[] = {
      {"stopped in a merge", std::nullopt, InProgressOperation::Merge,
       "Pull stopped on conflicts: resolve them, then press Continue", 1, false},
      {"failed, nothing left behind", std::nullopt, std::nullopt, "Pull failed", 0, true},
      {"a rebase was already in progress", InProgressOperation::Rebase, std::nullopt, "Pull failed", 0, true},
  };
  for (const Case& c : cases) {
    RemoteFixture f;
    f.run(RemoteKind::Pull);
    ASSERT_EQ(f.check_reads, 1) << c.name;
    EXPECT_TRUE(f.runs.empty()) << "nothing runs before the check answers";
    f.send_check(c.before);
    ASSERT_TRUE(f.wait([&] { return f.runs.size() == 1; })) << c.name;
    EXPECT_EQ(f.runs[0].args(), (std::vector<std::string>{"pull", "--progress"}));
    f.runs[0].finish(git_failure("fatal: something odd\n"));
    if (!c.before) {
      ASSERT_TRUE(f.wait([&] { return f.check_reads == 2; })) << c.name;
      f.send_check(c.after);
    }
    ASSERT_TRUE(f.wait([&] { return f.get().idle(); })) << c.name;
    EXPECT_EQ(f.check_reads, c.before ? 1 : 2) << c.name;
    EXPECT_EQ(f.notice_text(), c.notice) << c.name;
    EXPECT_EQ(f.state()->kind, NoticeState::Failed) << c.name;
    EXPECT_EQ(f.conflicts_started, c.conflicts) << c.name;
    ASSERT_TRUE(f.toast()) << c.name;
    EXPECT_EQ(f.toast()->action.has_value(), c.details) << c.name;
    EXPECT_EQ(f.get().last_failure().has_value(), c.details) << c.name;
  }
}

TEST(RemoteActions, ASuccessfulPullReloadsTheWorkTreeAlsoWhenUpToDate) {
  RemoteFixture f;
  f.run(RemoteKind::Pull);
  f.send_check(std::nullopt);
  ASSERT_TRUE(f.wait([&] { return f.runs.size() == 1; }));
  OperationOutput output;
  output.stdout_text = "Already up to date.\n";
  f.runs[0].finish(std::nullopt, output);
  ASSERT_TRUE(f.wait([&] { return f.get().idle(); }));
  EXPECT_EQ(f.notice_text(), "Already up to date");
  EXPECT_EQ(f.work_tree_changed, 1);
  EXPECT_EQ(f.check_reads, 1) << "a success looks no further";
}

TEST(RemoteActions, ThePushTargetDecidesBetweenPushingAskingAndExplaining) {
  struct Case {
    std::string name;
    RemoteKind kind;
    PushTargetResult target;
    std::optional<RemoteSheetMode> sheet;
    std::vector<std::string> pushed;  // the request submitted at once
    std::string toast;
  };
  const PushTarget tracked{"main", "origin", "origin/main"};
  const PushTarget fresh{"main", "origin", std::nullopt};
  const Case cases[] = {
      {"tracked branch", RemoteKind::Push, tracked, std::nullopt, {"push", "--progress", "--", "origin"}, ""},
      {"no upstream", RemoteKind::Push, fresh, RemoteSheetMode::SetUpstream, {}, ""},
      {"force push", RemoteKind::ForcePush, tracked, RemoteSheetMode::ConfirmForcePush, {}, ""},
      {"no remote", RemoteKind::ForcePush, std::unexpected(PushTargetError(PushTargetErrorCases::NoRemote{})),
       RemoteSheetMode::AddRemote, {}, ""},
      {"detached", RemoteKind::Push, std::unexpected(PushTargetError(PushTargetErrorCases::Detached{})), std::nullopt,
       {}, "Push: no branch is checked out"},
      {"detached force push", RemoteKind::ForcePush,
       std::unexpected(PushTargetError(PushTargetErrorCases::Detached{})), std::nullopt, {},
       "Force push: no branch is checked out"},
  };
  for (const Case& c : cases) {
    RemoteFixture f;
    f.run(c.kind);
    EXPECT_EQ(f.notice_text(), "Pushing…") << c.name;
    EXPECT_EQ(f.get().busy_kind(), c.kind) << c.name;
    f.send_target(c.target);
    f.settle();
    ASSERT_EQ(f.get().sheet().has_value(), c.sheet.has_value()) << c.name;
    if (c.sheet) {
      EXPECT_EQ(f.get().sheet()->mode, *c.sheet) << c.name;
    }
    if (c.pushed.empty()) {
      EXPECT_TRUE(f.runs.empty()) << c.name;
    } else {
      ASSERT_EQ(f.runs.size(), 1u) << c.name;
      EXPECT_EQ(f.runs[0].args(), c.pushed) << c.name;
      EXPECT_EQ(f.notice_text(), "Pushing main to origin…") << c.name;
    }
    if (!c.toast.empty()) {
      EXPECT_EQ(f.notice_text(), c.toast) << c.name;
      ASSERT_TRUE(f.get().last_failure()) << c.name;
      EXPECT_EQ(f.get().last_failure()->message,
                "HEAD is detached, so there is no branch to push. Check out a branch first.");
    }
    if (c.pushed.empty() && c.toast.empty()) {
      EXPECT_FALSE(f.notice->read(f.app()).is_running()) << c.name;
    }
  }
}

TEST(RemoteActions, TheUpstreamAndForcePushSheetsPushOnlyFromTheirOwnButton) {
  RemoteFixture f;
  f.run(RemoteKind::Push);
  f.send_target(PushTarget{"topic", "origin", std::nullopt});
  ASSERT_TRUE(f.wait([&] { return f.get().sheet().has_value(); }));
  const Sheet* sheet = f.sheet();
  EXPECT_EQ(sheet->title(), frame::SharedString("Push topic to origin?"));
  ASSERT_EQ(sheet->buttons().size(), 2u);
  EXPECT_EQ(sheet->buttons()[1].label, frame::SharedString("Push and set upstream"));
  f.run(RemoteKind::Fetch);
  EXPECT_TRUE(f.runs.empty()) << "a run while a sheet is open is dropped";
  f.answer_sheet({SheetEvent::Pressed, "push"});
  EXPECT_EQ(f.sheets_closed, 1);
  ASSERT_EQ(f.runs.size(), 1u);
  EXPECT_EQ(f.runs[0].args(), (std::vector<std::string>{"push", "--progress", "--set-upstream", "--", "origin",
                                                        "refs/heads/topic:refs/heads/topic"}));
  f.runs[0].finish(git_failure(" ! [rejected]        topic -> topic (fetch first)\n"));
  ASSERT_TRUE(f.wait([&] { return f.get().idle(); }));
  EXPECT_EQ(f.notice_text(), "Push rejected");

  f.run(RemoteKind::ForcePush);
  EXPECT_FALSE(f.get().last_failure()) << "every run clears the last failure";
  f.send_target(PushTarget{"topic", "origin", std::nullopt});
  ASSERT_TRUE(f.wait([&] { return f.get().sheet().has_value(); }));
  EXPECT_EQ(f.sheet()->buttons()[1].label, frame::SharedString("Force push"));
  f.run(RemoteKind::Push);
  EXPECT_EQ(f.target_reads, 2) << "the confirmation stays, nothing else starts";
  f.answer_sheet({SheetEvent::Dismissed, ""});
  EXPECT_EQ(f.runs.size(), 1u) << "cancel pushes nothing";

  f.run(RemoteKind::ForcePush);
  f.send_target(PushTarget{"topic", "origin", std::nullopt});
  ASSERT_TRUE(f.wait([&] { return f.get().sheet().has_value(); }));
  f.answer_sheet({SheetEvent::Pressed, "confirm"});
  ASSERT_EQ(f.runs.size(), 2u);
  EXPECT_EQ(f.runs[1].args(), (std::vector<std::string>{"push", "--progress", "--force-with-lease", "--set-upstream",
                                                        "--", "origin", "refs/heads/topic:refs/heads/topic"}));
  EXPECT_EQ(f.notice_text(), "Force pushing topic to origin…");
  EXPECT_EQ(f.get().busy_kind(), RemoteKind::ForcePush);
}

TEST(RemoteActions, AHiddenRepositoryDropsItsSheetAndOpensNone) {
  RemoteFixture f;
  f.run(RemoteKind::Push);
  f.send_target(std::unexpected(PushTargetError(PushTargetErrorCases::NoRemote{})));
  ASSERT_TRUE(f.wait([&] { return f.get().sheet().has_value(); }));
  f.act([](RemoteActions& r, RemoteActions::Cx& cx) { r.set_active(false, cx); });
  EXPECT_FALSE(f.get().sheet());
  EXPECT_EQ(f.sheets_closed, 1);
  EXPECT_TRUE(f.runs.empty()) << "nothing was added";

  f.run(RemoteKind::Push);
  EXPECT_EQ(f.target_reads, 2) << "run works again at once";
  f.send_target(PushTarget{"main", "origin", std::nullopt});
  f.settle();
  EXPECT_TRUE(f.get().idle());
  EXPECT_FALSE(f.get().sheet()) << "no sheet opens while the repository is not shown";
}

TEST(RemoteActions, TheAddRemoteSheetEnablesItsButtonAndAddsTrimmedTexts) {
  RemoteFixture f;
  f.run(RemoteKind::Push);
  f.send_target(std::unexpected(PushTargetError(PushTargetErrorCases::NoRemote{})));
  ASSERT_TRUE(f.wait([&] { return f.get().sheet().has_value(); }));
  const AddRemoteFields fields = *f.get().sheet()->fields;
  EXPECT_EQ(fields.name.read(f.app()).text(), "origin");
  auto enabled = [&] { return f.sheet()->buttons()[1].enabled; };
  auto type = [&](const frame::Entity<zorv_ui::text_field::TextField>& field, std::string text) {
    field.update(f.app(), [&](auto& t, auto& tcx) { t.set_text(text, tcx); });
    f.settle();
  };
  EXPECT_FALSE(enabled());
  ASSERT_TRUE(f.wait([&] { return fields.url.read(f.app()).focus_handle().is_focused(f.window->window()); }))
      << "the address field takes the keyboard";
  type(fields.url, "   ");
  EXPECT_FALSE(enabled());
  type(fields.url, "  file:///srv/x.git ");
  EXPECT_TRUE(enabled());
  type(fields.name, "");
  EXPECT_FALSE(enabled());
  type(fields.name, " upstream ");
  EXPECT_TRUE(enabled());

  f.answer_sheet({SheetEvent::Pressed, "add-remote"});
  ASSERT_EQ(f.runs.size(), 1u);
  EXPECT_EQ(f.runs[0].args(), (std::vector<std::string>{"remote", "add", "--", "upstream", "file:///srv/x.git"}));
  EXPECT_TRUE(f.get().idle()) << "adding runs beside the phase";
  f.runs[0].finish(git_failure("error: remote upstream already exists.\n"));
  ASSERT_TRUE(f.wait([&] { return f.get().last_failure().has_value(); }));
  EXPECT_EQ(f.notice_text(), "Adding upstream failed");
  EXPECT_EQ(f.get().last_failure()->message, "Git did not add the remote.");
  EXPECT_EQ(f.get().last_failure()->details, "error: remote upstream already exists.");
}

TEST(RemoteActions, AFetchStartedWhileARemoteIsAddedKeepsItsPhaseAndNotice) {
  RemoteFixture f;
  f.run(RemoteKind::Push);
  f.send_target(std::unexpected(PushTargetError(PushTargetErrorCases::NoRemote{})));
  ASSERT_TRUE(f.wait([&] { return f.get().sheet().has_value(); }));
  const AddRemoteFields fields = *f.get().sheet()->fields;
  fields.url.update(f.app(), [&](auto& t, auto& tcx) { t.set_text("file:///srv/x.git", tcx); });
  f.answer_sheet({SheetEvent::Pressed, "add-remote"});
  ASSERT_FALSE(f.get().sheet());
  f.run(RemoteKind::Fetch);
  ASSERT_EQ(f.runs.size(), 2u);
  f.runs[0].finish();  // the add succeeds while the fetch runs
  f.settle();
  EXPECT_EQ(f.target_reads, 1) << "no push is prepared over the running fetch";
  EXPECT_EQ(f.get().busy_kind(), RemoteKind::Fetch);
  f.runs[1].finish();
  ASSERT_TRUE(f.wait([&] { return f.get().idle(); }));
  EXPECT_EQ(f.notice_text(), "Fetched");

  // Without anything running, a successful add goes on to push.
  f.act([](RemoteActions& r, RemoteActions::Cx& cx) { r.add_remote("backup", "file:///srv/y.git", cx); });
  f.runs[2].finish();
  ASSERT_TRUE(f.wait([&] { return f.target_reads == 2; }));
  EXPECT_EQ(f.notice_text(), "Pushing…");
}

TEST(RemoteActions, DetailsShowGitsAnswerWithoutCredentials) {
  RemoteFixture f;
  f.run(RemoteKind::Fetch);
  std::string answer = "fatal: unable to access 'https://ada:s3cret@example.com/x.git/': Could not resolve host\n";
  for (int i = 0; i < 15; ++i) answer += "remote: line " + std::to_string(i) + "\n";
  answer += "fatal: unable to look up ada:s3cret@127.0.0.1 (port 1)\n";
  f.runs[0].finish(git_failure(answer));
  ASSERT_TRUE(f.wait([&] { return f.get().last_failure().has_value(); }));
  EXPECT_EQ(f.notice_text(), "Fetch failed: the remote could not be reached");
  const auto* toast = f.toast();
  ASSERT_TRUE(toast && toast->action);
  EXPECT_EQ(toast->action->label, frame::SharedString("Details"));
  EXPECT_THAT(f.get().last_failure()->details, Not(HasSubstr("s3cret")));

  (*toast->action->callback)(f.window->window(), f.app());
  ASSERT_TRUE(f.wait([&] { return f.get().sheet().has_value(); }));
  EXPECT_EQ(f.get().sheet()->mode, RemoteSheetMode::Details);
  EXPECT_EQ(f.sheet()->title(), frame::SharedString("Fetch failed: the remote could not be reached"));
  EXPECT_EQ(f.sheet()->buttons()[0].label, frame::SharedString("Close"));
  ASSERT_TRUE(f.wait([&] { return f.window->bounds_of(frame::ElementId("git-answer")).has_value(); }));
  f.answer_sheet({SheetEvent::Dismissed, ""});
  EXPECT_FALSE(f.get().sheet());
  EXPECT_TRUE(f.get().last_failure()) << "Details can be opened again";
}

}  // namespace
}  // namespace zorv_app::remotes
