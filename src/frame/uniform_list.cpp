/*
 * Keeps a scrollable list cheap by working out from one shared row height which rows the viewport
 * covers and building only those. prepaint applies inserted rows and then any scroll request to
 * the offset, clamps it, renders and positions the covered rows, and records the measurements in
 * the shared state. paint then draws those rows and registers a wheel listener that changes the
 * same offset for the next frame. Between frames, row_at and settling_offset answer from the
 * recorded measurements, so before the first prepaint they have little or nothing to go on.
 */
#include "frame/uniform_list.h"

#include <algorithm>
#include <cmath>

#include "frame/window.h"

namespace frame {

// Turns the point into a distance down the content and divides by the row height. With origin 100,
// offset 50, padding 10 and height 20, y 130 gives (30 + 50 - 10) / 20 = 3.5, so row 3. Points in
// the padding or below the last row give nullopt.
std::optional<size_t> UniformListState::row_at(Point<float> point) const {
  const State& s = *state_;
  if (!s.measured) return std::nullopt;
  const Measured& m = *s.measured;
  if (!m.bounds.contains(point)) return std::nullopt;
  double row = std::floor((point.y - m.bounds.origin.y + s.offset - m.top_padding) / m.row_height);
  if (row < 0) return std::nullopt;
  auto r = static_cast<size_t>(row);
  if (r >= m.rows) return std::nullopt;
  return r;
}

// The rows are not children here: prepaint lays each one out as its own root once the visible
// range is known.
LayoutId UniformList::request_layout(Window& window, App&) { return window.request_layout(style_, {}); }

namespace {

// Where a request moves a list at `offset` with rows of height h below a top padding p in a
// viewport of height v (not yet clamped to the list's extent).
double request_target(const UniformListState::Request& req, double offset, double h, double p, double v) {
  switch (req.kind) {
    case UniformListState::Request::Kind::ToRow:
      return req.row == 0 ? 0 : static_cast<double>(req.row) * h + p;
    case UniformListState::Request::Kind::ToOffset:
      return req.offset;
    case UniformListState::Request::Kind::Reveal: {
      double top = static_cast<double>(req.row) * h + p;
      double bottom = top + h;
      // With v 100, h 20, no padding and offset 200, row 25 has top 500, past 400, so it is
      // centred at 460.
      if (req.strategy == RevealStrategy::Center || top > offset + 2 * v || bottom < offset - v) return top + h / 2 - v / 2;
      double t = req.row == 0 ? 0 : top;
      if (offset > t) return t;
      // In the same list row 16 ends at 340, below the lower edge at 300, so the offset becomes
      // 240.
      if (bottom > offset + v) return bottom - v;
      return offset;
    }
  }
  return offset;
}

}  // namespace

double UniformListState::settling_offset() const {
  const State& s = *state_;
  if (!s.request) return s.offset;
  if (!s.measured) {
    // Without measurements only targets that need no row height can be told, and there is no upper
    // limit to clamp to yet.
    if (s.request->kind == Request::Kind::ToOffset) return std::max(0.0, s.request->offset);
    if (s.request->kind == Request::Kind::ToRow && s.request->row == 0) return 0;
    return s.offset;
  }
  const Measured& m = *s.measured;
  const double v = m.bounds.size.height;
  const double max = std::max(0.0, static_cast<double>(m.rows) * m.row_height + m.top_padding - v);
  return std::min(max, std::max(0.0, request_target(*s.request, s.offset, m.row_height, m.top_padding, v)));
}

void UniformList::prepaint(const Bounds& bounds, Window& window, App& app) {
  UniformListState::State& s = state_.state();
  // What this frame's renders were told the list settles on, by the last frame's extent.
  const std::optional<double> foretold =
      s.request && s.measured ? std::optional<double>(state_.settling_offset()) : std::nullopt;
  const std::optional<UniformListState::Measured> before = s.measured;
  const double h = std::max(static_cast<double>(row_height_), 1.0);
  const double p = top_padding_;
  const double v = bounds.size.height;
  const size_t n = rows_;
  s.viewport = bounds.size;
  // Taken out so that the insertion counts once. Three rows of height 20 move offset 50 to 110,
  // while a list at 0 stays there and shows the new rows.
  size_t added = std::exchange(s.added_above, 0);
  if (s.offset > 0) s.offset += static_cast<double>(added) * h;
  double target = s.offset;
  // Runs after the shift for added rows, so Nearest is judged from where the old rows now lie.
  if (auto req = std::exchange(s.request, std::nullopt)) target = request_target(*req, s.offset, h, p, v);
  double max = std::max(0.0, static_cast<double>(n) * h + p - v);
  s.offset = std::min(max, std::max(0.0, target));
  auto to_index = [n](double x) {
    if (x <= 0) return size_t(0);
    if (x >= static_cast<double>(n)) return n;
    return static_cast<size_t>(x);
  };
  // With offset 50, padding 10, h 20 and v 100, first is 40 / 20 = 2 and end is 140 / 20 = 7, so
  // rows 2 to 6 are built.
  s.first = to_index(std::floor((s.offset - p) / h));
  s.end = to_index(std::ceil((s.offset + v - p) / h));
  s.measured = UniformListState::Measured{bounds, n, h, p};
  // The extent changed since and the request landed elsewhere: one more frame, so that whoever
  // keeps the settling offset reads where the list is.
  const bool extent_changed = before && (before->rows != n || before->bounds.size != bounds.size);
  if (!foretold) {
    s.settle_redrawn = false;
  } else if (extent_changed && *foretold != s.offset && !s.settle_redrawn) {
    s.settle_redrawn = true;
    // Window::draw cleared its dirty flag before prepaint, so this asks for one more frame.
    window.refresh();
  }

  {
    CostMeter::Scope rows(window.cost_meter(), &FrameCosts::rows_ms);
    elements_ = render_(RowRange{s.first, s.end}, window, app);
  }
  // Inserted before the rows' own hitboxes, which therefore lie above it in the hit test.
  hitbox_ = window.insert_hitbox(bounds, HitboxBehavior::Normal).id;
  size_t first = s.first, count = s.end > s.first ? s.end - s.first : 0;
  double offset = s.offset;
  // Elements past the range (a callback that returned too many) are neither laid out nor painted.
  shown_ = std::min(count, elements_.size());
  window.with_content_mask(bounds, [&] {
    for (size_t k = 0; k < shown_; ++k) {
      AnyElement& row = elements_[k];
      {
        CostMeter::Scope layout(window.cost_meter(), &FrameCosts::layout_ms);
        row.layout_as_root({AvailableSpace::definite(bounds.size.width), AvailableSpace::definite(row_height_)},
                           window, app);
      }
      // Computed in double and narrowed last, so rows far down a long list keep their precision.
      float y = static_cast<float>(static_cast<double>(first + k) * h + p - offset);
      row.prepaint_at({bounds.origin.x, bounds.origin.y + y}, window, app);
    }
  });
}

void UniformList::paint(const Bounds& bounds, Window& window, App& app) {
  window.with_content_mask(bounds, [&] {
    for (size_t k = 0; k < shown_; ++k) elements_[k].paint(window, app);
  });
  Hitbox hb = window.hitbox(hitbox_);
  // The copy shares the state by pointer, so the listener scrolls the live list after this element
  // is gone.
  UniformListState state = state_;
  const double h = std::max(static_cast<double>(row_height_), 1.0), p = top_padding_, v = bounds.size.height;
  const size_t n = rows_;
  window.on_mouse_event<ScrollWheelEvent>([state, hb, h, p, v, n](const ScrollWheelEvent& e, DispatchPhase phase,
                                                                  Window& w, App&) {
    if (phase != DispatchPhase::Bubble || !hb.should_handle_scroll(w)) return;
    double dy = e.delta.in_pixels(w.line_height()).y;
    UniformListState::State& s = state.state();
    double max = std::max(0.0, static_cast<double>(n) * h + p - v);
    double next = std::min(max, std::max(0.0, s.offset - dy));
    // At either end nothing changes and no frame is requested.
    if (next != s.offset) {
      s.offset = next;
      w.refresh();
    }
  });
}

}  // namespace frame
