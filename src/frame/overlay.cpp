/*
 * Places a group of children around a point once layout has sized them, by shifting them rather
 * than laying them out again. request_layout has to come first, because prepaint reads the boxes
 * through the children's layout ids; prepaint chooses the spot and paint draws the children there.
 */
#include "frame/overlay.h"

#include <algorithm>

namespace frame {

Anchored::Anchored() {
  style_.position = Position::Absolute;
  style_.display = DisplayMode::Flex;
}

LayoutId Anchored::request_layout(Window& window, App& app) {
  ArenaVec<LayoutId> ids;
  ids.reserve(children_.size());
  for (AnyElement& c : children_) ids.push_back(c.request_layout(window, app));
  return window.request_layout(style_, std::span<const LayoutId>(ids.begin(), ids.size()));
}

void Anchored::prepaint(const Bounds& bounds, Window& window, App& app) {
  if (children_.empty()) return;
  // The box around all children, grown from the first one's; the check for an empty list makes
  // that index valid.
  Bounds area = window.layout_bounds(children_[0].layout_id());
  for (AnyElement& c : children_) {
    Bounds b = window.layout_bounds(c.layout_id());
    float l = std::min(area.left(), b.left()), t = std::min(area.top(), b.top());
    float r = std::max(area.right(), b.right()), btm = std::max(area.bottom(), b.bottom());
    area = {{l, t}, {r - l, btm - t}};
  }
  Point<float> anchor = bounds.origin;
  if (position_) anchor = origin_ == Origin::Local ? bounds.origin + *position_ : *position_;
  Size<float> size = area.size;
  Size<float> view = window.viewport_size();
  auto place = [&](AnchorCorner corner) {
    Point<float> p = anchor;
    if (corner == AnchorCorner::TopRight || corner == AnchorCorner::BottomRight) p.x -= size.width;
    if (corner == AnchorCorner::BottomLeft || corner == AnchorCorner::BottomRight) p.y -= size.height;
    return p;
  };
  Point<float> at = place(corner_);
  if (fit_ == Fit::SwitchAnchor) {
    bool right = corner_ == AnchorCorner::TopRight || corner_ == AnchorCorner::BottomRight;
    bool bottom = corner_ == AnchorCorner::BottomLeft || corner_ == AnchorCorner::BottomRight;
    // Each axis flips on its own and at most once: 50 px wide at x 180 in a 200 px window ends at
    // 230, so the right corner is used and x becomes 130.
    if (!right && at.x + size.width > view.width) right = true;
    else if (right && at.x < 0) right = false;
    if (!bottom && at.y + size.height > view.height) bottom = true;
    else if (bottom && at.y < 0) bottom = false;
    AnchorCorner c = bottom ? (right ? AnchorCorner::BottomRight : AnchorCorner::BottomLeft)
                            : (right ? AnchorCorner::TopRight : AnchorCorner::TopLeft);
    at = place(c);
  }
  // Whatever the mode, what does not fit is shifted inside the window.
  at.x = std::max(0.0f, std::min(at.x, view.width - size.width));
  // The outer max wins for content larger than the window: its top left stays at 0 and the far
  // side overflows.
  at.y = std::max(0.0f, std::min(at.y, view.height - size.height));
  // The children already have laid-out positions, so the offset is the difference to the target,
  // not the target itself.
  window.with_element_offset(at - area.origin, [&] {
    for (AnyElement& c : children_) c.prepaint(window, app);
  });
}

void Anchored::paint(const Bounds&, Window& window, App& app) {
  for (AnyElement& c : children_) c.paint(window, app);
}

}  // namespace frame
