#pragma once

// A headless window that draws whatever a test's function builds, anew every frame, with
// lookups of what the last frame painted. Header-only so that it stays out of the library.

#include <functional>
#include <optional>
#include <vector>

#include "frame/window.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_ui::components::testing {

struct TestView {
  zorv_ui::testing::KitApp kit;
  std::function<frame::AnyElement(frame::Window&, frame::App&)> build;
  std::optional<frame::headless::TestWindow> window;

  template <class F>
  explicit TestView(F f, frame::Size<float> size = {300, 120}) {
    build = [f = std::move(f)](frame::Window& w, frame::App& a) { return frame::into_element(f(w, a)); };
    window.emplace(kit.t.open_view(size, [this](frame::Window& w, frame::App& a) {
      return frame::div().size_full().p(frame::px(10)).flex().items_start().child(build(w, a));
    }));
  }

  frame::App& app() { return kit.app(); }
  frame::headless::TestWindow& w() { return *window; }
  // Draws a new frame after a change the window does not know of.
  void redraw() {
    w().window().refresh();
    kit.t.run_until_parked();
  }
  frame::Bounds bounds(const frame::ElementId& id) {
    auto b = w().bounds_of(id);
    EXPECT_TRUE(b.has_value()) << id.text();
    return b.value_or(frame::Bounds{});
  }
  // The background quad painted exactly over an element, and its border (painted apart,
  // over the children).
  std::optional<frame::Quad> quad_of(const frame::ElementId& id) { return quad_at(bounds(id), false); }
  std::optional<frame::Quad> border_of(const frame::ElementId& id) { return quad_at(bounds(id), true); }
  std::optional<frame::Quad> quad_at(const frame::Bounds& b, bool border) {
    for (const frame::Quad& q : w().scene().quads()) {
      bool bordered = q.border_widths.top > 0 || q.border_widths.left > 0;
      if (q.bounds == b && bordered == border) return q;
    }
    return std::nullopt;
  }
  // The shadows cast by the box at `b` (offsets and spreads moved them off its bounds).
  std::vector<frame::Shadow> shadows() {
    auto s = w().scene().shadows();
    return {s.begin(), s.end()};
  }
  frame::Point<float> center(const frame::ElementId& id) { return bounds(id).center(); }
};

}  // namespace zorv_ui::components::testing
