/*
 * Checks which handle a window regards as focused, how handles of nested elements relate to the
 * focus, and what listeners hear when it moves. Most tests share a fixture with two nested
 * elements and one beside them, and move the focus through its helper, which lets the app settle
 * before anything is asserted. One test builds its own view, so that an element can vanish between
 * draws.
 */
#include "frame/focus.h"

#include <gtest/gtest.h>

#include "frame/frame.h"
#include "frame/headless/headless.h"

namespace frame {
namespace {

using headless::TestApp;
using headless::TestWindow;

// outer (A) holds inner (B); C is beside outer.
struct FocusFixture {
  // The app comes first because the handles and the window are made from it in member order, and
  // it is destroyed last.
  TestApp t;
  FocusHandle a = t.app().focus_handle();
  FocusHandle b = t.app().focus_handle();
  FocusHandle c = t.app().focus_handle();
  // The view captures this, so the fixture has to stay where it was built.
  TestWindow w = t.open_view({200, 100}, [this](Window&, App&) {
    return h_flex()
        .child(div().id("outer").track_focus(a).w(px(50)).h(px(50)).child(
            div().id("inner").track_focus(b).w(px(20)).h(px(20))))
        .child(div().id("beside").track_focus(c).w(px(50)).h(px(50)));
  });
  Window& win() { return w.window(); }
  void focus(const FocusHandle& h) {
    t.app().update_window(w.handle().id(), [&](Window& window, App&) { h.focus(window); });
    t.run_until_parked();
  }
};

// With the inner element focused, the outer contains the focus but is not within it. With the
// outer focused, the inner is within the focus but no longer contains it.
TEST(Focus, HandlesAnswerWhetherTheyHoldOrContainTheFocus) {
  FocusFixture f;
  EXPECT_FALSE(f.b.is_focused(f.win()));
  f.focus(f.b);
  EXPECT_TRUE(f.b.is_focused(f.win()));
  EXPECT_FALSE(f.a.is_focused(f.win()));
  EXPECT_TRUE(f.a.contains_focused(f.win()));
  EXPECT_TRUE(f.b.contains_focused(f.win()));
  EXPECT_FALSE(f.c.contains_focused(f.win()));
  EXPECT_TRUE(f.b.within_focused(f.win()));
  EXPECT_FALSE(f.a.within_focused(f.win()));
  EXPECT_EQ(f.w.focused_element(), ElementId("inner"));
  f.focus(f.a);
  EXPECT_TRUE(f.b.within_focused(f.win()));
  EXPECT_FALSE(f.b.contains_focused(f.win()));
}

TEST(Focus, TheFocusCanBeSavedAndRestoredAndEndsWithItsHandle) {
  FocusFixture f;
  f.focus(f.b);
  FocusHandle saved = f.win().focused();
  f.focus(f.c);
  EXPECT_TRUE(f.c.is_focused(f.win()));
  f.focus(saved);
  EXPECT_TRUE(f.b.is_focused(f.win()));
  // No element tracks this handle, yet it can hold the focus, since is_focused compares identity
  // and not what is drawn.
  FocusHandle temporary = f.t.app().focus_handle();
  f.focus(temporary);
  EXPECT_TRUE(temporary.is_focused(f.win()));
  // The window does not keep the identity alive, so the focus ends at once and its id reads 0, the
  // id of an empty handle.
  temporary = {};
  EXPECT_EQ(f.win().focused_id(), 0u);
  EXPECT_FALSE(f.w.focused_element().has_value());
}

TEST(Focus, AFocusWhoseElementIsNoLongerDrawnIsNotDrawn) {
  TestApp t;
  FocusHandle field = t.app().focus_handle();
  bool drawn = true;
  TestWindow w = t.open_view({200, 100}, [&](Window&, App&) {
    auto root = div().id("root").size_full();
    if (drawn) root = std::move(root).child(div().id("field").track_focus(field).w(px(20)).h(px(20)));
    return root;
  });
  EXPECT_FALSE(w.window().focus_drawn()) << "nothing focused";
  t.app().update_window(w.handle().id(), [&](Window& window, App&) { field.focus(window); });
  t.run_until_parked();
  EXPECT_TRUE(w.window().focus_drawn());
  // The view reads this flag by reference, so the change shows only after the refresh below has
  // caused a new draw.
  drawn = false;
  w.window().refresh();
  t.run_until_parked();
  EXPECT_TRUE(field.is_focused(w.window())) << "the handle lives on";
  EXPECT_FALSE(w.window().focus_drawn());
}

TEST(Focus, ChangesAreReportedWithThePathsBeforeAndAfter) {
  FocusFixture f;
  std::vector<std::string> log;
  std::vector<FocusChange> changes;
  // The listeners write to log and changes, which are declared earlier and so outlive the
  // subscriptions.
  Subscription in = f.win().on_focus_in(f.a, [&](Window&, App&) { log.push_back("in a"); });
  Subscription out = f.win().on_focus_out(f.a, [&](Window&, App&) { log.push_back("out a"); });
  Subscription blur = f.win().on_blur(f.b, [&](Window&, App&) { log.push_back("blur b"); });
  Subscription any = f.win().on_focus_change([&](const FocusChange& c, Window&, App&) { changes.push_back(c); });
  f.focus(f.b);
  EXPECT_EQ(log, std::vector<std::string>{"in a"});
  f.focus(f.a);  // still inside a: no new "in", and b lost the focus
  EXPECT_EQ(log, (std::vector<std::string>{"in a", "blur b"}));
  // The focus leaves the outer element altogether, so its "out" fires now. The inner one had
  // already lost the focus, so its blur is not repeated.
  f.focus(f.c);
  EXPECT_EQ(log, (std::vector<std::string>{"in a", "blur b", "out a"}));
  ASSERT_EQ(changes.size(), 3u);
  // Paths run from the focused element outwards: focusing the inner one gives its id first, then
  // the outer's.
  EXPECT_EQ(changes[0].current, (std::vector<FocusId>{f.b.id(), f.a.id()}));
  EXPECT_EQ(changes[2].previous, std::vector<FocusId>{f.a.id()});
  EXPECT_EQ(changes[2].current, std::vector<FocusId>{f.c.id()});
}

// The answer follows the latest kind of input: false at the start, true after a key, false again
// after a press of the pointer.
TEST(Focus, FocusIsVisibleAfterKeysAndNotAfterThePointer) {
  FocusFixture f;
  EXPECT_FALSE(f.win().focus_visible());
  f.w.keystrokes("tab");
  EXPECT_TRUE(f.win().focus_visible());
  f.w.mouse_down({5, 5});
  EXPECT_FALSE(f.win().focus_visible());
}

}  // namespace
}  // namespace frame
