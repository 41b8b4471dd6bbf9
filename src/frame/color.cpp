/*
 * Converts colours between HSLA and RGBA with the usual HSL formulas and unpacks hex colours,
 * which pass through RGBA on the way; alpha is carried over unchanged.
 */
#include "frame/color.h"

#include <algorithm>
#include <cmath>

namespace frame {

namespace {

// One wrap is enough, as to_rgba() shifts a hue of 0 to 1 by a third of a turn at most.
float hue_to_channel(float p, float q, float t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0f / 6) return p + (q - p) * 6 * t;
  if (t < 0.5f) return q;
  if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
  return p;
}

}  // namespace

Rgba Hsla::to_rgba() const {
  if (s == 0) return {l, l, l, a};
  float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
  float p = 2 * l - q;
  return {hue_to_channel(p, q, h + 1.0f / 3), hue_to_channel(p, q, h), hue_to_channel(p, q, h - 1.0f / 3), a};
}

Hsla Hsla::from_rgba(Rgba c) {
  float max = std::max({c.r, c.g, c.b});
  float min = std::min({c.r, c.g, c.b});
  float l = (max + min) / 2;
  // Greys have no hue, and leaving here keeps d from being zero in the divisions below.
  if (max == min) return {0, 0, l, c.a};
  float d = max - min;
  float s = l > 0.5f ? d / (2 - max - min) : d / (max + min);
  float h;
  if (max == c.r) {
    // The 6 keeps the hue from going negative: (1, 0, 0.5) gives -0.5 + 6 = 5.5, returned as about
    // 0.917 turns.
    h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
  } else if (max == c.g) {
    h = (c.b - c.r) / d + 2;
  } else {
    h = (c.r - c.g) / d + 4;
  }
  return {h / 6, s, l, c.a};
}

Hsla rgb(uint32_t hex) {
  return Hsla::from_rgba({((hex >> 16) & 0xff) / 255.0f, ((hex >> 8) & 0xff) / 255.0f, (hex & 0xff) / 255.0f, 1});
}

Hsla rgba(uint32_t hex) {
  return Hsla::from_rgba({((hex >> 24) & 0xff) / 255.0f, ((hex >> 16) & 0xff) / 255.0f, ((hex >> 8) & 0xff) / 255.0f,
                          (hex & 0xff) / 255.0f});
}

Fill Fill::alpha_scaled(float factor) const {
  Fill f = *this;
  f.color = f.color.alpha_scaled(factor);
  f.from.color = f.from.color.alpha_scaled(factor);
  f.to.color = f.to.color.alpha_scaled(factor);
  return f;
}

}  // namespace frame
