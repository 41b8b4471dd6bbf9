// Overlays painted above everything, tooltips after a delay, and animations keyed by id.
#include "frame/overlay.h"

#include <gtest/gtest.h>

#include "frame/frame.h"
#include "frame/headless/headless.h"

namespace frame {
namespace {

using namespace std::chrono_literals;
using headless::TestApp;
using headless::TestWindow;

const Hsla kRed = rgb(0xff0000);
const Hsla kBlue = rgb(0x0000ff);

// The menu is 80 px tall in a 40 px parent, so it hangs over the sibling that starts at y 40. The
// click at y 60 lies in both and block_mouse keeps it from the sibling; y 130 lies in the sibling
// alone.
TEST(Overlay, DeferredElementsArePaintedAndHitAboveEverything) {
  TestApp t;
  std::vector<std::string> clicks;
  TestWindow w = t.open_view({200, 200}, [&](Window&, App&) {
    return div()
        .size_full()
        .child(div().w(px(100)).h(px(40)).child(deferred(
            div().id("menu").w(px(80)).h(px(80)).bg(kBlue).block_mouse().on_click([&](const ClickEvent&, Window&, App&) {
              clicks.push_back("menu");
            }))))
        .child(div().id("below").w(px(100)).h(px(100)).bg(kRed).on_click([&](const ClickEvent&, Window&, App&) {
          clicks.push_back("below");
        }));
  });
  auto quads = w.scene().quads();
  // Fatal on a mismatch, since both quads are indexed next.
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[0].background, Fill(kRed));
  EXPECT_EQ(quads[1].background, Fill(kBlue));  // drawn last though it comes first
  w.click({50, 60});
  EXPECT_EQ(clicks, std::vector<std::string>{"menu"});
  w.click({50, 130});
  EXPECT_EQ(clicks.back(), "below");
}

TEST(Overlay, AnchoredChildrenSitAtTheirPointAndStayInsideTheWindow) {
  struct C {
    Point<float> at;
    AnchorCorner corner;
    bool snap;
    Point<float> expected;
  };
  // The panel is 50 × 30 in a 200 × 200 window. The second case subtracts the whole size from the
  // point: 100 - 50 and 100 - 30. In the last one the bottom right corner would put the panel at
  // -40, -20, so both axes flip and the top left sits at the point.
  for (const C& c : {C{{20, 30}, AnchorCorner::TopLeft, false, {20, 30}},
                     C{{100, 100}, AnchorCorner::BottomRight, false, {50, 70}},
                     C{{180, 20}, AnchorCorner::TopLeft, false, {130, 20}},  // flips to the left of the point
                     C{{180, 190}, AnchorCorner::TopLeft, true, {150, 170}},  // shifted back inside
                     C{{10, 10}, AnchorCorner::BottomRight, false, {10, 10}}}) {
    TestApp t;
    TestWindow w = t.open_view({200, 200}, [&](Window&, App&) {
      Anchored a = anchored().position(c.at).anchor(c.corner);
      if (c.snap) a = std::move(a).snap_to_window();
      return div().size_full().child(deferred(std::move(a).child(div().id("panel").w(px(50)).h(px(30)))));
    });
    EXPECT_EQ(w.bounds_of("panel")->origin, c.expected) << c.at.x << "," << c.at.y;
  }
}

struct Tip {
  AnyElement render(Window&, Context<Tip>&) { return into_element(div().id("tip").w(px(40)).h(px(16))); }
};

// The two clock steps pin the delay at 500 ms: nothing shows after 499, and one more millisecond
// brings the tooltip.
TEST(Tooltip, AppearsAfterThePointerRestsAndGoesWhenItLeaves) {
  TestApp t;
  // Counts calls of the tooltip builder; it stays at 1 over a redraw because the shown view is
  // kept, not built again.
  int built = 0;
  TestWindow w = t.open_view({300, 200}, [&](Window&, App&) {
    return div().size_full().child(div().id("row").w(px(100)).h(px(20)).tooltip([&](Window&, App& app) {
      ++built;
      return AnyView::from(app.new_entity<Tip>([](Context<Tip>&) { return Tip{}; }));
    }));
  });
  w.mouse_move({10, 10});
  t.advance_clock(499ms);
  EXPECT_FALSE(w.bounds_of("tip").has_value());
  t.advance_clock(1ms);
  ASSERT_TRUE(w.bounds_of("tip").has_value());
  EXPECT_EQ(w.bounds_of("tip")->origin, (Point<float>{10, 10}));
  EXPECT_EQ(built, 1);
  w.draw();
  EXPECT_TRUE(w.bounds_of("tip").has_value());
  EXPECT_EQ(built, 1);
  w.mouse_move({10, 100});
  EXPECT_FALSE(w.bounds_of("tip").has_value());

  // Leaving before the delay cancels it; a press hides a shown tooltip.
  w.mouse_move({10, 10});
  // 300 ms over the row and 500 ms away from it add up to more than the delay, so a timer that
  // survived the leave would show the tooltip here.
  t.advance_clock(300ms);
  w.mouse_move({10, 150});
  t.advance_clock(500ms);
  EXPECT_FALSE(w.bounds_of("tip").has_value());
  w.mouse_move({20, 10});
  t.advance_clock(500ms);
  EXPECT_TRUE(w.bounds_of("tip").has_value());
  w.mouse_down({20, 10});
  EXPECT_FALSE(w.bounds_of("tip").has_value());
}

// Both animations last 100 ms; the first runs once and eased, the second repeats. The view
// captures key and show by reference, so a change to either counts from the next draw.
TEST(Animation, ProgressFollowsTheClockAndAFrameDoesNotRestartIt) {
  TestApp t;
  int key = 1;
  bool show = true;
  TestWindow w = t.open_view({200, 100}, [&](Window&, App&) {
    Div root = div().size_full();
    if (show) {
      root.child(with_animation(div().w(px(10)).h(px(10)).bg(kRed), ElementId("appear", key),
                                Animation(100ms).with_easing(ease_out_cubic),
                                [](Div d, float p) { return std::move(d).opacity(p); }));
      root.child(with_animation(div().w(px(10)).h(px(10)).bg(kBlue), "turn", Animation(100ms).repeat(),
                                [](Div d, float p) { return std::move(d).opacity(p); }));
    }
    return root;
  });
  // Reads the current scene at each call. Quads follow child order, 0 for the red box and 1 for
  // the blue; their colours are opaque, so the alpha is the opacity the animation set.
  auto alpha = [&](size_t quad) { return w.scene().quads()[quad].background.color.a; };
  EXPECT_FLOAT_EQ(alpha(0), 0);
  t.advance_clock(50ms);
  EXPECT_FLOAT_EQ(alpha(0), ease_out_cubic(0.5f));
  EXPECT_FLOAT_EQ(alpha(1), 0.5f);
  // A frame drawn without the clock moving must leave the progress where it was.
  w.draw();
  EXPECT_FLOAT_EQ(alpha(0), ease_out_cubic(0.5f));
  // 125 ms have now passed: the single run is held at 1, while the repeating one is 25 ms into its
  // second round, at 0.25.
  t.advance_clock(75ms);
  EXPECT_FLOAT_EQ(alpha(0), 1);
  EXPECT_NEAR(alpha(1), 0.25f, 1e-5);  // a repeating animation starts over
  key = 2;  // a new id starts a new animation
  w.draw();
  EXPECT_FLOAT_EQ(alpha(0), 0);
  // A frame has to be drawn without the elements for their state to go. The run with key 1 had
  // reached 1, so an alpha of 0 afterwards can only come from a new start.
  show = false;
  w.draw();
  show = true;
  key = 1;
  w.draw();
  EXPECT_FLOAT_EQ(alpha(0), 0);  // its state went when it was not drawn
}

// The window is dirty after opening because the running animation wants another frame. 20 ms is
// past its 10 ms length, so the frame drawn then asks for no further one.
TEST(Animation, AFinishedAnimationStopsAskingForFrames) {
  TestApp t;
  TestWindow w = t.open_view({200, 100}, [&](Window&, App&) {
    return with_animation(div().w(px(10)).h(px(10)).bg(kRed), "fade", Animation(10ms),
                          [](Div d, float p) { return std::move(d).opacity(p); });
  });
  EXPECT_TRUE(w.window().is_dirty());
  t.advance_clock(20ms);
  EXPECT_FALSE(w.window().is_dirty());
}

}  // namespace
}  // namespace frame
