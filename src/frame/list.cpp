/*
 * Lays out and scrolls a list of rows whose heights are found only on demand. Copies of a
 * ListState share one state: the cached heights, the scroll position and a pending reveal request.
 * Callers and the wheel listener merely change that state; prepaint then turns it into a valid
 * position, renders the rows that fill the viewport and keeps them for paint. Prepaint must
 * therefore run before paint in each frame.
 */
#include "frame/list.h"

#include <algorithm>

#include "frame/window.h"

namespace frame {

void ListState::reset(size_t count) {
  state_->heights.assign(count, -1);
  state_->top = {};
  state_->reveal.reset();
}

// Keeps the view on the same row where it can: with the top at item 10, splice(2, 3, 1) moves it
// to 8. If the top row itself was replaced, the view goes to the start of the new rows. Ranges
// past the end are cut, and start is clamped first so that the subtraction cannot wrap.
void ListState::splice(size_t start, size_t old_count, size_t new_count) {
  auto& h = state_->heights;
  start = std::min(start, h.size());
  old_count = std::min(old_count, h.size() - start);
  h.erase(h.begin() + static_cast<long>(start), h.begin() + static_cast<long>(start + old_count));
  h.insert(h.begin() + static_cast<long>(start), new_count, -1.0f);
  ListOffset& top = state_->top;
  if (top.item >= start + old_count) {
    top.item = top.item - old_count + new_count;
  } else if (top.item >= start) {
    top = {start, 0};
  }
  if (!h.empty()) top.item = std::min(top.item, h.size() - 1);
}

std::optional<size_t> ListState::item_at(Point<float> point) const {
  // The second test excludes the part of a row that hangs outside the viewport.
  for (const auto& [item, bounds] : state_->shown)
    if (bounds.contains(point) && state_->bounds.contains(point)) return item;
  return std::nullopt;
}

std::optional<float> ListState::item_height(size_t item) const {
  if (item >= state_->heights.size() || state_->heights[item] < 0) return std::nullopt;
  return state_->heights[item];
}

LayoutId List::request_layout(Window& window, App&) { return window.request_layout(style_, {}); }

// Renders a throwaway element for its height alone; prepaint renders visible rows again.
float List::measure(size_t item, float width, Window& window, App& app) {
  ListState::State& s = state_.state();
  if (s.heights[item] < 0) {
    AnyElement e = render_(item, window, app);
    s.heights[item] = e.layout_as_root({AvailableSpace::definite(width), AvailableSpace::max_content()}, window, app)
                          .height;
  }
  return s.heights[item];
}

void List::prepaint(const Bounds& bounds, Window& window, App& app) {
  ListState::State& s = state_.state();
  s.bounds = bounds;
  s.shown.clear();
  // Inserted before the return for an empty list, because paint looks the hitbox up in either
  // case.
  hitbox_ = window.insert_hitbox(bounds, HitboxBehavior::Normal).id;
  const size_t n = s.heights.size();
  if (n == 0) return;
  float width = bounds.size.width, view = bounds.size.height;
  // Row heights depend on the width, so a new width voids them all.
  if (width != s.width) {
    std::fill(s.heights.begin(), s.heights.end(), -1.0f);
    s.width = width;
  }
  ListOffset& top = s.top;
  top.item = std::min(top.item, n - 1);
  // A request for an item beyond the end stays pending until the list is long enough.
  if (s.reveal && *s.reveal < n) {
    size_t item = *s.reveal;
    s.reveal.reset();
    if (item < top.item || (item == top.item && top.offset > 0)) {
      top = {item, 0};
    } else {
      // The item's bottom must not lie below the viewport.
      float y = -top.offset;
      for (size_t i = top.item; i < item; ++i) y += measure(i, width, window, app);
      float bottom = y + measure(item, width, window, app);
      float over = bottom - view;
      // With rows of 40, a view of 100 and the top at {0, 0}, revealing item 4 gives over = 100;
      // two whole rows go, then 20 pixels, ending at {2, 20}.
      while (over > 0 && top.item < item) {
        float first = measure(top.item, width, window, app) - top.offset;
        if (first <= over) {
          over -= first;
          top = {top.item + 1, 0};
        } else {
          top.offset += over;
          over = 0;
        }
      }
      // Reached when the item alone is taller than the viewport; its bottom is then aligned.
      if (over > 0) top.offset += over;
    }
  }
  // Normalise the position: an offset past an item moves to the next one, before one to the
  // previous one.
  while (top.offset < 0 && top.item > 0) {
    --top.item;
    top.offset += measure(top.item, width, window, app);
  }
  if (top.offset < 0) top.offset = 0;
  while (top.item + 1 < n && top.offset >= measure(top.item, width, window, app)) {
    top.offset -= measure(top.item, width, window, app);
    ++top.item;
  }
  // Keep the end of the list at the bottom of the viewport rather than above it.
  float below = -top.offset;
  for (size_t i = top.item; i < n && below < view; ++i) below += measure(i, width, window, app);
  if (below < view) {
    float missing = view - below;
    // With four rows of 40, a view of 100 and the top at {3, 0}, 60 is missing; stepping back ends
    // at {1, 20}. A list shorter than the viewport stops at its first row.
    while (missing > 0 && (top.offset > 0 || top.item > 0)) {
      if (top.offset >= missing) {
        top.offset -= missing;
        missing = 0;
      } else {
        missing -= top.offset;
        if (top.item == 0) {
          top.offset = 0;
          break;
        }
        --top.item;
        top.offset = measure(top.item, width, window, app);
      }
    }
  }
  float y = -top.offset;
  window.with_content_mask(bounds, [&] {
    for (size_t i = top.item; i < n && y < view; ++i) {
      AnyElement e = render_(i, window, app);
      float height =
          e.layout_as_root({AvailableSpace::definite(width), AvailableSpace::max_content()}, window, app).height;
      // Overwrites the cached height, so a row whose content changed is corrected once shown.
      s.heights[i] = height;
      e.prepaint_at({bounds.origin.x, bounds.origin.y + y}, window, app);
      s.shown.push_back({i, {{bounds.origin.x, bounds.origin.y + y}, {width, height}}});
      shown_.push_back(std::move(e));
      y += height;
    }
  });
}

void List::paint(const Bounds& bounds, Window& window, App& app) {
  window.with_content_mask(bounds, [&] {
    for (AnyElement& e : shown_) e.paint(window, app);
  });
  Hitbox hb = window.hitbox(hitbox_);
  ListState state = state_;
  window.on_mouse_event<ScrollWheelEvent>([state, hb](const ScrollWheelEvent& e, DispatchPhase phase, Window& w, App&) {
    if (phase != DispatchPhase::Bubble || !hb.should_handle_scroll(w)) return;
    float dy = e.delta.in_pixels(w.line_height()).y;
    if (dy == 0) return;
    ListState::State& s = state.state();
    ListOffset before = s.top;
    s.top.offset -= dy;
    // Stopping here at the first row avoids a needless refresh; other overshoot is left to
    // prepaint.
    if (s.top.item == 0 && s.top.offset < 0) s.top.offset = 0;
    if (!(s.top == before)) w.refresh();
  });
}

}  // namespace frame
