/*
 * Checks the notice's state machine together with the toasts it leaves, on a headless app whose
 * clock moves only when told to. Fixture wraps each operation in an entity update and counts
 * notifications, so a test reads as a list of operations followed by checks. A table covers the
 * transitions with and without a Toaster; the remaining tests look at timing, repeated failures,
 * the action button, and toasts or Toasters that go away.
 */
#include "zorv_ui/components/notice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "frame/headless/headless.h"

namespace zorv_ui::components::notice {
namespace {

using namespace std::chrono_literals;
using toast::Toast;
using toast::Toaster;

// Members initialize in order: the app first, then the notice made in it, then the observer. The
// observer writes through this, so a Fixture must not move.
struct Fixture {
  frame::headless::TestApp t;
  // Empty in the runs without a Toaster. It is also the handle that keeps the Toaster alive, so
  // resetting it makes the Toaster go away.
  std::optional<frame::Entity<Toaster>> toaster;
  frame::Entity<Notice> notice = t.app().new_entity<Notice>([](Notice::Cx&) { return Notice(); });
  int notified = 0;
  frame::Subscription counting =
      t.app().observe(notice, [this](const frame::Entity<Notice>&, frame::App&) { ++notified; });

  explicit Fixture(bool with_toaster) {
    if (with_toaster) toaster = Toaster::global(t.app());
  }
  // Calls fn inside an update of the notice, the way a view would, so that its notifications reach
  // the observer.
  template <class F>
  void run(F fn) {
    notice.update(t.app(), [&](Notice& n, Notice::Cx& cx) { fn(n, cx); });
  }
  void start(frame::SharedString text) { run([&](Notice& n, Notice::Cx& cx) { n.start(text, cx); }); }
  void succeed(frame::SharedString text) { run([&](Notice& n, Notice::Cx& cx) { n.succeed(text, cx); }); }
  void fail(frame::SharedString text) { run([&](Notice& n, Notice::Cx& cx) { n.fail(text, cx); }); }
  void fail_with_action(frame::SharedString text) {
    run([&](Notice& n, Notice::Cx& cx) { n.fail_with_action(text, action("Retry"), cx); });
  }
  void set_action(std::optional<ToastAction> a) { run([&](Notice& n, Notice::Cx& cx) { n.set_action(a, cx); }); }
  void clear() { run([](Notice& n, Notice::Cx& cx) { n.clear(cx); }); }
  void advance(frame::Duration d) { t.advance_clock(d); }

  static ToastAction action(frame::SharedString label) {
    return ToastAction(std::move(label), [](frame::Window&, frame::App&) {});
  }
  const Notice& read() { return notice.read(t.app()); }
  // "idle", or the state's kind and text.
  std::string state() {
    const auto& s = read().state();
    if (!s) return "idle";
    // Indexed by NoticeState::Kind, so the order must follow the enum: kind 1 prints "busy".
    static constexpr const char* kNames[] = {"working", "busy", "succeeded", "failed"};
    return std::string(kNames[s->kind]) + " " + s->text.str();
  }
  // Needs a Toaster, as the optional is read unchecked; tests without one must not call it.
  const std::vector<Toast>& toasts() { return toaster->read(t.app()).toasts(); }
  // The toast the notice currently points to, or null without an id, without a Toaster, or when
  // that toast is already gone.
  const Toast* shown() {
    auto id = read().toast();
    return id && toaster ? toaster->read(t.app()).find_toast(*id) : nullptr;
  }
};

// Every operation from every state, with and without a Toaster.
TEST(Notice, Transitions) {
  // What the operation does to the toasts: none exist at all, another one appears, the same id is
  // updated, the running one is removed, or a finished one is left alone.
  enum class Effect { None, New, Same, Dismissed, Kept };
  struct Case {
    const char* from;
    const char* op;
    const char* state;
    Effect toast;
    toast::ToastKind kind = toast::ToastKind::Progress;
  };
  using K = toast::ToastKind;
  // Running states reuse their toast and finished ones get a new one. The exception is "failed a",
  // where the same failure with an action is reported again and keeps its id. Starting while busy
  // stays busy and changes only the text.
  const std::vector<Case> cases = {
      {"idle", "start", "working b", Effect::New, K::Progress},
      {"idle", "succeed", "succeeded b", Effect::New, K::Success},
      {"idle", "fail", "failed b", Effect::New, K::Failure},
      {"idle", "clear", "idle", Effect::None},
      {"working", "start", "working b", Effect::Same, K::Progress},
      {"working", "succeed", "succeeded b", Effect::Same, K::Success},
      {"working", "fail", "failed b", Effect::Same, K::Failure},
      {"working", "fail_with_action", "failed b", Effect::Same, K::Failure},
      {"working", "clear", "idle", Effect::Dismissed},
      {"busy", "start", "busy b", Effect::Same, K::Progress},
      {"busy", "succeed", "succeeded b", Effect::Same, K::Success},
      {"busy", "fail", "failed b", Effect::Same, K::Failure},
      {"busy", "clear", "idle", Effect::Dismissed},
      {"succeeded", "start", "working b", Effect::New, K::Progress},
      {"succeeded", "succeed", "succeeded b", Effect::New, K::Success},
      {"succeeded", "fail", "failed b", Effect::New, K::Failure},
      {"succeeded", "clear", "idle", Effect::Kept},
      {"failed", "start", "working b", Effect::New, K::Progress},
      {"failed", "succeed", "succeeded b", Effect::New, K::Success},
      {"failed", "fail", "failed b", Effect::New, K::Failure},
      {"failed", "fail_with_action", "failed b", Effect::New, K::Failure},
      {"failed a", "fail_with_action", "failed a", Effect::Same, K::Failure},
      {"failed", "clear", "idle", Effect::Kept},
  };
  for (bool with_toaster : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(with_toaster ? "with" : "without") + " a Toaster: " + c.from + " then " + c.op);
      Fixture f(with_toaster);
      // The setup uses the text "a" and the operation "b", so a state or toast that was not
      // updated is noticed. "failed a" repeats "a" on purpose, to reach the same-failure path.
      std::string from = c.from;
      if (from == "working" || from == "busy") f.start("a");
      // Exactly the busy delay, so the run has just turned from working to busy.
      if (from == "busy") f.advance(300ms);
      if (from == "succeeded") f.succeed("a");
      if (from == "failed") f.fail("a");
      if (from == "failed a") f.fail_with_action("a");
      // Four letters tell the kinds apart ("work", "busy", "succ", "fail"), which lets "failed a"
      // match as well. A wrong setup stops the test here.
      ASSERT_EQ(f.state().substr(0, 4), from == "idle" ? "idle" : from.substr(0, 4));
      std::optional<ToastId> before = f.read().toast();
      // Taken after the setup, so only the notifications of the operation itself are counted.
      int notified = f.notified;

      std::string op = c.op;
      std::string text = from == "failed a" ? "a" : "b";
      if (op == "start") f.start(text);
      if (op == "succeed") f.succeed(text);
      if (op == "fail") f.fail(text);
      if (op == "fail_with_action") f.fail_with_action(text);
      if (op == "clear") f.clear();

      EXPECT_EQ(f.state(), c.state);
      // Exactly one notification for each operation, even for clearing an idle notice.
      EXPECT_EQ(f.notified, notified + 1);
      if (!with_toaster) {
        EXPECT_FALSE(f.read().toast().has_value());
        // The remaining checks read the Toaster, which this run does not have.
        continue;
      }
      std::optional<ToastId> after = f.read().toast();
      switch (c.toast) {
        case Effect::None:
          EXPECT_TRUE(f.toasts().empty());
          break;
        case Effect::New:
          ASSERT_TRUE(after.has_value());
          EXPECT_NE(after, before);
          // From idle there was no toast before, so one is expected; after a finished run the old
          // and the new stand side by side.
          EXPECT_EQ(f.toasts().size(), before ? 2u : 1u) << "the earlier toast stays to its own end";
          break;
        case Effect::Same:
          EXPECT_EQ(after, before);
          EXPECT_EQ(f.toasts().size(), 1u);
          break;
        case Effect::Dismissed:
          EXPECT_FALSE(after.has_value()) << "the notice forgets the toast";
          EXPECT_TRUE(f.toasts().empty());
          break;
        case Effect::Kept:
          EXPECT_EQ(f.toasts().size(), 1u);
          break;
      }
      if (c.toast == Effect::New || c.toast == Effect::Same) {
        // Has to stop on null, because the next two lines dereference the toast.
        ASSERT_NE(f.shown(), nullptr);
        EXPECT_EQ(f.shown()->kind, c.kind);
        EXPECT_EQ(f.shown()->text.view(), text);
      }
    }
  }
}

// The states must follow the same clock with and without a Toaster, since the timers belong to the
// notice and not to its toast.
TEST(Notice, TheBusyAndClearTimers) {
  for (bool with_toaster : {true, false}) {
    SCOPED_TRACE(with_toaster ? "with a Toaster" : "without a Toaster");
    Fixture f(with_toaster);
    f.start("Fetching");
    // One millisecond short of the delay; the next step reaches 300 ms exactly.
    f.advance(299ms);
    EXPECT_EQ(f.state(), "working Fetching");
    f.advance(1ms);
    EXPECT_EQ(f.state(), "busy Fetching");
    f.start("Fetching origin");  // running: only the text changes, no second busy timer
    f.advance(1s);
    EXPECT_EQ(f.state(), "busy Fetching origin");

    f.succeed("Fetched");
    // The same boundary for clearing: 3999 ms still shows the success, and 4000 ms does not.
    f.advance(3999ms);
    EXPECT_EQ(f.state(), "succeeded Fetched");
    f.advance(1ms);
    EXPECT_EQ(f.state(), "idle") << "cleared 4 s after the success";

    // A start within 300 ms of success: never busy; a new run is not cleared by the old timer.
    f.start("Pushing");
    f.advance(100ms);
    f.succeed("Pushed");
    f.advance(1s);
    f.start("Pulling");
    // Counted from the start of "Pushing", the success came at 100 ms and would have been cleared
    // at 4.1 s. "Pulling" starts at 1.1 s and the clock now stands at 6.1 s, so a surviving clear
    // timer would have left the notice idle.
    f.advance(5s);
    EXPECT_EQ(f.state(), "busy Pulling");
    if (with_toaster) {
      EXPECT_EQ(f.toasts().size(), 1u) << "the success toasts went by their own timers";
      EXPECT_EQ(f.shown()->text, "Pulling");
    }
  }
}

// The run ends at 200 ms, before the busy delay. Its one toast must already be the visible
// success, and toast and state both end 4 s later.
TEST(Notice, QuickRunShowsOnlyItsResult) {
  Fixture f(true);
  f.start("Committing");
  f.advance(200ms);
  f.succeed("Committed");
  ASSERT_EQ(f.toasts().size(), 1u);
  EXPECT_EQ(f.toasts()[0].kind, toast::ToastKind::Success);
  EXPECT_TRUE(f.toasts()[0].visible);
  f.advance(4s);
  EXPECT_TRUE(f.toasts().empty());
  EXPECT_EQ(f.state(), "idle");
}

// Reuse after a failure depends on how it was reported: fail adds a toast each time, while
// fail_with_action updates the existing one if the text is equal.
TEST(Notice, RepeatedFailures) {
  Fixture f(true);
  f.fail("Push rejected");
  f.fail("Push rejected");
  EXPECT_EQ(f.toasts().size(), 2u) << "plain failures stack";

  // A second fixture brings its own app and Toaster, so the two toasts above are not counted here.
  Fixture g(true);
  g.fail_with_action("Push rejected");
  g.fail_with_action("Push rejected");
  EXPECT_EQ(g.toasts().size(), 1u) << "the same failure with an action updates its toast";
  // A different text is a different failure, so it gets its own toast beside the first.
  g.fail_with_action("Pull failed");
  EXPECT_EQ(g.toasts().size(), 2u);
  EXPECT_FALSE(g.read().action().has_value()) << "a failure's action lives on its toast";
  ASSERT_TRUE(g.shown()->action.has_value());
  EXPECT_EQ(g.shown()->action->label, "Retry");
}

// Covers the three moments an action can be set: during a run that keeps it, during a run that
// removes it again, and before any run.
TEST(Notice, TheActionFollowsTheRun) {
  Fixture f(true);
  f.start("Fetching");
  int notified = f.notified;
  f.set_action(Fixture::action("Cancel"));
  EXPECT_EQ(f.notified, notified) << "the state did not change";
  ASSERT_TRUE(f.shown()->action.has_value()) << "the progress toast gets the button at once";
  f.succeed("Fetched");
  ASSERT_TRUE(f.shown()->action.has_value()) << "the finished toast keeps it";
  EXPECT_EQ(f.shown()->action->label, "Cancel");

  Fixture g(true);
  g.start("Fetching");
  g.set_action(Fixture::action("Cancel"));
  // Removing the button while running must also hold for the result, as the failure reuses the
  // same toast.
  g.set_action(std::nullopt);
  g.fail("Fetch failed");
  EXPECT_FALSE(g.shown()->action.has_value());

  Fixture h(true);
  h.set_action(Fixture::action("Cancel"));  // idle: only stored
  EXPECT_TRUE(h.read().action().has_value());
  // The start comes from idle, so the stored action is dropped before the progress toast is made.
  h.start("Fetching");
  EXPECT_FALSE(h.read().action().has_value()) << "a new run starts without it";
  EXPECT_FALSE(h.shown()->action.has_value());
}

// Dismissing through the Toaster does not tell the notice, which still holds the old id when the
// run ends. Passing that id for replacement must then produce a fresh toast, so that the result is
// not lost.
TEST(Notice, AClosedProgressToastIsReplacedByANewOne) {
  Fixture f(true);
  f.start("Fetching");
  f.advance(300ms);
  // Copied out now, because the notice's own id changes when the run succeeds.
  ToastId first = *f.read().toast();
  f.toaster->update(f.t.app(), [&](Toaster& t, Toaster::Cx& cx) { t.dismiss(first, cx); });  // the close button
  f.succeed("Fetched");
  ASSERT_TRUE(f.read().toast().has_value());
  EXPECT_NE(*f.read().toast(), first);
  EXPECT_EQ(f.shown()->kind, toast::ToastKind::Success);
}

TEST(Notice, AToasterThatIsGoneCountsAsNone) {
  Fixture f(true);
  f.toaster.reset();
  // Lets the release of the Toaster finish, so that the notice finds none when it starts.
  f.t.run_until_parked();
  f.start("Fetching");
  EXPECT_EQ(f.state(), "working Fetching");
  EXPECT_FALSE(f.read().toast().has_value());
}

}  // namespace
}  // namespace zorv_ui::components::notice
