/*
 * Drives the create, remove and lock flows step by step, with the test deciding when and how each
 * background job ends. An action passed to run either opens a sheet or submits a git command at
 * once; answer then presses a button of that sheet. Creating takes two stages: the folder check
 * lands in checks, and only after it is answered with false does the git command appear in runs.
 * Finishing a run leads to a notice, an error in the sheet or a further confirmation. The helpers
 * settle and redraw after each step, so assertions see the finished state.
 */
#include "zorv_app/worktrees/worktree_actions.h"

#include <gtest/gtest.h>

#include <deque>

#include "frame/headless/headless.h"
#include "testing/actions_ground.h"
#include "zorv_app/actions/fake_run_testing.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_ui/components/toast.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::worktrees {
namespace {

using zorv_git::operation::OperationError;
using zorv_git::operation::OperationOutcome;
using zorv_git::operation::OperationOutput;
using zorv_git::operation::OperationProgress;
using zorv_ui::components::notice::Notice;
using zorv_ui::components::notice::NoticeState;
using zorv_ui::components::sheet::Sheet;
using zorv_ui::components::sheet::SheetEvent;
using zorv_ui::components::toast::Toaster;
using zorv_ui::text_field::TextField;

using actions::testing::FakeRun;

// The stderr text is the part that matters to the tests: the sheet's error and its details are
// drawn from it.
OperationError git_failure(std::string stderr_text) {
  return OperationError::Git{"git worktree", std::move(stderr_text), nullptr, 128};
}

// A real repository (for its refs), its WorktreeActions in a headless window with a fake
// runner and folder checks the test answers.
struct Fixture : zorv_testing::ActionsGround {
  // Folder checks waiting for an answer, oldest first. Sending true on the sender means the folder
  // is taken, false that it is free. Entries stay after being answered, so indexes keep counting
  // through a test.
  std::deque<std::pair<std::filesystem::path, frame::OneshotSender<bool>>> checks;
  // These are optional because they can be built only in the constructor body, once the repository
  // has its commit and branch and has been opened.
  std::optional<frame::Entity<sidebar::RepoRefs>> refs;
  std::optional<frame::Entity<WorktreeActions>> actions;
  std::optional<frame::headless::TestWindow> window;

  Fixture() : ActionsGround({"-b", "main"}) {
    repo.commit_file("a.txt", "a\n", "First");
    repo.git({"branch", "topic"});
    open_repository();
    frame::App& app = kit.app();
    refs = sidebar::RepoRefs::create(*open_repo, app);
    WorktreeJobs jobs;
    jobs.submit = fake_submit();
    // Nothing touches the disk here: the path is recorded and the receiver returned, so the check
    // stays pending until the test sends. The lambda holds this, so the fixture must stay where it
    // was built.
    jobs.check_path = [this](std::filesystem::path path) {
      auto [sender, receiver] = frame::oneshot<bool>();
      checks.emplace_back(std::move(path), std::move(sender));
      return std::move(receiver);
    };
    actions = WorktreeActions::create(app, *open_repo, *refs, *notice, std::move(jobs));
    window.emplace(kit.t.open_view({900, 600}, [this](frame::Window&, frame::App&) {
      return frame::div().size_full().child(*actions);
    }));
    // The refs load in the background; waiting here lets each test begin with the branches and
    // worktrees known.
    EXPECT_TRUE(wait([&] { return refs->read(app).loaded(); }));
  }
  const WorktreeActions& get() { return actions->read(app()); }
  template <class F>
  void act(F fn) {
    actions->update(app(), [&](WorktreeActions& w, WorktreeActions::Cx& cx) { fn(w, cx); });
  }
  // For a command that needs no confirmation, the run is already in runs when this returns.
  void run(WorktreeAction action) {
    act([&](WorktreeActions& w, WorktreeActions::Cx& cx) { w.run(action, cx); });
    settle();
  }
  void answer(SheetEvent event) {
    act([&](WorktreeActions& w, WorktreeActions::Cx& cx) { w.sheet_event(event, cx); });
    settle();
  }
  // Runs the queued work until nothing can proceed, then draws. A pending check or run does not
  // block it, which is how tests can look at the state in between.
  void settle() {
    kit.t.run_until_parked();
    window->draw();
  }
  bool wait(const std::function<bool()>& done) { return wait_drawing(*window, done); }
  // Null when no sheet is asking. The pointer belongs to the current ask, so tests call this again
  // after each step instead of keeping it.
  const Sheet* sheet() { return get().sheet().ask() ? &get().sheet().ask()->sheet.read(app()) : nullptr; }
  // Valid only while the create sheet is open: another kind of request makes std::get throw, and
  // without an ask there is nothing to dereference.
  std::shared_ptr<CreateWorktreeForm> form() {
    return std::get<std::shared_ptr<CreateWorktreeForm>>(get().sheet().ask()->request);
  }
  void type(const frame::Entity<TextField>& field, std::string text) {
    field.update(app(), [&](TextField& f, TextField::Cx& fcx) { f.set_text(text, fcx); });
    settle();
  }
  // Relies on the confirming button being the last one, and on a sheet being open.
  bool create_enabled() { return sheet()->buttons().back().enabled; }
  std::string notice_text() {
    const auto& state = notice->read(app()).state();
    return state ? state->text.str() : std::string();
  }
};

WorktreeAction create_from(std::string branch) {
  return {WorktreeAction::Kind::Create, WorktreeStart{WorktreeStart::Branch{std::move(branch)}}, {}};
}

TEST(WorktreeActions, TheFolderFollowsTheBranchUntilEditedAndBadInputDisablesCreate) {
  Fixture f;
  f.run(create_from("topic"));
  ASSERT_TRUE(f.sheet());
  EXPECT_EQ(f.sheet()->title(), frame::SharedString("Create worktree"));
  EXPECT_EQ(f.sheet()->message_text(), frame::SharedString("From topic."));
  auto form = f.form();
  const std::string base = f.repo.path().parent_path().string();
  const std::string name = f.repo.path().filename().string();
  // For a repository at /tmp/r this is /tmp/r-topic: a sibling folder named after the repository
  // and the branch.
  EXPECT_EQ(form->path.read(f.app()).text(), base + "/" + name + "-topic");
  EXPECT_TRUE(f.create_enabled());

  // The slash becomes a dash in the folder name, so that the branch does not create a nested
  // folder.
  f.type(form->branch, "a/b");
  EXPECT_EQ(form->path.read(f.app()).text(), base + "/" + name + "-a-b");
  f.type(form->branch, "-bad");
  EXPECT_EQ(f.sheet()->error(), frame::SharedString("'-bad' is not a valid branch name"));
  EXPECT_FALSE(f.create_enabled());
  f.type(form->branch, "ok");
  EXPECT_FALSE(f.sheet()->error());
  EXPECT_TRUE(f.create_enabled());

  // The first edit of the folder ends the following, so the branch typed next leaves it alone.
  f.type(form->path, "/somewhere/else");
  f.type(form->branch, "ok2");
  EXPECT_EQ(form->path.read(f.app()).text(), "/somewhere/else") << "an edited folder stays";
  // A blank folder disables the button without an error, unlike an invalid branch name.
  f.type(form->path, "   ");
  EXPECT_FALSE(f.create_enabled());
  EXPECT_FALSE(f.sheet()->error()) << "an empty folder has no message";
}

TEST(WorktreeActions, ATakenFolderIsReportedInTheSheetAndAStaleCheckIsDropped) {
  Fixture f;
  f.run(create_from("topic"));
  auto form = f.form();
  // The surrounding spaces must be gone by the time the path reaches the check and the error text.
  f.type(form->path, " /tmp/x ");
  f.answer({SheetEvent::Pressed, "create"});
  ASSERT_EQ(f.checks.size(), 1u);
  EXPECT_EQ(f.checks[0].first, std::filesystem::path("/tmp/x"));
  EXPECT_FALSE(f.create_enabled()) << "busy while the folder is checked";
  f.answer({SheetEvent::Pressed, "create"});
  EXPECT_EQ(f.checks.size(), 1u) << "a second confirmation while busy does nothing";
  // The answer "taken" brings the sheet back to an editable state with the error, and no git
  // command is submitted.
  f.checks[0].second.send(true);
  f.settle();
  EXPECT_EQ(f.sheet()->error(), frame::SharedString("'/tmp/x' already exists and is not empty"));
  EXPECT_TRUE(f.create_enabled());
  EXPECT_TRUE(f.runs.empty());

  // Confirmed again, then cancelled before the check answers: nothing is submitted.
  f.answer({SheetEvent::Pressed, "create"});
  ASSERT_EQ(f.checks.size(), 2u);
  f.answer({SheetEvent::Dismissed, ""});
  EXPECT_FALSE(f.get().sheet().ask());
  // The answer is "free", which would have started the add had the sheet still been open.
  f.checks[1].second.send(false);
  f.settle();
  EXPECT_TRUE(f.runs.empty());
}

TEST(WorktreeActions, AnAddFailureStaysInItsSheetAndASuccessClosesIt) {
  Fixture f;
  f.run(create_from("topic"));
  f.answer({SheetEvent::Pressed, "create"});
  // The folder is reported free, so the add goes on to the runner.
  f.checks[0].second.send(false);
  ASSERT_TRUE(f.wait([&] { return f.runs.size() == 1; }));
  EXPECT_EQ(f.runs[0].request.label, "Add worktree " + f.repo.path().filename().string() + "-topic");
  // The "--" precedes the folder, so a path beginning with a dash cannot be read as an option.
  EXPECT_EQ(f.runs[0].last_args()[2], "--");
  EXPECT_EQ(f.runs[0].last_args().back(), "topic") << "an empty branch field checks out the branch itself";
  // Git says what it set out to do before it says why it did not.
  f.runs[0].finish(
      git_failure("Preparing worktree (checking out 'topic')\nfatal: 'topic' is already checked out at '/x'\n"));
  ASSERT_TRUE(f.wait([&] { return f.sheet() && f.sheet()->error().has_value(); }));
  // The sheet shows the fatal line as its error and keeps the whole output, without the final
  // newline, as details.
  EXPECT_EQ(f.sheet()->error(), frame::SharedString("fatal: 'topic' is already checked out at '/x'"));
  EXPECT_EQ(
      f.sheet()->error_details(),
      frame::SharedString("Preparing worktree (checking out 'topic')\nfatal: 'topic' is already checked out at '/x'"));
  EXPECT_TRUE(f.create_enabled());
  EXPECT_FALSE(f.notice->read(f.app()).state() && f.notice->read(f.app()).state()->kind == NoticeState::Failed)
      << "no toast for a failure shown in the sheet";

  // The folder was never edited, so it follows to "-fresh", as the final notice shows. The retry
  // uses the same sheet and goes through a second folder check.
  f.type(f.form()->branch, "fresh");
  f.answer({SheetEvent::Pressed, "create"});
  f.checks[1].second.send(false);
  ASSERT_TRUE(f.wait([&] { return f.runs.size() == 2; }));
  f.runs[1].finish();
  ASSERT_TRUE(f.wait([&] { return !f.get().sheet().ask(); }));
  EXPECT_EQ(f.notice_text(), "Added worktree " + f.repo.path().filename().string() + "-fresh");
}

// Walks the whole chain: plain confirmation, refusal, forced confirmation, second refusal, failure
// notice, and the sheet opened from the toast.
TEST(WorktreeActions, ARefusedRemoveAsksOnceMoreWithForceAndThenReportsTheFailure) {
  Fixture f;
  const std::filesystem::path linked = "/srv/app-topic";
  f.run({WorktreeAction::Kind::Remove, std::nullopt, linked});
  ASSERT_TRUE(f.sheet());
  EXPECT_EQ(f.sheet()->title(), frame::SharedString("Remove worktree app-topic?"));
  f.answer({SheetEvent::Pressed, "confirm"});
  ASSERT_EQ(f.runs.size(), 1u);
  EXPECT_EQ(f.runs[0].last_args(), (std::vector<std::string>{"worktree", "remove", "--", "/srv/app-topic"}));
  // The refusal is answered with a new question rather than a failure notice, because force could
  // still succeed.
  f.runs[0].finish(git_failure("fatal: '/srv/app-topic' contains modified or untracked files, use --force to delete it\n"));
  ASSERT_TRUE(f.wait([&] { return f.sheet() != nullptr; }));
  EXPECT_EQ(f.sheet()->title(), frame::SharedString("Remove worktree app-topic with its changes?"));
  EXPECT_EQ(f.sheet()->buttons().back().label, frame::SharedString("Force remove"));
  f.answer({SheetEvent::Pressed, "confirm"});
  ASSERT_EQ(f.runs.size(), 2u);
  EXPECT_EQ(f.runs[1].last_args(),
            (std::vector<std::string>{"worktree", "remove", "--force", "--", "/srv/app-topic"}));
  // With force already used there is nothing stronger to offer, so the same kind of message now
  // ends in a failure.
  f.runs[1].finish(git_failure("fatal: '/srv/app-topic' contains modified or untracked files, use --force\n"));
  ASSERT_TRUE(f.wait([&] { return f.notice_text() == "Remove worktree app-topic failed"; })) << f.notice_text();
  EXPECT_FALSE(f.get().sheet().ask()) << "never a third confirmation";
  const auto& toasts = f.toaster.read(f.app()).toasts();
  ASSERT_FALSE(toasts.empty());
  ASSERT_TRUE(toasts.back().action);
  (*toasts.back().action->callback)(f.window->window(), f.app());
  f.settle();
  ASSERT_TRUE(f.sheet());
  EXPECT_EQ(f.sheet()->title(), frame::SharedString("Remove worktree app-topic failed"));
  EXPECT_EQ(f.sheet()->buttons()[0].label, frame::SharedString("Close"));
}

TEST(WorktreeActions, LockingRunsAtOnceAndACancelledRunOnlyClearsTheNotice) {
  Fixture f;
  f.run({WorktreeAction::Kind::Lock, std::nullopt, "/srv/app-topic"});
  // Locking deletes nothing and can be undone by unlocking, and it goes to the runner without a
  // sheet.
  EXPECT_FALSE(f.get().sheet().ask());
  ASSERT_EQ(f.runs.size(), 1u);
  EXPECT_EQ(f.runs[0].last_args(), (std::vector<std::string>{"worktree", "lock", "--", "/srv/app-topic"}));
  f.runs[0].finish();
  ASSERT_TRUE(f.wait([&] { return f.notice_text() == "Locked worktree app-topic"; }));
  f.run({WorktreeAction::Kind::Unlock, std::nullopt, "/srv/app-topic"});
  // A cancelled run ends with an error value too, but it must not be reported as a failure.
  f.runs[1].finish(OperationError::Cancelled{});
  f.settle();
  EXPECT_NE(f.notice_text(), "Unlock worktree app-topic failed");
}

}  // namespace
}  // namespace zorv_app::worktrees
