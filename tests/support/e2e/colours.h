#pragma once

// The colours of the kit's theme as the screen shows them, to compare with the pixels of a
// window: a colour drawn opaque, and a tint drawn over a background.

#include <cmath>

#include "e2e/screen.h"
#include "frame/color.h"

namespace zorv_testing::e2e {

inline Rgb rgb(frame::Hsla c) {
  frame::Rgba v = c.to_rgba();
  auto byte = [](float x) { return static_cast<int>(std::lround(x * 255)); };
  return {byte(v.r), byte(v.g), byte(v.b)};
}

inline Rgb over(frame::Hsla tint, frame::Hsla background) {
  frame::Rgba t = tint.to_rgba(), b = background.to_rgba();
  auto mix = [&](float top, float bottom) { return static_cast<int>(std::lround((top * t.a + bottom * (1 - t.a)) * 255)); };
  return {mix(t.r, b.r), mix(t.g, b.g), mix(t.b, b.b)};
}

}  // namespace zorv_testing::e2e
