/*
 * Builds the grip and its line anew on each render, while the hover wait lives in a Rest that the
 * window keeps under the splitter's id. Hover events go from the grip to Rest::set_hover, which
 * starts or drops a timer; when the shown state changes it notifies, and the next render picks the
 * line's colour from it.
 */
#include "zorv_ui/components/splitter.h"

#include <chrono>
#include <optional>

#include "frame/window.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::splitter {

namespace {

constexpr auto kRestDelay = std::chrono::milliseconds(150);
constexpr float kGrip = 8;
constexpr float kLine = 1;
const frame::SharedString kHoverScope = "zorv-splitter";

}  // namespace

void Rest::set_hover(bool hovered, frame::Context<Rest>& cx) {
  if (hovered) {
    // A new entry restarts the wait; a shown rest stays shown meanwhile.
    task_ = cx.spawn([](frame::WeakEntity<Rest> weak, frame::AsyncApp async) -> frame::Task<void> {
      co_await async.timer(kRestDelay);
      (void)weak.update(async.app(), [](Rest& rest, frame::Context<Rest>& rcx) {
        rest.shown_ = true;
        rcx.notify();
      });
    });
    return;
  }
  // Dropping the task abandons a wait still running, so a pointer that only crosses the grip never
  // sets shown_. Observers are notified only if the rest was showing.
  task_ = {};
  if (shown_) {
    shown_ = false;
    cx.notify();
  }
}

frame::Div Splitter::render(frame::Window& window, frame::App& app) && {
  // The id must stay the same between renders and differ between grips, or the wait would be lost
  // or shared.
  frame::Entity<Rest> rest = window.use_keyed_state<Rest>(id, app, [](frame::Window&, frame::App&) { return Rest(); });
  bool shown = rest.read(app).shown();
  const theme::Theme& theme = theme::Theme::global(app);

  std::optional<frame::Hsla> fill;
  // The first match wins. The drag branch does not look at inert, so an inert splitter still shows
  // the handle colour while active; the keyboard and rest branches do.
  if (keyboard_highlight && !inert && window.focus_visible()) {
    fill = theme.handle;
  } else if (active) {
    fill = theme.handle;
  } else if (shown && !inert) {
    fill = theme.border_strong;
  } else if (line_at_rest) {
    fill = theme.border;
  }

  frame::Div line = frame::div();
  line.id("line");
  if (stacked) {
    line.w_full().h(frame::px(kLine));
  } else {
    line.w(frame::px(kLine)).h_full();
  }
  if (fill) line.bg(*fill);
  if (!inert) {
    // Reacts to hover on the whole grip, not just the one-pixel line, because the grip carries the
    // same group name.
    line.group_hover(kHoverScope, [&](frame::StyleRefinement s) { return std::move(s).bg(theme.handle); });
  }

  frame::Div grip = frame::div();
  // Presses stop at the grip, while the wheel still scrolls the pane beneath. Centring puts the
  // line (8 - 1) / 2 = 3.5 pixels in.
  grip.id(id).group(kHoverScope).flex().flex_none().items_center().justify_center().block_mouse_except_wheel();
  if (stacked) {
    grip.w_full().h(frame::px(kGrip));
  } else {
    grip.w(frame::px(kGrip)).h_full();
  }
  if (!inert) {
    grip.cursor(stacked ? frame::CursorStyle::ResizeRow : frame::CursorStyle::ResizeColumn)
        .on_hover([rest](bool hovered, frame::Window&, frame::App& a) {
          rest.update(a, [&](Rest& r, frame::Context<Rest>& cx) { r.set_hover(hovered, cx); });
        });
  }
  grip.child(std::move(line));
  return grip;
}

}  // namespace zorv_ui::components::splitter
