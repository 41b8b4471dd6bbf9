#pragma once

// Overlays. deferred(child) lays the child out where it stands but prepaints and paints it
// after the rest of the frame, above everything. anchored() places its children at a point
// (in the window, or from its own position), by one of their corners, and keeps them inside
// the window.

#include "frame/element.h"
#include "frame/window.h"

namespace frame {

class Deferred final : public Element {
 public:
  explicit Deferred(AnyElement child) : child_(std::move(child)) {}
  // Higher priorities are drawn above lower ones.
  Deferred&& priority(int p) {
    priority_ = p;
    return std::move(*this);
  }
  LayoutId request_layout(Window& window, App& app) override { return child_.request_layout(window, app); }
  void prepaint(const Bounds&, Window& window, App&) override { window.defer_draw(std::move(child_), priority_); }
  void paint(const Bounds&, Window&, App&) override {}

 private:
  AnyElement child_;
  int priority_ = 0;
};

template <class X>
Deferred deferred(X&& child) {
  return Deferred(into_element(std::forward<X>(child)));
}

class Anchored final : public Element {
 public:
  enum class Fit : uint8_t {
    SwitchAnchor,  // flip to the other side of the anchor where it would leave the window
    SnapToWindow,  // shift back inside the window
  };
  enum class Origin : uint8_t { Window, Local };

  Anchored();
  Anchored&& position(Point<float> p) {
    position_ = p;
    return std::move(*this);
  }
  // Which corner of the children sits at the position.
  Anchored&& anchor(AnchorCorner corner) {
    corner_ = corner;
    return std::move(*this);
  }
  Anchored&& snap_to_window() {
    fit_ = Fit::SnapToWindow;
    return std::move(*this);
  }
  // The position counts from the element's own place instead of the window's corner.
  Anchored&& position_from_self() {
    origin_ = Origin::Local;
    return std::move(*this);
  }
  template <class X>
  Anchored&& child(X&& x) {
    children_.push_back(into_element(std::forward<X>(x)));
    return std::move(*this);
  }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

 private:
  Style style_;
  Elements children_;
  std::optional<Point<float>> position_;
  AnchorCorner corner_ = AnchorCorner::TopLeft;
  Fit fit_ = Fit::SwitchAnchor;
  Origin origin_ = Origin::Window;
};

inline Anchored anchored() { return Anchored(); }

}  // namespace frame
