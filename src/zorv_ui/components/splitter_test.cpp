/*
 * Places a real splitter over a pane in a headless window, then moves the pointer, presses keys
 * and advances a test clock. The results are read from three places: the bounds and quads of the
 * last frame, the pane's event counters, and the Rest state that the splitter keeps in the window.
 * SplitView ties these together, and each scenario builds its own, so no hover or focus state
 * carries over.
 */
#include "zorv_ui/components/splitter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "frame/window.h"
#include "zorv_ui/test_support.h"

namespace zorv_ui::components::splitter {
namespace {

using namespace std::chrono_literals;
using theme::Theme;

// A pane that fills the window with a splitter at x 100 (or y 40 when stacked) over it.
struct SplitView {
  zorv_ui::testing::KitApp kit;
  Splitter splitter;
  // Counts runs of the view callback, which lets a test check how often a change of the rest state
  // causes a redraw.
  int renders = 0;
  int pane_presses = 0;
  int pane_wheels = 0;
  frame::Entity<Rest> rest;
  std::optional<frame::headless::TestWindow> window;

  explicit SplitView(Splitter s) : splitter(std::move(s)) {
    window.emplace(kit.t.open_view({300, 100}, [this](frame::Window& w, frame::App& app) {
      ++renders;
      // Rendering consumes the Splitter, so each frame renders a copy and the original stays for
      // the next.
      frame::Div grip = Splitter(splitter).render(w, app);
      // Uses the same id as render just did, so this returns the entity the grip itself updates
      // and not a second one.
      rest = w.use_keyed_state<Rest>(splitter.id, app, [](frame::Window&, frame::App&) { return Rest(); });
      grip.absolute();
      if (splitter.stacked) {
        grip.top(frame::px(40)).left(frame::px(0));
      } else {
        grip.left(frame::px(100)).top(frame::px(0));
      }
      return frame::div()
          .id("pane")
          .relative()
          .size_full()
          .on_mouse_down(frame::MouseButton::Left, [this](const frame::MouseDownEvent&, frame::Window&,
                                                          frame::App&) { ++pane_presses; })
          .on_scroll_wheel([this](const frame::ScrollWheelEvent&, frame::Window&, frame::App&) { ++pane_wheels; })
          .child(std::move(grip));
    }));
  }

  frame::headless::TestWindow& w() { return *window; }
  // The fill of the line in the last frame, if it has one.
  std::optional<frame::Hsla> line_fill() {
    // The quad is recognised by having exactly the line's bounds and a solid fill. An empty result
    // means that the line was laid out but not painted, which is what a splitter at rest without
    // line_at_rest should give.
    auto bounds = w().bounds_of(frame::ElementId("line"));
    EXPECT_TRUE(bounds.has_value());
    for (const frame::Quad& q : w().scene().quads())
      if (bounds && q.bounds == *bounds && q.background.kind == frame::Fill::Kind::Solid) return q.background.color;
    return std::nullopt;
  }
};

TEST(SplitterTest, TheGripIsEightPixelsWideWithAOnePixelLineInItsMiddle) {
  SplitView side({.id = "split"});
  EXPECT_EQ(side.w().bounds_of(frame::ElementId("split")), (frame::Bounds{{100, 0}, {8, 100}}));
  EXPECT_EQ(side.w().bounds_of(frame::ElementId("line")), (frame::Bounds{{103.5f, 0}, {1, 100}}));
  SplitView stacked({.id = frame::ElementId("column", 3), .stacked = true});
  EXPECT_EQ(stacked.w().bounds_of(frame::ElementId("column", 3)), (frame::Bounds{{0, 40}, {300, 8}}));
  EXPECT_EQ(stacked.w().bounds_of(frame::ElementId("line")), (frame::Bounds{{0, 43.5f}, {300, 1}}));
}

TEST(SplitterTest, TheLineColourFollowsTheFlags) {
  const Theme theme(false, false);
  struct Case {
    const char* name;
    Splitter splitter;
    bool keyboard, pointer_over;
    std::optional<frame::Hsla> fill;
  };
  // The two inert rows with line_at_rest expect the plain border colour, which shows that hover
  // and keyboard highlight are ignored and not merely that nothing is drawn. The row under the
  // pointer sets no flag that gives a fill, so its handle colour comes from the line's group hover
  // style.
  const std::vector<Case> cases{
      {"at rest: no line", {.id = "s"}, false, false, std::nullopt},
      {"a line at rest", {.id = "s", .line_at_rest = true}, false, false, theme.border},
      {"dragged", {.id = "s", .active = true}, false, false, theme.handle},
      {"dragged, with a line at rest", {.id = "s", .line_at_rest = true, .active = true}, false, false, theme.handle},
      {"under the pointer", {.id = "s"}, false, true, theme.handle},
      {"inert under the pointer", {.id = "s", .line_at_rest = true, .inert = true}, false, true, theme.border},
      {"inert but dragged", {.id = "s", .active = true, .inert = true}, false, false, theme.handle},
      {"highlighted after keyboard input", {.id = "s", .keyboard_highlight = true}, true, false, theme.handle},
      {"highlighted without keyboard input", {.id = "s", .keyboard_highlight = true}, false, false, std::nullopt},
      {"inert, highlighted after keyboard input",
       {.id = "s", .line_at_rest = true, .inert = true, .keyboard_highlight = true}, true, false, theme.border},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitView v(c.splitter);
    // The keystroke is what makes the window's focus visible; without one, keyboard_highlight
    // alone leaves the line unpainted.
    if (c.keyboard) v.w().keystrokes("a");
    // The grip covers x 100 to 108, so 104 is over it but beside the line's own pixel at 103.5
    // only by half a pixel.
    if (c.pointer_over) v.w().mouse_move({104, 50});
    v.kit.t.run_until_parked();
    EXPECT_EQ(v.line_fill(), c.fill);
  }
}

TEST(SplitterTest, CursorsAndWhatReachesThePaneBeneath) {
  SplitView side({.id = "s"});
  side.w().mouse_move({104, 50});
  EXPECT_EQ(side.w().window().cursor_style(), frame::CursorStyle::ResizeColumn);
  side.w().click({104, 50});
  EXPECT_EQ(side.pane_presses, 0) << "presses on the grip do not reach the pane";
  side.w().scroll({104, 50}, frame::ScrollDelta::lines(0, 1));
  EXPECT_EQ(side.pane_wheels, 1) << "the wheel does";
  // A press beside the grip does count, so the zero above is due to the grip and not to a pane
  // that hears nothing.
  side.w().click({20, 50});
  EXPECT_EQ(side.pane_presses, 1);

  SplitView stacked({.id = "s", .stacked = true});
  stacked.w().mouse_move({150, 44});
  EXPECT_EQ(stacked.w().window().cursor_style(), frame::CursorStyle::ResizeRow);

  SplitView inert({.id = "s", .inert = true});
  inert.w().mouse_move({104, 50});
  EXPECT_EQ(inert.w().window().cursor_style(), frame::CursorStyle::Arrow);
  // Far longer than the 150 ms delay. An inert grip installs no hover listener, so its Rest is
  // never told about the pointer and no wait starts.
  inert.kit.t.advance_clock(1s);
  EXPECT_FALSE(inert.rest.read(inert.kit.app()).shown()) << "an inert grip never rests";
}

TEST(SplitterTest, ThePointerMustRestOnTheGripFor150Milliseconds) {
  SplitView v({.id = "s"});
  // Counts notifications apart from renders: entering the grip must not notify, only a change of
  // shown_ may.
  int notified = 0;
  frame::Subscription watch =
      v.kit.app().observe(v.rest, [&](const frame::Entity<Rest>&, frame::App&) { ++notified; });
  frame::App& app = v.kit.app();

  v.w().mouse_move({104, 50});
  EXPECT_TRUE(v.rest.read(app).waiting());
  // The pointer leaves 50 ms before the delay ends. The full second after that would reveal a
  // timer that had survived the exit.
  v.kit.t.advance_clock(100ms);
  v.w().mouse_move({200, 50});
  v.kit.t.advance_clock(1s);
  EXPECT_FALSE(v.rest.read(app).shown());
  EXPECT_FALSE(v.rest.read(app).waiting());
  EXPECT_EQ(notified, 0) << "crossing quickly changes nothing";

  // The earlier 100 ms do not count: a new entry waits the full time, so 149 ms is still too short
  // and one more is enough.
  v.w().mouse_move({104, 50});
  v.kit.t.advance_clock(149ms);
  EXPECT_FALSE(v.rest.read(app).shown());
  // Taken just before the last millisecond, so that the difference holds only the redraw caused by
  // the rest and not those from moving the pointer.
  int renders = v.renders;
  v.kit.t.advance_clock(1ms);
  EXPECT_TRUE(v.rest.read(app).shown());
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(v.renders, renders + 1) << "the host view is drawn again once";

  // Hiding needs no delay: the state flips and notifies as soon as the pointer leaves, without the
  // clock moving.
  v.w().mouse_move({200, 50});
  EXPECT_FALSE(v.rest.read(app).shown());
  EXPECT_EQ(notified, 2);
  v.w().mouse_move({104, 50});
  // Leaving the window altogether must end the wait just as moving to the pane does. Nothing was
  // shown yet, so the count stays at 2.
  v.w().mouse_exit();
  EXPECT_EQ(notified, 2) << "leaving while waiting does not notify";
  v.kit.t.advance_clock(1s);
  EXPECT_FALSE(v.rest.read(app).shown());
}

}  // namespace
}  // namespace zorv_ui::components::splitter
