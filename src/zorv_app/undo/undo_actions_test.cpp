/*
 * Runs real undos against a temporary repository and checks the menu entry, the toasts and the
 * position of HEAD. UndoFixture opens the repository, hands UndoActions a refresh signal that the
 * test itself controls, and counts success events. Because operations and checks finish on
 * workers, the tests run the app until the expected state shows before they compare anything.
 */
#include "zorv_app/undo/undo_actions.h"

#include <gtest/gtest.h>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_git/operation/integrate/integrate.h"
#include "zorv_ui/components/toast.h"

namespace zorv_app::undo {
namespace {

using zorv_git::Oid;
using zorv_git::refresh::RefreshState;
using zorv_ui::components::menu::MenuItem;
using zorv_ui::components::notice::Notice;
using zorv_ui::components::toast::Toast;
using zorv_ui::components::toast::Toaster;
using zorv_ui::components::toast::ToastKind;

struct UndoFixture {
  frame::headless::TestApp t;
  zorv_testing::GitRepo repo;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_git::refresh::ResultCell<RefreshState> refresh;
  frame::Entity<repo::OpenRepo> open_repo;
  frame::Entity<Toaster> toaster = Toaster::global(t.app());
  frame::Entity<UndoActions> undo;
  int succeeded = 0;
  frame::Subscription events;

  UndoFixture() {
    repo.commit_file("a.txt", "1\n", "one");
    repo.commit_file("a.txt", "2\n", "two");
    // The reader replaces the repository's own watcher, so a refresh signal comes when a test
    // publishes to the cell and not by chance from the file system.
    auto [cell, reader] = zorv_git::refresh::ResultCell<RefreshState>::create(RefreshState{});
    refresh = std::move(cell);
    open_repo = repo::OpenRepo::create(t.app(), repo::OpenRepo::open(workers, repo.path(), {}));
    auto notice = t.app().new_entity<Notice>([](Notice::Cx&) { return Notice(); });
    undo = UndoActions::create(t.app(), open_repo, notice, reader);
    // The callback holds this, so the fixture must stay where it was built and not be moved or
    // copied.
    events = t.app().subscribe<actions::OperationSucceeded>(
        undo, [this](const auto&, const actions::OperationSucceeded&, frame::App&) { ++succeeded; });
  }

  const UndoActions& read() { return undo.read(t.app()); }
  MenuItem item() { return UndoActions::menu_item(undo, t.app()); }
  void press() {
    undo.update(t.app(), [](UndoActions& u, UndoActions::Cx& cx) { u.undo(cx); });
  }
  // The newest toast of that kind's text.
  std::string toast(ToastKind kind) {
    std::string out;
    // Going through the whole list leaves the last match in out. With no match it stays empty,
    // which the tests use as a sign that the toast hasn't come yet.
    for (const Toast& toast : toaster.read(t.app()).toasts())
      if (toast.kind == kind) out = toast.text.str();
    return out;
  }
  // Blocks until the operation is over. The record reaches UndoActions later, through its watcher,
  // so callers still have to run the app before they look for it.
  void run(zorv_git::operation::OperationRequest request) {
    open_repo.read(t.app()).model()->runner()->submit(std::move(request)).wait_outcome();
  }
  Oid head() { return Oid::from_hex(repo.out({"rev-parse", "HEAD"})).value(); }
};

TEST(UndoActions, TakesBackTheLastOperationOnce) {
  UndoFixture f;
  MenuItem nothing = f.item();
  EXPECT_EQ(nothing.label, "Undo");
  EXPECT_TRUE(nothing.disabled);
  EXPECT_EQ(nothing.detail->str(), "No operation to undo yet");
  f.press();
  EXPECT_EQ(f.toast(ToastKind::Failure), "Nothing to undo");

  const Oid before = f.head();
  // Reverting HEAD adds a commit on top, which gives the undo something to remove.
  f.run(zorv_git::operation::integrate::revert({before}));
  ASSERT_TRUE(f.t.run_until([&] { return f.read().record().has_value(); }));
  // Lets the check started by the new record settle before the entry is read.
  f.t.run_until_parked();
  const std::string label = f.read().record()->label;
  MenuItem ready = f.item();
  EXPECT_EQ(ready.label.str(), "Undo " + label);
  EXPECT_FALSE(ready.disabled);
  EXPECT_TRUE(ready.key_hint.has_value());

  f.press();
  f.press();  // the second press does nothing while the first runs
  EXPECT_TRUE(f.item().disabled);
  EXPECT_EQ(f.item().detail->str(), "An undo is running");
  EXPECT_EQ(f.toast(ToastKind::Progress), "Undo " + label + "…");
  ASSERT_TRUE(f.t.run_until([&] { return !f.toast(ToastKind::Success).empty(); }));
  EXPECT_EQ(f.toast(ToastKind::Success), "Undid " + label);
  // The ids are compared, so the undo has to put HEAD back on the old commit; a further commit
  // with the same content would not pass.
  EXPECT_EQ(f.head(), before);
  EXPECT_EQ(f.succeeded, 1);

  // The undo leaves a record of its own with another label. Its refusal is what turns the entry
  // into "Already undone".
  ASSERT_TRUE(f.t.run_until([&] { return f.read().record() && f.read().record()->label != label; }))
      << "the undo's own record follows";
  MenuItem undone = f.item();
  EXPECT_EQ(undone.label, "Undo");
  EXPECT_TRUE(undone.disabled);
  EXPECT_EQ(undone.detail->str(), "Already undone: only the last operation can be undone");
  // The press reports the refusal on its own, without the "Can't undo" words and the label.
  f.press();
  EXPECT_EQ(f.toast(ToastKind::Failure), "Already undone: only the last operation can be undone");
}

TEST(UndoActions, ACommitBehindItsBackRefusesAfterTheNextRefresh) {
  UndoFixture f;
  f.run(zorv_git::operation::integrate::revert({f.head()}));
  ASSERT_TRUE(f.t.run_until([&] { return f.read().record().has_value(); }));
  f.t.run_until_parked();
  const std::string label = f.read().record()->label;
  EXPECT_FALSE(f.item().disabled);

  // Made by git directly and not through the runner, so UndoActions gets no new record and HEAD
  // alone has moved.
  f.repo.commit_file("b.txt", "b\n", "made in a terminal");
  const Oid moved = f.head();
  EXPECT_FALSE(f.item().disabled) << "unchanged until the change watcher publishes";
  // An equal state is enough: the watcher ignores the value and takes the publishing itself as the
  // signal.
  f.refresh.publish(RefreshState{});
  ASSERT_TRUE(f.t.run_until([&] { return f.read().refusal().has_value(); }));
  EXPECT_EQ(f.item().detail->str(), "HEAD has moved since");
  f.press();
  EXPECT_EQ(f.toast(ToastKind::Failure), "Can't undo " + label + ": HEAD has moved since");
  // Gives an operation submitted by mistake the time to run before HEAD is compared.
  f.t.run_until_parked();
  EXPECT_EQ(f.head(), moved) << "the repository is untouched";

  // Only the check of the latest refresh may change the answer.
  const uint64_t stale = f.read().generation();
  // Raises the generation past the number saved above, which makes that number stale. The app
  // doesn't run again before the end of the test, so the real check started here can't step in
  // with its own answer.
  f.undo.update(f.t.app(), [](UndoActions& u, UndoActions::Cx& cx) { u.refresh(cx); });
  f.undo.update(f.t.app(), [&](UndoActions& u, UndoActions::Cx& cx) { u.take_check(std::nullopt, stale, cx); });
  EXPECT_TRUE(f.read().refusal().has_value()) << "a stale answer is dropped";
  // The same empty answer with the current generation is accepted and clears the refusal, which
  // shows that the number alone made the difference.
  f.undo.update(f.t.app(), [&](UndoActions& u, UndoActions::Cx& cx) {
    u.take_check(std::nullopt, u.generation(), cx);
  });
  EXPECT_FALSE(f.read().refusal().has_value());
}

TEST(UndoActions, AFailedUndoSaysGitsFirstLineWithText) {
  using zorv_git::operation::OperationError;
  // The first line is empty and the second holds just blanks and a carriage return, so the third
  // is chosen, with the white space around it cut off.
  const OperationError blank(OperationError::Git{"git reset", "\n  \r\n  fatal: it broke  \r\nmore\n", nullptr, 128});
  EXPECT_EQ(undo_failure_text("Commit", blank), "Undo Commit failed: fatal: it broke");
  EXPECT_EQ(undo_failure_text("Commit", OperationError(OperationError::Git{"git reset", " \n", nullptr, 1})),
            "Undo Commit failed");
  // An error that isn't git's has no output to search, so its own message follows the colon.
  EXPECT_EQ(undo_failure_text("Commit", OperationError(OperationError::NoResult{})),
            "Undo Commit failed: the operation ended without a result");
}

}  // namespace
}  // namespace zorv_app::undo
