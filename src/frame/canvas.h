#pragma once

// canvas(paint): an element that paints itself with a callback, fn(const Bounds&, Window&,
// App&), through the window's paint primitives (rectangles, paths, text...).

#include "frame/arena.h"
#include "frame/element.h"
#include "frame/styled.h"

namespace frame {

class Canvas final : public Element, public Styled<Canvas> {
 public:
  template <class F>
  explicit Canvas(F paint) : paint_(std::move(paint)) {}

  Style& style_for(StyleField) { return style_; }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds&, Window&, App&) override {}
  void paint(const Bounds& bounds, Window& window, App& app) override;

 private:
  Style style_;
  ArenaFn<void(const Bounds&, Window&, App&)> paint_;
};

template <class F>
Canvas canvas(F paint) {
  return Canvas(std::move(paint));
}

}  // namespace frame
