// Pointer input: hitboxes, listeners and their phases, clicks, hover and pressed looks, the
// wheel, cursors, drag and drop.
#include <gtest/gtest.h>

#include "frame/frame.h"
#include "frame/headless/headless.h"

namespace frame {
namespace {

using headless::TestApp;
using headless::TestWindow;

const Hsla kRed = rgb(0xff0000);
const Hsla kBlue = rgb(0x0000ff);
const Hsla kGreen = rgb(0x00ff00);

// Keeps the background of the last quad in scene order that covers the point, so an element
// painted over its parent decides the result. Quads without a background are passed over, and a
// point that no filled quad covers gives a default Fill.
Fill fill_at(const TestWindow& w, Point<float> p) {
  Fill last;
  for (const Quad& q : w.scene().quads())
    if (q.bounds.contains(p) && !q.background.is_none()) last = q.background;
  return last;
}

// The pane fills the 200 by 100 window. Its children take x from 0 to 50 and from 100 to 150,
// which leaves x = 70 as bare pane.
TEST(Pointer, BlockingHitboxesHideWhatLiesBeneathExceptFromTheWheel) {
  TestApp t;
  std::vector<std::string> log;
  TestWindow w = t.open_view({200, 100}, [&](Window&, App&) {
    return div()
        .size_full()
        .relative()
        .on_mouse_down(MouseButton::Left, [&](const MouseDownEvent&, Window&, App&) { log.push_back("pane down"); })
        .on_scroll_wheel([&](const ScrollWheelEvent&, Window&, App&) { log.push_back("pane wheel"); })
        .child(div().absolute().left(px(0)).top(px(0)).w(px(50)).h(px(100)).block_mouse())
        .child(div().absolute().left(px(100)).top(px(0)).w(px(50)).h(px(100)).block_mouse_except_wheel());
  });
  // At x = 10 the first child blocks the press and the wheel alike, so the pane's listeners log
  // nothing.
  w.mouse_down({10, 10});
  w.scroll({10, 10}, ScrollDelta::pixels(0, 5));
  EXPECT_TRUE(log.empty());
  w.mouse_down({110, 10});
  w.scroll({110, 10}, ScrollDelta::pixels(0, 5));
  // The whole log is compared, so this also shows that the press at x = 110 did not reach the pane
  // while the wheel did.
  EXPECT_EQ(log, std::vector<std::string>{"pane wheel"});
  w.mouse_down({70, 10});
  EXPECT_EQ(log.back(), "pane down");
  // The size is asserted first because the next line indexes the hitboxes. The pane comes before
  // its children, so index 1 is the fully blocking child.
  ASSERT_EQ(w.hitboxes().size(), 3u);
  EXPECT_EQ(w.hitboxes()[1].behavior, HitboxBehavior::Block);
}

TEST(Pointer, ListenersRunInTheCapturePhaseThenBubbleAndCanStop) {
  TestApp t;
  std::vector<std::string> log;
  bool stop = false;
  // The returned listener copies `who`, whose parameter is gone once this lambda returns, and
  // refers to the test's own `log` and `stop`. Changing `stop` later therefore affects listeners
  // that are already registered.
  auto listener = [&](const char* who) {
    return [&, who](const MouseDownEvent&, DispatchPhase phase, bool over, Window&, App& app) {
      log.push_back(std::string(who) + (phase == DispatchPhase::Capture ? " capture" : " bubble") +
                    (over ? "" : " outside"));
      // Only the child stops the event, and only while bubbling, so the capture entries still
      // appear in the second press.
      if (stop && phase == DispatchPhase::Bubble && std::string(who) == "child") app.stop_propagation();
    };
  };
  TestWindow w = t.open_view({200, 100}, [&](Window&, App&) {
    return div()
        .size_full()
        .on_mouse_event<MouseDownEvent>(listener("parent"))
        .child(div().w(px(50)).h(px(50)).on_mouse_event<MouseDownEvent>(listener("child")))
        .child(div().w(px(50)).h(px(50)).on_mouse_down_out([&](const MouseDownEvent&, Window&, App&) {
          log.push_back("elsewhere");
        }));
  });
  w.mouse_down({10, 10});
  // Capture runs from the parent to the child and bubbling runs back. The press lies outside the
  // second child, whose listener logs between the two captures and the first child's bubble entry.
  EXPECT_EQ(log, (std::vector<std::string>{"parent capture", "child capture", "elsewhere", "child bubble",
                                           "parent bubble"}));
  log.clear();
  stop = true;
  w.mouse_down({10, 10});
  // The parent's bubble entry would come after this one, so the child being last shows that
  // propagation ended there.
  EXPECT_EQ(log.back(), "child bubble");
  log.clear();
  stop = false;
  w.mouse_down({10, 80});
  // The point (10, 80) lies in the second child, which takes y from 50 to 100, so "elsewhere" is
  // absent. The first child's raw listener still runs in both phases, with `over` false.
  EXPECT_EQ(log, (std::vector<std::string>{"parent capture", "child capture outside", "child bubble outside",
                                           "parent bubble"}));
}

TEST(Pointer, AClickIsAPressAndReleaseOnTheSameElement) {
  TestApp t;
  std::vector<ClickEvent> clicks;
  std::vector<MouseButton> nav;
  TestWindow w = t.open_view({200, 100}, [&](Window&, App&) {
    return div()
        .size_full()
        .on_mouse_down(MouseButton::Back, [&](const MouseDownEvent& e, Window&, App&) { nav.push_back(e.button); })
        .on_mouse_down(MouseButton::Forward, [&](const MouseDownEvent& e, Window&, App&) { nav.push_back(e.button); })
        .child(div().id("button").w(px(50)).h(px(20)).on_click([&](const ClickEvent& e, Window&, App&) {
          clicks.push_back(e);
        }));
  });
  // The last argument is the click count: one call with 2 gives a single ClickEvent that reports a
  // count of 2, not two events.
  w.click({10, 10}, MouseButton::Left, Modifiers{.shift = true}, 2);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].click_count(), 2u);
  EXPECT_TRUE(clicks[0].modifiers().shift);
  EXPECT_FALSE(clicks[0].is_keyboard());
  EXPECT_EQ(clicks[0].button(), MouseButton::Left);
  // Pressed on the button, released outside it: no click; and the reverse neither.
  w.mouse_down({10, 10});
  w.mouse_up({100, 80});
  // This press starts on the pane and ends on the button. The count stays at 1, so neither half of
  // a click is enough by itself.
  w.mouse_down({100, 80});
  w.mouse_up({10, 10});
  EXPECT_EQ(clicks.size(), 1u);
  w.click({10, 10}, MouseButton::Right);
  EXPECT_EQ(clicks.size(), 1u);  // only the left button clicks
  // The pane has one listener for each of these buttons, and each press adds one entry, so a
  // listener hears only the button it was registered for.
  w.mouse_down({100, 80}, MouseButton::Back);
  w.mouse_down({100, 80}, MouseButton::Forward);
  EXPECT_EQ(nav, (std::vector<MouseButton>{MouseButton::Back, MouseButton::Forward}));
}

// The row takes x from 0 to 100 and the button x from 100 to 200, both 40 high. The row's small
// child is probed at (10, 10) and the button at (150, 10).
TEST(Pointer, HoverPressedAndGroupLooksFollowThePointer) {
  TestApp t;
  TestWindow w = t.open_view({300, 100}, [&](Window&, App&) {
    return h_flex()
        .child(div().id("row").group("row").w(px(100)).h(px(40)).bg(kRed).child(
            div()
                .w(px(20))
                .h(px(20))
                .bg(kRed)
                .group_hover("row", [](StyleRefinement s) { return std::move(s).bg(kBlue); })
                .group_active("row", [](StyleRefinement s) { return std::move(s).bg(kGreen); })))
        .child(div()
                   .id("button")
                   .w(px(100))
                   .h(px(40))
                   .bg(kRed)
                   .hover([](StyleRefinement s) { return std::move(s).bg(kBlue); })
                   .active([](StyleRefinement s) { return std::move(s).bg(kGreen); }));
  });
  EXPECT_EQ(fill_at(w, {10, 10}), Fill(kRed));
  EXPECT_EQ(fill_at(w, {150, 10}), Fill(kRed));
  w.mouse_move({50, 30});  // over the row, outside its small child
  // The pointer is outside the child, so the blue comes from the hover state of the group "row".
  // The row behind stays red, and fill_at sees the child because it is painted later.
  EXPECT_EQ(fill_at(w, {10, 10}), Fill(kBlue));
  w.mouse_down({50, 30});
  // While the button is held the hover look still applies too, so green shows that the pressed
  // look wins over it.
  EXPECT_EQ(fill_at(w, {10, 10}), Fill(kGreen));
  w.mouse_up({50, 30});
  w.mouse_move({150, 10});
  // Leaving the row takes the group look off its child, and the same move gives the button its own
  // hover look.
  EXPECT_EQ(fill_at(w, {10, 10}), Fill(kRed));
  EXPECT_EQ(fill_at(w, {150, 10}), Fill(kBlue));
  w.mouse_down({150, 10});
  EXPECT_EQ(fill_at(w, {150, 10}), Fill(kGreen));
  w.mouse_up({150, 10});
  // The pointer has not moved since the press, so the release falls back to the hover look and not
  // to the base red.
  EXPECT_EQ(fill_at(w, {150, 10}), Fill(kBlue));
}

TEST(Pointer, MovingOverElementsWithoutHoverLooksDrawsNothing) {
  TestApp t;
  TestWindow w = t.open_view({300, 100}, [&](Window&, App&) {
    return h_flex()
        .child(div().w(px(100)).h(px(40)).on_mouse_move([](const MouseMoveEvent&, Window&, App&) {}))
        .child(div().w(px(100)).h(px(40)).hover([](StyleRefinement s) { return std::move(s).bg(kBlue); }));
  });
  // The count is taken after the window has opened, so only frames caused by the moves below are
  // compared.
  size_t frames = w.platform_window().frames_presented();
  w.mouse_move({10, 10});
  w.mouse_move({20, 10});
  // Entering the first box and moving inside it runs its move listener, but that alone presents no
  // frame.
  EXPECT_EQ(w.platform_window().frames_presented(), frames);
  w.mouse_move({150, 10});
  // Entering the box with a hover look changes what is painted, which costs exactly one frame.
  EXPECT_EQ(w.platform_window().frames_presented(), frames + 1);
}

TEST(Pointer, HoverListenersAndCursors) {
  TestApp t;
  std::vector<bool> hovers;
  TestWindow w = t.open_view({300, 100}, [&](Window&, App&) {
    return h_flex()
        .child(div().id("a").w(px(100)).h(px(40)).cursor_pointer().on_hover([&](bool h, Window&, App&) {
          hovers.push_back(h);
        }))
        .child(div().w(px(100)).h(px(40)).cursor(CursorStyle::ResizeColumn).child(
            div().w(px(10)).h(px(10)).cursor_text()));
  });
  w.mouse_move({10, 10});
  EXPECT_EQ(w.platform_window().cursor(), CursorStyle::PointingHand);
  // A second move inside "a" must not report the hover again; the list at the end holds a single
  // true.
  w.mouse_move({20, 10});
  // The second box starts at x = 100 and its text child covers only 10 by 10 there, so (150, 30)
  // shows the box's own cursor.
  w.mouse_move({150, 30});
  EXPECT_EQ(w.platform_window().cursor(), CursorStyle::ResizeColumn);
  w.mouse_move({105, 5});
  // At (105, 5) both the box and its child ask for a cursor, and the inner element's wins.
  EXPECT_EQ(w.platform_window().cursor(), CursorStyle::IBeam);
  w.mouse_exit();
  EXPECT_EQ(w.platform_window().cursor(), CursorStyle::Arrow);
  EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
}

TEST(Pointer, TheWheelScrollsScrollContainersUntilTheyEnd) {
  TestApp t;
  ScrollHandle handle;
  int outer = 0;
  TestWindow w = t.open_view({200, 200}, [&](Window&, App&) {
    return div()
        .size_full()
        .on_scroll_wheel([&](const ScrollWheelEvent&, Window&, App&) { ++outer; })
        .child(div().id("scroller").w(px(100)).h(px(50)).overflow_y_scroll().track_scroll(handle).children([] {
          std::vector<Div> rows;
          for (int i = 0; i < 5; ++i) rows.push_back(div().id(ElementId("row", i)).h(px(20)));
          return rows;
        }()));
  });
  // Five rows of 20 px make 100 px of content in a 50 px high container, which leaves 50 px to
  // scroll.
  EXPECT_EQ(handle.max_offset(), (Point<float>{0, 50}));
  w.scroll({10, 10}, ScrollDelta::pixels(0, -30));
  // A negative wheel delta raises the offset: -30 takes it from 0 to 30.
  EXPECT_EQ(handle.offset().y, 30);
  // Row 2 starts at 2 * 20 = 40 in the content, and the offset of 30 brings it to y = 10.
  EXPECT_EQ(w.bounds_of(ElementId("row", 2))->origin.y, 10);
  // The container used the whole delta, so the wheel listener of the enclosing element did not
  // run.
  EXPECT_EQ(outer, 0);
  w.scroll({10, 10}, ScrollDelta::lines(0, -1));  // a line is 20 px here: only 20 are left
  EXPECT_EQ(handle.offset().y, 50);
  w.scroll({10, 10}, ScrollDelta::pixels(0, -10));
  EXPECT_EQ(outer, 1);  // at the end the wheel goes on to the enclosing elements
  handle.scroll_to_item(0);
  w.draw();
  EXPECT_EQ(handle.offset().y, 0);
}

// The payload of the drag. Targets and move listeners are chosen by this type, which is why the
// test also registers a drop listener for int.
struct Chip {
  SharedString name;
};

// The view shown while a Chip is dragged. Its element id lets the test look up where it is, and
// whether it is still there.
struct Preview {
  SharedString name;
  AnyElement render(Window&, Context<Preview>&) { return into_element(div().id("preview").w(px(30)).h(px(10))); }
};

// The chip takes x from 0 to 50 and the target x from 50 to 100, both 20 high, inside an area that
// fills the window. One window serves a drop, a refused drop and a cancelled drag in turn.
TEST(DragAndDrop, DragsCarryTypedPayloadsToTargetsThatAcceptThem) {
  TestApp t;
  std::vector<std::string> log;
  std::vector<Bounds> move_bounds;
  bool accept = true;
  TestWindow w = t.open_view({300, 100}, [&](Window&, App&) {
    return h_flex()
        .id("area")
        .size_full()
        .items_start()
        .on_drag_move<Chip>([&](const DragMoveEvent<Chip>& e, Window&, App&) {
          move_bounds.push_back(e.bounds);
          log.push_back("move " + e.payload.name.str());
        })
        .child(div()
                   .id("chip")
                   .w(px(50))
                   .h(px(20))
                   .on_click([&](const ClickEvent&, Window&, App&) { log.push_back("click"); })
                   .on_drag(Chip{"main"}, [](const Chip& c, Point<float>, Window&, App& app) {
                     return AnyView::from(app.new_entity<Preview>([&](Context<Preview>&) { return Preview{c.name}; }));
                   }))
        .child(div()
                   .id("target")
                   .w(px(50))
                   .h(px(20))
                   .can_drop([&](const ActiveDrag&, Window&, App&) { return accept; })
                   .on_drop<Chip>([&](const Chip& c, Window&, App&) { log.push_back("drop " + c.name.str()); })
                   .on_drop<int>([&](const int&, Window&, App&) { log.push_back("drop int"); }));
  });
  w.mouse_move({10, 10});
  w.mouse_down({10, 10});
  w.mouse_move({11, 10}, MouseButton::Left);  // within the threshold: not yet a drag
  EXPECT_FALSE(t.app().has_active_drag());
  w.mouse_move({40, 15}, MouseButton::Left);
  ASSERT_TRUE(t.app().has_active_drag());
  EXPECT_EQ(t.app().active_drag_payload<Chip>()->name, "main");
  // Asking for the payload as another type gives null, not a reinterpreted Chip.
  EXPECT_EQ(t.app().active_drag_payload<int>(), nullptr);
  // The press was at (10, 10) in a chip whose origin is (0, 0), so with the pointer at (40, 15)
  // the preview's origin is (40 - 10, 15 - 10).
  EXPECT_EQ(w.bounds_of("preview")->origin, (Point<float>{30, 5}));  // the grab point stays under the pointer
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "move main");
  // The event carries the bounds of the listening element, here the area that fills the window,
  // not those of the dragged chip.
  EXPECT_EQ(move_bounds.back(), (Bounds{{0, 0}, {300, 100}}));
  w.mouse_move({60, 10}, MouseButton::Left);
  w.mouse_up({60, 10});
  EXPECT_EQ(log.back(), "drop main");
  EXPECT_FALSE(t.app().has_active_drag());
  EXPECT_FALSE(w.bounds_of("preview").has_value());
  // The chip listens for clicks as well, and a press that turned into a drag must not count as
  // one.
  EXPECT_EQ(std::count(log.begin(), log.end(), "click"), 0);

  // The can_drop listener refers to this variable, so the next drag is refused without building
  // the view again.
  accept = false;
  w.mouse_move({10, 10});
  w.mouse_down({10, 10});
  w.mouse_move({60, 10}, MouseButton::Left);
  w.mouse_up({60, 10});
  // The last entry was "drop main" from the first drag, so this holds only if the second drag
  // logged something newer and did not end in a drop.
  EXPECT_NE(log.back(), "drop main");

  w.mouse_down({10, 10});
  w.mouse_move({60, 10}, MouseButton::Left);
  ASSERT_TRUE(t.app().has_active_drag());
  // The button is still down here: the drag ends through the app and not through a release.
  t.app().cancel_drag();
  EXPECT_FALSE(t.app().has_active_drag());
  // The active drag is gone at once, but the preview is checked only after the app's outstanding
  // work has run.
  t.run_until_parked();
  EXPECT_FALSE(w.bounds_of("preview").has_value());
}

}  // namespace
}  // namespace frame
