/*
 * Exercises a commit box drawn in a headless window on a temporary Git repository. In the tests
 * built on the fixture, a commit passes the identity guard, whose answers come from an in-memory
 * store, and then lands in a list of fake runs. The test plays the runner: it publishes progress,
 * prints output and finishes the run, then waits for the box to follow, since those reports reach
 * the box asynchronously. Typing, answers and direct calls go through an entity update, while what
 * is on screen is read back as glyphs. The closing test instead continues a real merge through the
 * integrate actions and checks the history that Git wrote.
 */
#include "zorv_app/commit_box/commit_box.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "frame/headless/headless.h"
#include "testing/actions_ground.h"
#include "testing/process.h"
#include "zorv_app/actions/fake_run_testing.h"
#include "zorv_app/changes/staging_actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/commit_box/output_view.h"
#include "zorv_app/commit_box/terminal_output.h"
#include "zorv_app/integrate/integrate_actions.h"
#include "zorv_app/layout/layout.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/components/sheet.h"
#include "zorv_ui/components/toast.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::commit_box {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zorv_git::operation::OperationError;
using zorv_git::operation::OperationOutcome;
using zorv_git::operation::OperationOutput;
using zorv_git::operation::OperationProgress;
using zorv_store::gitconfig::IdentityDiff;
using zorv_store::gitconfig::IdentityKey;
using zorv_ui::components::notice::Notice;
using zorv_ui::components::sheet::SheetEvent;
using zorv_ui::components::toast::Toast;
using zorv_ui::components::toast::Toaster;
using zorv_ui::components::toast::ToastKind;
using zorv_ui::components::testing::glyphs_in;

using actions::testing::FakeRun;

// What the identity guard's store answers, and what it was asked.
struct FakeStore {
  // Held by both store requests while they touch the other members, because they run on the
  // repository's workers and not on the test's thread.
  std::mutex lock;
  // Tests that want a question or an error replace this before they call commit, so that the
  // worker finds the new answer in place.
  std::expected<IdentityCheck, StoreError> check = IdentityCheck{};
  // A default-constructed expected<void> holds success, so writing the identity works unless a
  // test stores an error here.
  std::expected<void, StoreError> apply;
  int checks = 0;
  // One pair of profile id and repository path for each write, in the order of the calls, recorded
  // even when the answer is an error.
  std::vector<std::pair<std::string, std::filesystem::path>> applied;
};

// Builds the failure a refused commit ends with. The tests vary the stderr text, which is what the
// box compares with its live output and may show in its place.
OperationError git_failure(std::string stderr_text) {
  return OperationError::Git{"git commit -F -", std::move(stderr_text), nullptr, 1};
}

// A repository with one staged change, its commit box in a headless window with the
// program's key bindings, a fake runner and, when asked, an owning profile with a fake store.
struct BoxFixture : zorv_testing::ActionsGround {
  // Shared with the guard's callbacks, which copy the pointer, so a request still on a worker
  // keeps the store alive after the fixture is gone.
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  // The box and its window are optional because they can be made only in the constructor's body,
  // after the repository is prepared and opened.
  std::optional<frame::Entity<CommitBox>> box;
  std::optional<frame::headless::TestWindow> window;
  int shown_changes = 0;
  // Declared last and so destroyed first: its callback writes to shown_changes through this, which
  // is also why a fixture must stay where it was built.
  frame::Subscription shown;

  // Order matters here: the change is staged before the repository is opened, and the constructor
  // ends by waiting until the status counts one staged file. A test can therefore call commit at
  // once, without being refused for want of staged changes.
  explicit BoxFixture(bool owned = false) {
    // The message has a summary and a body so that amending can fill both fields: "Fix the parser"
    // and "It read past the end."
    repo.commit_file("a.txt", "a\n", "Fix the parser\n\nIt read past the end.\n");
    repo.write("a.txt", "b\n");
    repo.git({"add", "a.txt"});
    open_repository();
    frame::App& app = kit.app();
    OwnerLookup owner;
    if (owned) {
      // Copies the shared pointer under the same name instead of capturing this. The two callbacks
      // below copy it again, as they may outlive the lookup that made them.
      owner = [store = store](const std::filesystem::path&, frame::App&) -> std::optional<IdentityOwner> {
        // Each lookup builds a new profile with the same values. Its id, "work", is what the store
        // receives when the user chooses the profile's identity.
        auto profile = std::make_shared<zorv_store::profile::Profile>();
        profile->id = "work";
        profile->name = "Work";
        profile->identity.name = "Ada";
        profile->identity.email = "ada@work.example";
        return IdentityOwner{profile,
                             [store](const std::filesystem::path&) {
                               std::lock_guard guard(store->lock);
                               ++store->checks;
                               return store->check;
                             },
                             [store](const std::string& id, const std::filesystem::path& path) {
                               std::lock_guard guard(store->lock);
                               store->applied.emplace_back(id, path);
                               return store->apply;
                             }};
      };
    }
    // The fake submit function takes the place of the repository's own runner: a commit shows up
    // in runs and stays unfinished until the test ends it.
    box = CommitBox::create(app, *open_repo, std::nullopt, std::move(owner), *notice, fake_submit());
    shown = app.subscribe<ShowWorkingChanges>(
        *box, [this](const frame::Entity<CommitBox>&, const ShowWorkingChanges&, frame::App&) { ++shown_changes; });
    window.emplace(kit.t.open_view({420, 400}, [this](frame::Window&, frame::App&) {
      return frame::div().size_full().flex().flex_col().justify_end().child(*box);
    }));
    // An EXPECT, because the fatal assertions of GoogleTest return from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(wait([&] { return status().loaded && status().staged == 1; }));
  }
  const zorv_git::status::WorkingStatus& status() { return *open_repo->read(app()).status(); }
  const CommitBox& get() { return box->read(app()); }
  // Runs fn inside an update of the box, which supplies the context that its methods need.
  template <class F>
  void act(F fn) {
    box->update(app(), [&](CommitBox& b, CommitBox::Cx& cx) { fn(b, cx); });
  }
  // Replaces the text of both fields directly, without key events or the paste path. Leaving out
  // the description empties that field, so type("Fix") also discards an earlier body.
  void type(std::string summary, std::string description = {}) {
    act([&](CommitBox& b, CommitBox::Cx& cx) {
      b.summary().update(cx, [&](auto& f, auto& fcx) { f.set_text(summary, fcx); });
      b.description().update(cx, [&](auto& f, auto& fcx) { f.set_text(description, fcx); });
    });
  }
  void commit() {
    act([&](CommitBox& b, CommitBox::Cx& cx) { b.commit(window->window(), cx); });
  }
  void answer(SheetEvent event) {
    act([&](CommitBox& b, CommitBox::Cx& cx) { b.answer_identity(event, cx); });
  }
  bool wait(const std::function<bool()>& done) { return wait_drawing(*window, done); }
  // The newest toast, or null when there is none. The pointer leads into the toaster's own list,
  // so fetch it again after anything that may change the toasts.
  const Toast* toast() {
    const auto& all = toaster.read(app()).toasts();
    return all.empty() ? nullptr : &all.back();
  }
  std::string text_of(const frame::ElementId& id) { return text_of(*window, id); }
  // Reads the glyphs inside an element's bounds and keeps ASCII without spaces, so "Commit failed"
  // comes back as "Commitfailed" and an accented letter or a symbol disappears. An element that
  // was not drawn gives an empty string, the same as one without text.
  std::string text_of(const frame::headless::TestWindow& in, const frame::ElementId& id) {
    auto bounds = in.bounds_of(id);
    if (!bounds) return {};
    std::string out;
    for (char32_t c : glyphs_in(in.scene(), *bounds))
      if (c < 0x80 && c != U' ') out.push_back(static_cast<char>(c));
    return out;
  }
};

// Follows one request through its stages. Busy has to hold without a gap from the request to the
// outcome, since it is what refuses a second commit while the guard is asking or its question is
// open.
TEST(CommitBox, ACommitStaysBusyThroughTheGuardItsSheetAndTheRunUntilItsOutcome) {
  BoxFixture f(true);
  f.store->check = IdentityCheck{{IdentityKey::UserEmail, "ada@work.example", "ada@home.example"}};
  // The padding shows what is trimmed: the summary loses the spaces on both sides, while the
  // description keeps the indentation of its first line and loses the spaces and blank lines at
  // its end.
  f.type("  Cap the backoff  ", "  indented\n\nbody \n\n");
  f.commit();
  EXPECT_TRUE(f.get().busy());
  ASSERT_TRUE(f.wait([&] { return f.get().identity_sheet().ask().has_value(); }));
  EXPECT_TRUE(f.get().busy()) << "the guard's sheet is open";
  EXPECT_TRUE(f.runs.empty());
  const auto& sheet = f.get().identity_sheet().ask()->sheet.read(f.app());
  EXPECT_EQ(sheet.title(), frame::SharedString("Commit as Ada <ada@home.example>?"));
  ASSERT_EQ(sheet.buttons().size(), 3u);
  EXPECT_EQ(sheet.buttons()[1].label, frame::SharedString("Commit as Ada <ada@home.example>"));
  f.commit();
  EXPECT_EQ(f.store->checks, 1) << "a second request while busy is refused";

  // Going on with the repository's identity submits within the answer itself, so the run can be
  // asserted without waiting.
  f.answer({SheetEvent::Pressed, "as-it-is"});
  EXPECT_FALSE(f.get().identity_sheet().ask());
  ASSERT_EQ(f.runs.size(), 1u);
  EXPECT_TRUE(f.get().busy());
  // With "-F -" Git reads the message from standard input, so the text is checked in stdin_bytes
  // and not among the arguments.
  EXPECT_EQ(f.runs[0].request.steps[0].args, (std::vector<std::string>{"commit", "-F", "-"}));
  EXPECT_EQ(f.runs[0].request.steps[0].stdin_bytes, "Cap the backoff\n\n  indented\n\nbody\n");
  ASSERT_TRUE(f.toast());
  EXPECT_EQ(f.toast()->text, "Committing…");

  // Progress is followed by a task of its own, so the toast changes some time after the publish
  // and has to be waited for. The same toast goes back to "Committing…" once the lock is free.
  f.runs[0].progress->publish(OperationProgress::of(OperationProgress::Kind::WaitingForLock));
  ASSERT_TRUE(f.wait([&] { return f.toast()->text == "Waiting for another Git process…"; }));
  f.runs[0].progress->publish(OperationProgress::of(OperationProgress::Kind::Running));
  ASSERT_TRUE(f.wait([&] { return f.toast()->text == "Committing…"; }));

  // That something does not appear cannot be waited for, so the pending tasks are run until none
  // is left before the output is checked.
  f.runs[0].print("  \n");
  f.kit.t.run_until_parked();
  EXPECT_FALSE(f.get().last_output()) << "blank output is not kept";
  // The earlier blank print was held back, not lost: once visible text follows, the record starts
  // with it and drops the newlines at its end, giving "  \nhook: ok".
  f.runs[0].print("hook: ok\n\n");
  ASSERT_TRUE(f.wait([&] { return f.get().last_output().has_value(); }));
  EXPECT_EQ(*f.get().last_output()->text, "  \nhook: ok");
  EXPECT_TRUE(f.get().busy());

  // Finishing without an error means success, which empties the fields, turns the progress into a
  // success toast and emits ShowWorkingChanges once.
  f.runs[0].finish();
  ASSERT_TRUE(f.wait([&] { return !f.get().busy(); }));
  EXPECT_EQ(f.toast()->text, "Committed: Cap the backoff");
  EXPECT_EQ(f.toast()->kind, ToastKind::Success);
  ASSERT_TRUE(f.toast()->action) << "the commit printed something: its output stays reachable";
  EXPECT_EQ(f.toast()->action->label, frame::SharedString("Show output"));
  EXPECT_EQ(f.get().message_texts(f.app()), (MessageTexts{"", ""}));
  EXPECT_EQ(f.shown_changes, 1);
  EXPECT_TRUE(f.get().last_output());
}

// The three blocks use separate fixtures, since each needs its own guard: no owner, a store that
// fails, and a question that is dismissed.
TEST(CommitBox, TheGuardCommitsAtOnceWithoutAnOwnerOrOnAStoreErrorAndCancelAllowsANewRequest) {
  {
    BoxFixture f(false);
    f.type("Fix");
    f.commit();
    ASSERT_EQ(f.runs.size(), 1u) << "no owning profile: no guard";
    f.runs[0].finish();
    ASSERT_TRUE(f.wait([&] { return !f.get().busy(); }));
    EXPECT_FALSE(f.toast()->action) << "a commit that printed nothing loses its Show output";
  }
  {
    BoxFixture f(true);
    // An error from the check must not block the user: the commit goes to the runner with no
    // question asked.
    f.store->check = std::unexpected(StoreError(StoreError::HomeMissing{}));
    f.type("Fix");
    f.commit();
    ASSERT_TRUE(f.wait([&] { return f.runs.size() == 1; })) << "the guard fails open";
    EXPECT_FALSE(f.get().identity_sheet().ask());
  }
  {
    BoxFixture f(true);
    // The empty third value means that the repository has no user name of its own to compare with
    // the profile's.
    f.store->check = IdentityCheck{{IdentityKey::UserName, "Ada", std::nullopt}};
    f.type("Fix");
    f.commit();
    ASSERT_TRUE(f.wait([&] { return f.get().identity_sheet().ask().has_value(); }));
    // Dismissing has to release busy as well as close the question, or the next commit would be
    // refused.
    f.answer({SheetEvent::Dismissed, {}});
    EXPECT_FALSE(f.get().busy());
    EXPECT_TRUE(f.runs.empty());
    EXPECT_EQ(f.get().message_texts(f.app()).summary, "Fix") << "cancelling keeps the message";
    EXPECT_TRUE(f.get().can_commit(f.app()));
  }
}

// Both rounds choose the profile's identity. The write runs on a worker, so the box stays busy in
// between, and the commit is submitted after a successful write but not after a failed one.
TEST(CommitBox, UsingTheProfilesIdentityWritesItThenCommitsOrShowsWhyNot) {
  for (bool fails : {false, true}) {
    BoxFixture f(true);
    f.store->check = IdentityCheck{{IdentityKey::UserName, "Ada", std::nullopt}};
    if (fails) f.store->apply = std::unexpected(StoreError(StoreError::HomeMissing{}));
    f.type("Fix");
    f.commit();
    ASSERT_TRUE(f.wait([&] { return f.get().identity_sheet().ask().has_value(); }));
    f.answer({SheetEvent::Pressed, "use-profile"});
    EXPECT_TRUE(f.get().busy()) << "busy while the identity is written";
    if (!fails) {
      ASSERT_TRUE(f.wait([&] { return f.runs.size() == 1; }));
      ASSERT_EQ(f.store->applied.size(), 1u);
      EXPECT_EQ(f.store->applied[0], std::make_pair(std::string("work"), f.repo.path()));
      continue;
    }
    ASSERT_TRUE(f.wait([&] { return !f.get().busy(); }));
    EXPECT_TRUE(f.runs.empty());
    // A failed write is reported like a failed commit: the store's message becomes the output,
    // with the failure strip and its toast, although Git was not run.
    ASSERT_TRUE(f.get().last_output());
    EXPECT_EQ(*f.get().last_output()->text, StoreError(StoreError::HomeMissing{}).message());
    EXPECT_TRUE(f.get().failure_visible());
    EXPECT_EQ(f.toast()->text, "Commit failed");
  }
  BoxFixture f(true);
  f.type("Fix");
  // Passes no result at all, as distinct from a store error. There is no message to show then, so
  // the box supplies a fixed sentence.
  f.act([](CommitBox& b, CommitBox::Cx& cx) { b.finish_identity_write(std::nullopt, cx); });
  EXPECT_EQ(*f.get().last_output()->text, "The identity was not written.");
}

// On failure the box has two accounts, the live output and the error's stderr. The live one is
// kept when both say the same, because it still has its colours; otherwise stderr replaces it.
TEST(CommitBox, AFailureKeepsTheLiveOutputOnlyWhenItSaysTheSameAndACancelShowsNothing) {
  struct Case {
    std::string live;
    std::optional<OperationError> error;
    std::optional<std::string> kept;  // none: no failure
  };
  // Case one has equal words once colours and the final newline are set aside, so the live text
  // stays, with its escape rewritten from "[31m" to "[0;31m" and the closing reset dropped. Case
  // two differs, so stderr is shown with its tab as four spaces. Case three is a cancel and leaves
  // no failure.
  const std::vector<Case> cases{
      {"\x1b[31merror: hook refused\x1b[m", git_failure("error: hook refused\n"), "\x1b[0;31merror: hook refused"},
      {"running checks", git_failure("error: hook refused\tbadly"), "error: hook refused    badly"},
      {"", OperationError(OperationError::Cancelled{}), std::nullopt},
  };
  for (const Case& c : cases) {
    BoxFixture f;
    f.type("Fix");
    f.commit();
    ASSERT_EQ(f.runs.size(), 1u);
    if (!c.live.empty()) {
      f.runs[0].print(c.live);
      ASSERT_TRUE(f.wait([&] { return f.get().last_output().has_value(); }));
    }
    f.runs[0].finish(c.error);
    ASSERT_TRUE(f.wait([&] { return !f.get().busy(); }));
    if (!c.kept) {
      EXPECT_FALSE(f.get().failure_visible());
      EXPECT_TRUE(f.toaster.read(f.app()).toasts().empty()) << "a cancel only clears the progress";
      continue;
    }
    EXPECT_EQ(*f.get().last_output()->text, *c.kept) << c.live;
    EXPECT_TRUE(f.get().last_output()->failed);
    EXPECT_EQ(f.get().message_texts(f.app()).summary, "Fix") << "the message stays for a retry";
    EXPECT_EQ(f.toast()->text, "Commit failed");
    EXPECT_TRUE(f.toast()->action) << "Show output stays on the failure";
    f.window->draw();
    // The strip reads as its title, the error and its two buttons, run together because text_of
    // drops spaces. The second case ends its error with "badly", after the four spaces that stood
    // for the tab.
    EXPECT_EQ(f.text_of("commit-failure"), "Commitfailederror:hookrefused" + std::string(c.live == "running checks" ? "badly" : "") + "ShowoutputHide");
    f.window->click(f.window->bounds_of("hide-failure")->center());
    EXPECT_FALSE(f.get().failure_visible());
  }
}

// The limit has to hold on both paths into the record: the live output and the stderr that
// replaces it on failure.
TEST(CommitBox, AHookPrintingThousandsOfLinesLeavesOnlyTheLastThousandLiveAndOnFailure) {
  for (bool fails : {false, true}) {
    BoxFixture f;
    f.type("Fix");
    f.commit();
    std::string printed;
    for (int i = 1; i <= 1500; ++i) printed += "\x1b[2mcheck\x1b[m " + std::to_string(i) + "\n";
    for (size_t at = 0; at < printed.size(); at += 7001) f.runs[0].print(printed.substr(at, 7001));
    // Compares the parsed text, so neither the colours nor the final newline matters, and gives an
    // empty string while nothing is recorded.
    auto last_line = [&] {
      if (!f.get().last_output()) return std::string();
      std::vector<OutputLine> lines = terminal_output::parse(*f.get().last_output()->text);
      return lines.empty() ? std::string() : lines.back().text;
    };
    ASSERT_TRUE(f.wait([&] { return last_line() == "check 1500"; }));
    f.runs[0].finish(fails ? std::optional<OperationError>(git_failure(printed + "error: refused\n")) : std::nullopt);
    ASSERT_TRUE(f.wait([&] { return !f.get().busy(); }));
    const std::vector<OutputLine> kept = terminal_output::parse(*f.get().last_output()->text);
    ASSERT_EQ(kept.size(), CommitBox::kOutputLines);
    EXPECT_EQ(kept.front().text, fails ? "check 502" : "check 501");
    EXPECT_EQ(kept.back().text, fails ? "error: refused" : "check 1500");
    EXPECT_EQ(f.get().last_output()->failed, fails);
  }
}

TEST(CommitBox, TheRunningCommitsButtonCancelsItAndThePasteIntoTheFieldsDropsControls) {
  BoxFixture f;
  // The null is appended as a char because a string literal would end at it. Escape, bell and null
  // are dropped while the printable rest of a sequence, such as "]0;pwned", stays. A tab becomes a
  // space in the one-line summary but survives in the description, where "\r\n" turns into "\n".
  const std::string pasted[] = {std::string("Fix\x1b]0;pwned\x07 the\tparser") + '\0' + "!", "Body\x1b[31m\r\n\tline"};
  for (int field : {0, 1}) {
    // Goes through the clipboard because the filtering under test belongs to the field's paste.
    f.app().write_to_clipboard(frame::ClipboardItem::plain(pasted[field]));
    f.act([&](CommitBox& b, CommitBox::Cx& cx) {
      (field == 0 ? b.summary() : b.description()).update(cx, [](auto& t, auto& tcx) { t.paste(tcx); });
    });
  }
  EXPECT_EQ(f.get().message_texts(f.app()), (MessageTexts{"Fix]0;pwned the parser!", "Body[31m\n\tline"}));
  f.commit();
  ASSERT_EQ(f.runs.size(), 1u);
  EXPECT_EQ(f.runs[0].request.steps[0].stdin_bytes, "Fix]0;pwned the parser!\n\nBody[31m\n\tline\n");
  f.window->draw();
  EXPECT_TRUE(f.get().commit_running());
  EXPECT_TRUE(f.text_of("commit").starts_with("Cancel")) << f.text_of("commit");
  f.window->click(f.window->bounds_of("commit")->center());
  // The click just signals the runner. The box stays busy until the run reports its end, so the
  // test still has to finish it as cancelled.
  EXPECT_TRUE(f.runs[0].cancelled()) << "the button cancels the running commit";
  f.runs[0].finish(OperationError(OperationError::Cancelled{}));
  ASSERT_TRUE(f.wait([&] { return !f.get().busy(); }));
  EXPECT_FALSE(f.get().commit_running());
  f.window->draw();
  EXPECT_TRUE(f.text_of("commit").starts_with("Commit")) << f.text_of("commit");
  EXPECT_EQ(f.get().message_texts(f.app()).summary, "Fix]0;pwned the parser!") << "the message stays";
  EXPECT_TRUE(f.toaster.read(f.app()).toasts().empty());
}

// Turning amend on sets the current draft aside, and turning it off brings that draft back. HEAD's
// message is read in the background and may be applied only if the fields have not changed since.
TEST(CommitBox, AmendLoadsHeadsMessageOnlyIntoFieldsThatStayAsTheyWere) {
  BoxFixture f;
  f.type("draft", "notes");
  f.act([](CommitBox& b, CommitBox::Cx& cx) { b.set_amend(true, cx); });
  // Emptied while amending, so the texts seen after the switch goes off can only come from the
  // draft that was set aside.
  f.type("", "");
  f.act([](CommitBox& b, CommitBox::Cx& cx) { b.set_amend(false, cx); });
  f.kit.t.run_until_parked();
  EXPECT_EQ(f.get().message_texts(f.app()), (MessageTexts{"draft", "notes"})) << "the kept draft comes back";

  // With empty fields there is nothing to protect, so HEAD's message is split into summary and
  // description. Turning amend off then restores the empty draft.
  f.type("", "");
  f.act([](CommitBox& b, CommitBox::Cx& cx) { b.set_amend(true, cx); });
  ASSERT_TRUE(f.wait([&] { return f.get().message_texts(f.app()).summary == "Fix the parser"; }));
  EXPECT_EQ(f.get().message_texts(f.app()).description, "It read past the end.");
  f.act([](CommitBox& b, CommitBox::Cx& cx) { b.set_amend(false, cx); });
  EXPECT_EQ(f.get().message_texts(f.app()), (MessageTexts{"", ""}));

  // Typed after amend went on, before HEAD's message arrived: the late answer changes nothing.
  f.act([](CommitBox& b, CommitBox::Cx& cx) {
    // Both steps share one update, so HEAD's message cannot arrive between the switch and the
    // typing.
    b.set_amend(true, cx);
    b.summary().update(cx, [](auto& field, auto& fcx) { field.set_text("mine", fcx); });
  });
  f.kit.t.run_until_parked();
  // Moves the clock on by 200 milliseconds in steps of ten, giving a late answer the chance to
  // arrive before the field is checked.
  for (int i = 0; i < 20; ++i) f.kit.t.advance_clock(std::chrono::milliseconds(10));
  EXPECT_EQ(f.get().message_texts(f.app()).summary, "mine");

  f.commit();
  ASSERT_EQ(f.runs.size(), 1u);
  EXPECT_EQ(f.runs[0].request.steps[0].args, (std::vector<std::string>{"commit", "--amend", "-F", "-"}));
  // The running commit was submitted as an amend, so the switch is refused until its outcome.
  // Success then turns it off by itself.
  f.act([](CommitBox& b, CommitBox::Cx& cx) { b.set_amend(false, cx); });
  EXPECT_TRUE(f.get().amend()) << "amend does not change while a commit runs";
  f.runs[0].finish();
  ASSERT_TRUE(f.wait([&] { return !f.get().busy(); }));
  EXPECT_EQ(f.toast()->text, "Amended: mine");
  EXPECT_FALSE(f.get().amend());
}

// Opening the sheet twice must keep the same sheet, and copying leaves it open; dismissing is what
// closes it.
TEST(CommitBox, TheOutputSheetOpensOnceCopiesThePlainTextAndShowsTheLastThousandLines) {
  BoxFixture f;
  f.act([&](CommitBox& b, CommitBox::Cx& cx) { b.show_output(f.window->window(), cx); });
  f.act([&](CommitBox& b, CommitBox::Cx& cx) { b.show_output(f.window->window(), cx); });
  ASSERT_TRUE(f.get().output_sheet());
  const frame::EntityId first = f.get().output_sheet()->sheet.entity_id();
  // Without any output, copying leaves the clipboard untouched instead of writing an empty text.
  f.act([](CommitBox& b, CommitBox::Cx& cx) { b.answer_output_sheet({SheetEvent::Pressed, "copy"}, cx); });
  EXPECT_FALSE(f.kit.t.platform().read_from_clipboard()) << "nothing to copy";
  ASSERT_TRUE(f.get().output_sheet());
  EXPECT_EQ(f.get().output_sheet()->sheet.entity_id(), first);

  frame::WeakEntity<CommitBox> weak = f.box->downgrade();
  frame::headless::TestWindow view = f.kit.t.open_view({400, 300}, [&](frame::Window& w, frame::App& a) {
    return frame::div().size_full().flex().flex_col().child(output_view(weak, f.get().output_scroll(), w, a));
  });
  auto shown = [&] {
    view.draw();
    return f.text_of(view, "commit-output");
  };
  EXPECT_EQ(shown(), "Nothingyet");
  f.type("Fix");
  f.commit();
  // Prints a title sequence and an erase-line sequence, which leave no visible text. The line
  // printed next must appear without a trace of them.
  f.runs[0].print("\x1b]0;title\x07\x1b[2K");
  f.runs[0].print("\x1b[1;31mbad\x1b[m\tthing\nnext");
  ASSERT_TRUE(f.wait([&] { return f.get().last_output().has_value(); }));
  EXPECT_EQ(shown(), "badthingnext");
  // Two empty states are told apart: "Nothing yet" before any output was recorded, and "No output"
  // when the record has text of which nothing visible remains.
  f.act([](CommitBox& b, CommitBox::Cx& cx) { b.record_live_output("\x1b]0;title\x07\x1b[2K", cx); });
  EXPECT_EQ(shown(), "Nooutput") << "only escapes the cleaner removes";
  f.act([](CommitBox& b, CommitBox::Cx& cx) { b.record_live_output("\x1b[1;31mbad\x1b[m\tthing\nnext", cx); });
  f.act([](CommitBox& b, CommitBox::Cx& cx) { b.answer_output_sheet({SheetEvent::Pressed, "copy"}, cx); });
  ASSERT_TRUE(f.kit.t.platform().read_from_clipboard());
  // The clipboard gets what a reader sees: colours removed and the tab as four spaces.
  EXPECT_EQ(f.kit.t.platform().read_from_clipboard()->text, "bad    thing\nnext");
  f.act([](CommitBox& b, CommitBox::Cx& cx) { b.answer_output_sheet({SheetEvent::Dismissed, {}}, cx); });
  EXPECT_FALSE(f.get().output_sheet());

  // One line over the limit: of 1 to 1001 the first is dropped and the result starts at "2".
  // Exactly a thousand lines pass uncut.
  std::vector<OutputLine> lines(1001);
  for (size_t i = 0; i < lines.size(); ++i) lines[i].text = std::to_string(i + 1);
  auto kept = kept_output_lines(lines);
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.front().text, "2");
  lines.pop_back();
  EXPECT_EQ(kept_output_lines(lines).size(), 1000u);
}

// Only the lines in view become rows, yet the content is as tall as all of them laid out, with
// wrapped and empty lines: the same scroll range as a view that lays out every line.
TEST(CommitBox, TheOutputViewDrawsOnlyTheLinesInViewAndKeepsTheHeightOfAll) {
  struct Case {
    const char* what;
    std::string output;
    std::string last;   // shown once scrolled to the end
    std::string first;  // shown at the top
  };
  std::string numbered, mixed;
  for (int i = 1; i <= 1200; ++i) numbered += "line " + std::to_string(i) + "\n";
  for (int i = 1; i <= 400; ++i) {
    mixed += "\x1b[1;31mrow\x1b[m " + std::to_string(i) + "\n";
    if (i % 7 == 0) mixed += "\n";
    if (i % 50 == 0) {
      for (int w = 0; w < 40; ++w) mixed += "wrapping words ";
      mixed += "\n";
    }
  }
  const Case cases[] = {
      {"1200 short lines, the last 1000 kept", numbered, "line1200", "line201"},
      {"styled, empty and wrapped lines", mixed, "row400", "row1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoxFixture f;
    f.act([&](CommitBox& b, CommitBox::Cx& cx) { b.record_live_output(c.output, cx); });
    frame::WeakEntity<CommitBox> weak = f.box->downgrade();
    frame::headless::TestWindow view = f.kit.t.open_view({400, 500}, [&](frame::Window& w, frame::App& a) {
      return frame::div().size_full().flex().flex_col().child(output_view(weak, f.get().output_scroll(), w, a));
    });
    // Every kept line laid out, as a reference for the height.
    frame::ScrollHandle all;
    frame::headless::TestWindow reference = f.kit.t.open_view({400, 500}, [&](frame::Window&, frame::App& a) {
      const auto& theme = zorv_ui::theme::Theme::global(a);
      // Padding, border, font and line height enter the content's height, so they must stay equal
      // to those of the output view or the two scroll ranges cannot be compared.
      auto box = frame::div()
                     .id("all-lines")
                     .track_scroll(all)
                     .overflow_y_scroll()
                     .flex()
                     .flex_col()
                     .max_h(frame::px(kOutputMaxHeight))
                     .p(frame::px(kOutputPadding))
                     .border(1)
                     .font_family("Geist Mono")
                     .text_size(frame::px(kOutputFontSize))
                     .line_height(frame::px(kOutputLineHeight));
      const auto lines = terminal_output::parse(*f.get().last_output()->text);
      for (const OutputLine& line : kept_output_lines(lines)) box = std::move(box).child(output_line(line, theme));
      return frame::div().size_full().flex().flex_col().child(std::move(box));
    });
    reference.draw();
    reference.draw();
    view.draw();
    view.draw();
    const frame::ScrollHandle& scroll = f.get().output_scroll();
    // Makes sure that the reference is far taller than its window; two ranges of zero would also
    // be equal.
    EXPECT_GT(all.max_offset().y, 1000.0f);
    EXPECT_FLOAT_EQ(scroll.max_offset().y, all.max_offset().y);
    EXPECT_FLOAT_EQ(scroll.offset().y, scroll.max_offset().y) << "a new record scrolls to the end";
    std::string shown = f.text_of(view, "commit-output");
    EXPECT_THAT(shown, HasSubstr(c.last));
    // Drawing the whole text would take more than 6000 glyphs in either case, so a count below
    // 2000 shows that lines out of view were left out.
    EXPECT_LT(view.scene().glyphs().size(), 2000u) << "only the lines in view are drawn";

    // The handle shares its state with the view, so writing the offset here scrolls the view to
    // the top at its next draw.
    scroll.state().offset = {0, 0};
    view.draw();
    shown = f.text_of(view, "commit-output");
    // Searching backwards from position 0 can match just at the start, so this tests that the text
    // begins with the first line.
    EXPECT_EQ(shown.rfind(c.first, 0), 0u) << shown;
    EXPECT_THAT(shown, Not(HasSubstr(c.last)));
    EXPECT_FLOAT_EQ(scroll.max_offset().y, all.max_offset().y);
  }
}

TEST(CommitBox, TheBoxCountsCharactersAndLinesAndCommitsFromItsKeyOnlyWhenItMay) {
  BoxFixture f;
  struct Case {
    std::string summary;
    std::string description;
    std::string counter;  // in the summary row
    std::string longest;  // in the footer
  };
  // Fifty accented letters take a hundred bytes in UTF-8, so a counter that counted bytes would
  // already be over the limit.
  const std::string e50 = [] {
    std::string s;
    for (int i = 0; i < 50; ++i) s += "\u00e9";
    return s;
  }();
  // The first case sits exactly on both limits, 50 and 72, and shows no counter, which also proves
  // that the "\r" is not counted. The second is one character over on each.
  const std::vector<Case> cases{
      {e50, std::string(72, 'x') + "\r\nshort", "", ""},
      {e50 + "a", std::string(73, 'x') + "\nshort", "51/50", "longestline73/72"},
  };
  for (const Case& c : cases) {
    f.type(c.summary, c.description);
    f.window->draw();
    const std::string summary_row = f.text_of("commit-summary");
    // Compares the end of the row with the counter. The minimum keeps the subtraction from
    // wrapping around when the row is shorter, and an empty counter matches trivially, which is
    // why the next check looks for "/50".
    EXPECT_EQ(summary_row.substr(summary_row.size() - std::min(summary_row.size(), c.counter.size())), c.counter);
    EXPECT_EQ(f.text_of("commit-summary").find("/50") != std::string::npos, !c.counter.empty());
    EXPECT_EQ(f.text_of("commit-box").find("longestline") != std::string::npos, !c.longest.empty());
    if (!c.longest.empty()) {
      EXPECT_THAT(f.text_of("commit-box"), HasSubstr(c.longest));
    }
  }

  f.type("   ");
  f.window->click(f.window->bounds_of("commit")->center());
  EXPECT_TRUE(f.runs.empty()) << "a blank summary does not commit";
  f.window->click(f.window->bounds_of("commit-summary")->center());
  // Typed through the window after the click has given the field the focus. The letters go behind
  // the three spaces, which are trimmed again when the commit is submitted.
  f.window->keystrokes("shift-f i x");
  EXPECT_EQ(f.get().message_texts(f.app()).summary, "   Fix");
  f.window->keystrokes("ctrl-enter");
  ASSERT_EQ(f.runs.size(), 1u) << "the commit key of the box";
  EXPECT_EQ(f.runs[0].request.steps[0].stdin_bytes, "Fix\n");
  f.runs[0].finish();
  ASSERT_TRUE(f.wait([&] { return !f.get().busy(); }));

  // The fake run committed nothing, so a.txt is still staged and is taken out of the index here.
  // The box learns of it through a new status, which has to be requested and awaited.
  f.repo.git({"reset", "-q"});
  f.open_repo->read(f.app()).request_status();
  ASSERT_TRUE(f.wait([&] { return f.status().staged == 0; }));
  f.type("Reword");
  EXPECT_FALSE(f.get().can_commit(f.app())) << "nothing staged";
  f.window->click(f.window->bounds_of("amend")->center());
  ASSERT_TRUE(f.get().amend());
  f.window->draw();
  EXPECT_EQ(f.text_of("commit").substr(0, 5), "Amend");
  EXPECT_TRUE(f.get().can_commit(f.app())) << "amend needs nothing staged";
}

// Discard confirmation, commit output and identity question: one of them shows at a time.
TEST(CommitBox, TheSheetLayerDrawsTheDiscardFirstThenTheOutputThenTheIdentityQuestion) {
  BoxFixture f;
  // The staging actions draw the sheet layer and hold the discard question themselves. They reach
  // the two sheets of the commit box through set_commit_box.
  auto actions = changes::StagingActions::create(f.app(), *f.open_repo, std::nullopt, *f.notice);
  actions.update(f.app(), [&](changes::StagingActions& s, auto& cx) { s.set_commit_box(*f.box, cx); });
  frame::headless::TestWindow layer = f.kit.t.open_view({600, 500}, [&](frame::Window&, frame::App&) {
    return frame::div().id("layer").size_full().relative().child(actions);
  });
  // Runs the pending tasks before drawing, so that a sheet opened or closed just before is already
  // part of the layer.
  auto drawn = [&] {
    f.kit.t.run_until_parked();
    layer.draw();
    return f.text_of(layer, "layer");
  };
  auto has = [&](const std::string& text) { return drawn().find(text) != std::string::npos; };
  EXPECT_EQ(drawn(), "");

  auto profile = std::make_shared<zorv_store::profile::Profile>();
  profile->id = "work";
  profile->name = "Work";
  f.act([&](CommitBox& b, CommitBox::Cx& cx) {
    // Opens the question without a commit. The owner's two functions are empty and calling one
    // would throw, so this question is looked at but not answered.
    b.review_identity({{IdentityKey::UserName, "Ada", std::nullopt}}, IdentityOwner{profile, {}, {}}, cx);
  });
  EXPECT_TRUE(has("Commitastherepo'sownidentity?"));
  f.act([&](CommitBox& b, CommitBox::Cx& cx) { b.show_output(layer.window(), cx); });
  EXPECT_TRUE(has("Commitoutput"));
  EXPECT_FALSE(has("Commitastherepo'sownidentity?")) << "the output sheet comes before the identity question";
  actions.update(f.app(), [](changes::StagingActions& s, auto& cx) {
    // The output sheet stays open underneath while the discard question is shown, so answering
    // that question brings the output back without opening it again.
    s.ask_discard({{"a.txt", false, zorv_git::status::StatusKind::Modified, std::nullopt}}, cx);
  });
  EXPECT_TRUE(has("Discard"));
  EXPECT_FALSE(has("Commitoutput"));
  actions.update(f.app(), [](changes::StagingActions& s, auto& cx) { s.answer_discard(false, cx); });
  EXPECT_TRUE(has("Commitoutput")) << "the output shows again once the confirmation closes";
}

// A merge stopped on a conflict: the box loads git's merge message, continues instead of
// committing once nothing is conflicted, and empties the fields it filled when the merge ends.
TEST(CommitBox, WhileAMergeIsInProgressTheBoxLoadsItsMessageAndContinuesIt) {
  zorv_ui::testing::KitApp kit;
  frame::App& app = kit.app();
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "base\n", "base");
  // Names the branch explicitly, so the checkouts below do not depend on Git's configured default
  // branch.
  repo.git({"branch", "-M", "main"});
  repo.git({"checkout", "-q", "-b", "clash"});
  repo.commit_file("a.txt", "theirs\n", "clash");
  repo.git({"checkout", "-q", "main"});
  repo.commit_file("a.txt", "ours\n", "ours");
  // Both branches changed the same line of a.txt, so the merge has to stop with a failing exit
  // status and leave MERGE_HEAD behind.
  EXPECT_FALSE(zorv_testing::run({"git", "-C", repo.path().string(), "merge", "-q", "clash"}).ok());
  ASSERT_TRUE(std::filesystem::exists(repo.path() / ".git" / "MERGE_HEAD"));

  auto [cell, reader] = zorv_git::refresh::ResultCell<zorv_git::refresh::RefreshState>::create(zorv_git::refresh::RefreshState{});
  auto open_repo = repo::OpenRepo::create(app, repo::OpenRepo::open(workers, repo.path(), {}));
  auto refs = sidebar::RepoRefs::create(open_repo, app);
  auto notice = app.new_entity<Notice>([](Notice::Cx&) { return Notice(); });
  auto integrate = integrate::IntegrateActions::create(app, open_repo, refs, notice, reader);
  // No submit function and an empty owner lookup: the box keeps the repository's own runner and
  // has no identity guard.
  auto box = CommitBox::create(app, open_repo, refs, {}, notice);
  // Links the box to the integrate actions, without which it could neither take over the merge
  // message nor hand the continuation to them.
  box.update(app, [&](CommitBox& b, CommitBox::Cx& cx) { b.attach(integrate, cx); });
  frame::headless::TestWindow window = kit.t.open_view({420, 400}, [&](frame::Window&, frame::App&) {
    return frame::div().size_full().flex().flex_col().justify_end().child(box);
  });
  // Git really runs here, so the limit is generous. Drawing before each test of the condition
  // keeps the bounds and glyphs read afterwards current.
  auto wait = [&](const std::function<bool()>& done) -> bool {
    return kit.t.run_until(
        [&] {
          window.draw();
          return done();
        },
        std::chrono::seconds(20));
  };
  auto text_of = [&](const frame::ElementId& id) {
    auto bounds = window.bounds_of(id);
    std::string out;
    if (bounds)
      for (char32_t c : glyphs_in(window.scene(), *bounds))
        if (c < 0x80 && c != U' ') out.push_back(static_cast<char>(c));
    return out;
  };
  auto fields = [&] { return box.read(app).message_texts(app); };

  ASSERT_TRUE(wait([&] { return fields().summary == "Merge branch 'clash'"; })) << fields().summary;
  EXPECT_EQ(fields().description, "") << "the conflict comments are not part of the message";
  // The status arrives separately from the merge message, so the button and the progress line are
  // read only after the conflict has been counted.
  ASSERT_TRUE(wait([&] { return open_repo.read(app).status() && open_repo.read(app).status()->conflicted == 1; }));
  EXPECT_EQ(text_of("commit").substr(0, 13), "Continuemerge");
  EXPECT_TRUE(window.bounds_of("abort-continuing").has_value());
  EXPECT_FALSE(window.bounds_of("skip-continuing").has_value()) << "a merge has no step to skip";
  EXPECT_FALSE(window.bounds_of("amend").has_value());
  EXPECT_EQ(text_of("commit-progress").substr(0, 7), "Merging") << "the progress line";
  EXPECT_FALSE(box.read(app).can_commit(app)) << "a conflict is left";

  repo.write("a.txt", "both\n");
  repo.git({"add", "a.txt"});
  // The conflict was resolved outside the program, so the box still holds the old count until a
  // new status is loaded.
  open_repo.read(app).request_status();
  ASSERT_TRUE(wait([&] { return box.read(app).can_commit(app); })) << "nothing conflicted: the merge may go on";

  box.update(app, [&](CommitBox& b, CommitBox::Cx& cx) {
    // The edited summary replaces Git's prepared message, and the log below shows that the merge
    // commit carries the text from the field.
    b.summary().update(cx, [&](auto& f, auto& fcx) { f.set_text("Merge the clash by hand", fcx); });
    b.commit(window.window(), cx);
  });
  // Waits for the integrate actions rather than for the box, because continuing a merge is their
  // operation and not a commit of the box.
  ASSERT_TRUE(wait([&] { return integrate.read(app).finished() == 1 && !integrate.read(app).running(); }));
  EXPECT_EQ(repo.out({"log", "-1", "--format=%B"}), "Merge the clash by hand");
  // "%P" prints the parent hashes separated by spaces, so a space proves more than one parent: a
  // merge, not an ordinary commit.
  EXPECT_THAT(repo.out({"log", "-1", "--format=%P"}), HasSubstr(" ")) << "two parents";
  EXPECT_FALSE(std::filesystem::exists(repo.path() / ".git" / "MERGE_HEAD"));
  ASSERT_TRUE(wait([&] { return fields().summary.empty(); })) << "the message handed to the merge goes with it";
  EXPECT_EQ(text_of("commit").substr(0, 7), "CommitC") << "the ordinary button, with its key hint";
  EXPECT_TRUE(window.bounds_of("amend").has_value());
}

}  // namespace
}  // namespace zorv_app::commit_box
