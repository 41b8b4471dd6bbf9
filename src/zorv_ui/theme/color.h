#pragma once

// The colour arithmetic the kit shares: 24-bit RGB to HSLA, source-over compositing, the
// WCAG contrast ratio and the readable text colour on a background.

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame/color.h"

namespace zorv_ui::theme {

using frame::Hsla;

// 0xRRGGBB with the given alpha.
Hsla hsla_of(uint32_t rgb, float alpha = 1);

template <size_t N>
std::array<Hsla, N> rgb_to_hsla(const std::array<uint32_t, N>& colors) {
  std::array<Hsla, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = hsla_of(colors[i]);
  return out;
}
inline std::array<Hsla, 8> rgb8_to_hsla(const std::array<uint32_t, 8>& c) { return rgb_to_hsla(c); }
inline std::array<Hsla, 10> rgb10_to_hsla(const std::array<uint32_t, 10>& c) { return rgb_to_hsla(c); }
inline std::array<Hsla, 12> rgb12_to_hsla(const std::array<uint32_t, 12>& c) { return rgb_to_hsla(c); }

// `top` composited over `bottom`.
Hsla over(Hsla top, Hsla bottom);

// 1 to 21; alpha plays no part.
float contrast_ratio(Hsla a, Hsla b);

// Near-white #FBF6EE or near-black #1D1619, whichever reads better on `background`.
Hsla text_color_on(Hsla background);

}  // namespace zorv_ui::theme
