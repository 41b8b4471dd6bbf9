#pragma once

// svg(): an SVG asset of the application's asset source, drawn as a mask in the text colour
// at its style's size, optionally turned about its centre. A path the source does not have
// draws nothing.

#include "frame/element.h"
#include "frame/styled.h"

namespace frame {

class Svg final : public Element, public Styled<Svg> {
 public:
  Style& style_for(StyleField) { return style_; }
  Svg&& path(SharedString path) {
    path_ = std::move(path);
    return self();
  }
  // Radians, clockwise, about the centre.
  Svg&& rotate(float radians) {
    rotation_ = radians;
    return self();
  }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds&, Window&, App&) override {}
  void paint(const Bounds& bounds, Window& window, App& app) override;

 private:
  Style style_;
  SharedString path_;
  float rotation_ = 0;
};

inline Svg svg() { return Svg(); }

}  // namespace frame
