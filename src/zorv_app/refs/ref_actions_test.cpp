/*
 * Drives the branch, tag and stash actions over a real temporary repository in a headless window
 * and checks which operations they submit and how each outcome is worded. A test sends a request,
 * edits or answers the sheet it opens, ends the recorded operation with a chosen result and then
 * reads the sheet, the notice and its toast. Changes must settle before anything is read, and
 * outcomes are waited for, since they arrive through tasks. The last test swaps the recorded
 * operations for git itself, to show that real conflicts take the same path as the simulated ones.
 */
#include "zorv_app/refs/ref_actions.h"

#include <gtest/gtest.h>

#include <deque>

#include "frame/headless/headless.h"
#include "testing/actions_ground.h"
#include "zorv_app/actions/fake_run_testing.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_ui/components/toast.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::refs {
namespace {

using zorv_git::operation::OperationError;
using zorv_git::operation::OperationOutput;
using zorv_ui::components::notice::NoticeState;
using zorv_ui::components::toast::Toaster;

using actions::testing::FakeRun;

// The default exit code 1 stands for an ordinary refusal; the test of an existing branch name
// passes 128, which git uses for its "fatal:" errors.
OperationError git_failure(std::string stderr_text, int32_t code = 1) {
  return OperationError::Git{"git", std::move(stderr_text), nullptr, code};
}

// Worker threads that live as long as the process: a pool ended by a fixture lets its threads
// exit while the process itself ends, and their thread-local teardown then races with the
// library's own.
const zorv_git::RepoWorkers& process_workers() {
  // The pointer is initialised once, on first use, and never deleted, so no destructor joins the
  // two threads at exit. Every fixture shares this pool.
  static const auto* workers = new zorv_git::RepoWorkers(zorv_git::RepoWorkers::start(2));
  return *workers;
}

// A real repository (main, an unmerged topic and the tag v1) with its branch, tag and stash
// actions in a headless window. With `fake` every operation goes to `runs`, which the test
// finishes; without, to the repository's own runner.
struct Fixture : zorv_testing::ActionsGround {
  // Optional because these entities can only be built in the constructor body, after the
  // repository has been filled and opened.
  std::optional<frame::Entity<sidebar::RepoRefs>> refs;
  std::optional<frame::Entity<BranchActions>> branches;
  std::optional<frame::Entity<StashActions>> stashes;
  std::optional<frame::headless::TestWindow> window;
  // Grows over the life of the fixture, so a test with several cases compares it with the value
  // from before each case.
  int conflicts_shown = 0;
  std::vector<frame::Subscription> seen;

  explicit Fixture(bool fake = true, const std::function<void(zorv_testing::GitRepo&)>& prepare = {})
      : ActionsGround({"-b", "main"}, process_workers()) {
    repo.commit_file("a.txt", "one\n", "First");
    repo.git({"tag", "v1"});
    // The commit on topic is never merged, so git would refuse a plain delete of it from main. The
    // tag v1 was made earlier and stays on the first commit.
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.commit_file("b.txt", "topic\n", "Topic work");
    repo.git({"checkout", "-q", "main"});
    // Runs with main checked out and before the repository is opened, so a stash or commit it
    // makes is already there when the refs and the status are first read.
    if (prepare) prepare(repo);
    open_repository();
    frame::App& app = kit.app();
    refs = sidebar::RepoRefs::create(*open_repo, app);
    Submit submit;
    if (fake) submit = fake_submit();
    branches = BranchActions::create(app, *open_repo, *refs, *notice, submit);
    stashes = app.new_entity<StashActions>([&](StashActions::Cx& cx) {
      return StashActions(*open_repo, *refs, *notice, cx, submit);
    });
    seen.push_back(app.subscribe<ShowConflicts>(
        *stashes, [this](const frame::Entity<StashActions>&, const ShowConflicts&, frame::App&) { ++conflicts_shown; }));
    // The three entities are drawn as siblings in one window, because each renders its own sheet;
    // the tag actions belong to the branch actions and are fetched from there.
    window.emplace(kit.t.open_view({900, 600}, [this, tags = branch().tags()](frame::Window&, frame::App&) {
      return frame::div().size_full().child(*branches).child(tags).child(*stashes);
    }));
    // Tests rely on loaded refs, for instance to find that v1 is taken or to read the first stash
    // entry. An EXPECT is used because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(wait([&] { return refs->read(app).loaded() && open_repo->read(app).status(); }));
  }
  const BranchActions& branch() { return branches->read(app()); }
  const TagActions& tag() { return branch().tags().read(app()); }
  void run(BranchRequest request) {
    branches->update(app(), [&](BranchActions& b, BranchActions::Cx& cx) { b.run(std::move(request), cx); });
    settle();
  }
  void run(TagRequest request) {
    branch().tags().update(app(), [&](TagActions& t, TagActions::Cx& cx) { t.run(std::move(request), cx); });
    settle();
  }
  void run(StashRequest request) {
    stashes->update(app(), [&](StashActions& s, StashActions::Cx& cx) { s.run(std::move(request), cx); });
    settle();
  }
  // Hands the event straight to the branch actions' answer, without going through the drawn
  // button. A press therefore arrives even when the button is disabled, which lets a test check
  // that answer itself refuses it.
  void press(const char* id) {
    branches->update(app(), [&](BranchActions& b, BranchActions::Cx& cx) {
      b.answer(SheetEvent{SheetEvent::Pressed, frame::SharedString(std::string_view(id))}, cx);
    });
    settle();
  }
  // Runs the tasks that are ready and draws once. Results that come from worker threads may still
  // be outstanding afterwards; use wait for those.
  void settle() {
    kit.t.run_until_parked();
    window->draw();
  }
  bool wait(const std::function<bool()>& done) { return wait_drawing(*window, done, std::chrono::seconds(30)); }
  // Null when no sheet is open. The pointer leads into the entity's current state, so fetch it
  // again after each step instead of keeping it across one.
  template <class R>
  const Sheet* sheet_of(const actions::AskSheet<R>& ask) {
    return ask.ask() ? &ask.ask()->sheet.read(app()) : nullptr;
  }
  const Sheet* sheet() { return sheet_of(branch().ask()); }
  void type(const frame::Entity<TextField>& field, const std::string& text) {
    field.update(app(), [&](TextField& f, TextField::Cx& fcx) { f.set_text(text, fcx); });
    settle();
  }
  // An empty string means that the notice has no state, which is how a cleared notice is
  // recognised.
  std::string notice_text() {
    const auto& state = notice->read(app()).state();
    return state ? state->text.str() : std::string();
  }
  bool failed() {
    const auto& state = notice->read(app()).state();
    return state && state->kind == NoticeState::Failed;
  }
  // The action of the notice's toast ("Details").
  const zorv_ui::components::toast::ToastAction* toast_action() {
    // Each lookup may come back empty: the notice may have no toast, the toaster may no longer
    // hold it, or the toast may carry no action. All three give null.
    const auto id = notice->read(app()).toast();
    const auto* toast = id ? toaster.read(app()).find_toast(*id) : nullptr;
    return toast && toast->action ? &*toast->action : nullptr;
  }
  bool has_details() { return toast_action() != nullptr; }
};

// An unknown id is reported as a failure as well as returning false; otherwise a misspelt id would
// satisfy a check that the button is off.
bool enabled(const Sheet& sheet, std::string_view id) {
  for (const auto& b : sheet.buttons())
    if (b.id == id) return b.enabled;
  ADD_FAILURE() << "no button " << id;
  return false;
}

std::optional<std::string> error_of(const Sheet& sheet) {
  if (!sheet.error()) return std::nullopt;
  return sheet.error()->str();
}

// The error and the button state are checked separately because they don't always go together: an
// empty name, or a rename to the name the branch already has, shows no error yet keeps the button
// off.
TEST(RefSheets, NamesGitWouldRefuseAreReportedAndKeepTheButtonsOff) {
  Fixture f;
  struct Case {
    const char* sheet;  // "create", "rename" (of topic) or "tag"
    const char* typed;
    std::optional<std::string> error;
    bool on;
  } cases[] = {
      {"create", "", std::nullopt, false},
      {"create", "feature/login", std::nullopt, true},
      {"create", "-bad", "'-bad' is not a valid branch name", false},
      {"create", "two words", "'two words' is not a valid branch name", false},
      {"create", "a..b", "'a..b' is not a valid branch name", false},
      {"create", "ends.lock", "'ends.lock' is not a valid branch name", false},
      {"rename", "topic", std::nullopt, false},  // the name it has
      {"rename", "topic2", std::nullopt, true},
      {"rename", "bad~name", "'bad~name' is not a valid branch name", false},
      {"tag", "", std::nullopt, false},
      {"tag", "v2", std::nullopt, true},
      {"tag", "v1", "tag 'v1' already exists", false},
      {"tag", "v1^", "'v1^' is not a valid tag name", false},
  };
  // All rows share one fixture, and each opens its sheet without closing the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sheet) + " " + c.typed);
    const std::string kind = c.sheet;
    const Sheet* sheet = nullptr;
    if (kind == "tag") {
      f.run(TagRequest(tag::Create{StartPoint{}}));
      ASSERT_TRUE(f.tag().ask().ask());
      f.type(std::get<TagAsk::Create>(f.tag().ask().ask()->request.kind).name, c.typed);
      sheet = f.sheet_of(f.tag().ask());
      EXPECT_EQ(enabled(*sheet, "create"), c.on);
    } else if (kind == "create") {
      f.run(BranchRequest(branch::Create{StartPoint{}}));
      ASSERT_TRUE(f.sheet());
      f.type(std::get<BranchAsk::Create>(f.branch().ask().ask()->request.kind).field, c.typed);
      sheet = f.sheet();
      EXPECT_EQ(enabled(*sheet, "create"), c.on);
      // The create sheet offers two ways to submit, and both must follow the validity of the name.
      EXPECT_EQ(enabled(*sheet, "checkout"), c.on);
    } else {
      f.run(BranchRequest(branch::Rename{"topic"}));
      ASSERT_TRUE(f.sheet());
      f.type(std::get<BranchAsk::Rename>(f.branch().ask().ask()->request.kind).field, c.typed);
      sheet = f.sheet();
      EXPECT_EQ(enabled(*sheet, "rename"), c.on);
    }
    EXPECT_EQ(error_of(*sheet), c.error);
  }
  EXPECT_TRUE(f.runs.empty()) << "typing submits nothing";
}

TEST(RefSheets, AFailureReachesItsOwnSheetOnlyAndNeverANewerOne) {
  struct Case {
    bool newer_sheet;  // another sheet opened while the create ran
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newer_sheet ? "a newer sheet" : "its own sheet");
    Fixture f;
    f.run(BranchRequest(branch::Create{StartPoint{}}));
    // The branch topic already exists, yet the sheet lets the name through: the branch check looks
    // at the name alone, so the clash comes back from git. A tag name is checked against the known
    // refs before anything is submitted.
    f.type(std::get<BranchAsk::Create>(f.branch().ask().ask()->request.kind).field, "topic");
    f.press("checkout");
    ASSERT_EQ(f.runs.size(), 1u);
    EXPECT_EQ(f.runs[0].request.label, "Create and checkout branch topic");
    EXPECT_FALSE(enabled(*f.sheet(), "checkout")) << "busy while it runs";
    f.press("checkout");
    EXPECT_EQ(f.runs.size(), 1u) << "a second press while busy submits nothing";
    // The rename sheet replaces the create sheet while the first operation is still running, so
    // the failure finds a sheet that did not submit it.
    if (c.newer_sheet) f.run(BranchRequest(branch::Rename{"main"}));

    f.runs[0].finish(git_failure("fatal: a branch named 'topic' already exists\n", 128));
    // The condition follows the place where the failure should appear: the notice when a newer
    // sheet is open, otherwise the error line of the sheet that submitted it.
    ASSERT_TRUE(f.wait([&] { return c.newer_sheet ? f.failed() : f.sheet() && f.sheet()->error().has_value(); }));
    ASSERT_TRUE(f.sheet());
    if (c.newer_sheet) {
      EXPECT_EQ(f.sheet()->title(), frame::SharedString("Rename branch main"));
      EXPECT_FALSE(f.sheet()->error());
      EXPECT_FALSE(f.branch().ask().ask()->busy);
      EXPECT_EQ(f.notice_text(), "Create and checkout branch topic failed");
      EXPECT_TRUE(f.has_details());
    } else {
      EXPECT_EQ(error_of(*f.sheet()), "fatal: a branch named 'topic' already exists");
      EXPECT_TRUE(enabled(*f.sheet(), "checkout")) << "it can be pressed again";
      EXPECT_FALSE(f.failed()) << "no toast for a failure shown in the sheet";
    }
  }
}

TEST(RefSheets, AnUnmergedBranchIsOfferedForceDeleteAndOtherFailuresGetDetails) {
  Fixture f;
  f.run(BranchRequest(branch::Delete{"topic"}));
  EXPECT_FALSE(f.sheet()) << "a plain delete asks nothing";
  ASSERT_EQ(f.runs.size(), 1u);
  // With -d git refuses an unmerged branch, and "--" ends the options so that the name cannot be
  // read as one.
  EXPECT_EQ(f.runs[0].last_args(), (std::vector<std::string>{"branch", "-d", "--", "topic"}));
  // This failure and the "not found" one further down both have exit code 1, so the text is what
  // leads one to a force-delete sheet and the other to a toast.
  f.runs[0].finish(git_failure(
      "error: The branch 'topic' is not fully merged.\nIf you are sure you want to delete it, run 'git branch -D topic'.\n"));
  ASSERT_TRUE(f.wait([&] { return f.sheet() != nullptr; }));
  EXPECT_EQ(f.sheet()->title(), frame::SharedString("Delete branch topic?"));
  EXPECT_EQ(f.sheet()->buttons().back().label, frame::SharedString("Force delete"));
  // The line break inside git's message is kept; only the one at the end is dropped.
  EXPECT_EQ(error_of(*f.sheet()),
            "error: The branch 'topic' is not fully merged.\n"
            "If you are sure you want to delete it, run 'git branch -D topic'.");
  EXPECT_FALSE(f.failed());
  f.press("confirm");
  EXPECT_FALSE(f.sheet());
  ASSERT_EQ(f.runs.size(), 2u);
  EXPECT_EQ(f.runs[1].last_args(), (std::vector<std::string>{"branch", "-D", "--", "topic"}));
  f.runs[1].finish();
  ASSERT_TRUE(f.wait([&] { return f.notice_text() == "Deleted branch topic"; })) << f.notice_text();

  // A force delete that fails, and a plain delete that fails otherwise: a toast with Details.
  f.run(BranchRequest(branch::Delete{"gone"}));
  f.runs[2].finish(git_failure("error: branch 'gone' not found.\n"));
  ASSERT_TRUE(f.wait([&] { return f.failed(); }));
  EXPECT_FALSE(f.sheet());
  EXPECT_EQ(f.notice_text(), "Delete branch gone failed");
  // Asserted because the next statement dereferences the toast's action.
  ASSERT_TRUE(f.has_details());
  (*f.toast_action()->callback)(f.window->window(), f.app());
  f.settle();
  ASSERT_TRUE(f.sheet());
  EXPECT_EQ(f.sheet()->title(), frame::SharedString("Delete branch gone failed"));
  EXPECT_EQ(error_of(*f.sheet()), "error: branch 'gone' not found.");
}

TEST(StashActions, EachOutcomeIsWordedAsItsClass) {
  auto done = [](std::string out) {
    OperationOutput o;
    o.stdout_text = std::move(out);
    return o;
  };
  // A successful run can still be worded from its output, as with "No local changes to save". A
  // failed pop counts as a conflict when its stderr is empty or names one, and then offers no
  // Details; the overwrite refusal is a plain failure. Cancelling clears the notice.
  struct Case {
    std::optional<OperationError> error;
    OperationOutput output;
    const char* notice;  // "" when cleared
    bool failed, details, conflicts;
  } cases[] = {
      {std::nullopt, done(""), "Popped the stash", false, false, false},
      {std::nullopt, done("No local changes to save\n"), "No local changes to stash", false, false, false},
      {git_failure(""), {}, "Pop stash stopped on conflicts: the stash entry is kept", true, false, true},
      {git_failure("CONFLICT (content): Merge conflict in a.txt\nThe stash entry is kept in case you need it again.\n"),
       {}, "Pop stash stopped on conflicts: the stash entry is kept", true, false, true},
      {git_failure("error: Your local changes to the following files would be overwritten by merge:\n\ta.txt\n"),
       {}, "Pop stash failed", true, true, false},
      {OperationError::Cancelled{}, {}, "", false, false, false},
  };
  Fixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    const int conflicts_before = f.conflicts_shown;
    // No git runs here, so a default id is enough.
    f.run(StashRequest(stash::Pop{zorv_git::Oid{}}));
    ASSERT_FALSE(f.runs.empty());
    // Finished runs stay in the list, so the last one belongs to this row.
    FakeRun& run = f.runs.back();
    EXPECT_EQ(run.request.label, "Pop stash");
    run.finish(c.error, c.output);
    // Waits for the operation to end rather than for the text, since two neighbouring rows expect
    // the same words and the last expects none.
    ASSERT_TRUE(f.wait([&] { return !f.notice->read(f.app()).is_running(); }));
    EXPECT_EQ(f.notice_text(), c.notice);
    EXPECT_EQ(f.failed(), c.failed);
    EXPECT_EQ(f.has_details(), c.details);
    EXPECT_EQ(f.conflicts_shown - conflicts_before, c.conflicts ? 1 : 0);
  }
}

// With git itself: a pop whose change conflicts with a later commit stops, and the entry stays.
TEST(StashActionsGit, AConflictingPopKeepsTheEntryAndSaysSo) {
  // Both sides change the only line of a.txt from "one": the stash to "stashed", the later commit
  // to "committed". The pop's three-way merge therefore has to stop.
  Fixture f(false, [](zorv_testing::GitRepo& repo) {
    repo.write("a.txt", "stashed\n");
    repo.git({"stash", "push", "-m", "parked"});
    repo.commit_file("a.txt", "committed\n", "Change a");
  });
  // Copied before the pop, so that it can be compared with the list read afterwards.
  const zorv_git::Oid entry = f.refs->read(f.app()).snapshot().stashes.at(0).id;
  f.run(StashRequest(stash::Pop{entry}));
  ASSERT_TRUE(f.wait([&] { return f.failed(); })) << f.notice_text();
  EXPECT_EQ(f.notice_text(), "Pop stash stopped on conflicts: the stash entry is kept");
  EXPECT_FALSE(f.has_details());
  EXPECT_EQ(f.conflicts_shown, 1);
  EXPECT_EQ(f.repo.out({"stash", "list", "--format=%s"}), "On main: parked");
  // The U filter lists unmerged paths, which shows that the conflict is really in the working
  // tree.
  EXPECT_EQ(f.repo.out({"diff", "--name-only", "--diff-filter=U"}), "a.txt");
  ASSERT_TRUE(f.wait([&] {
    const auto& stashes = f.refs->read(f.app()).snapshot().stashes;
    return stashes.size() == 1 && stashes[0].id == entry;
  })) << "the sidebar's refs still list the entry";
}

}  // namespace
}  // namespace zorv_app::refs
