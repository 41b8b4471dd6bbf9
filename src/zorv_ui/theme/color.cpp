/*
 * Converts packed 24-bit RGB to HSLA and back, and does its arithmetic on top of that pair. Mixing
 * and luminance are defined on RGB channels, so compositing and contrast first go through to_rgb,
 * and a composited colour returns through from_rgb. The text colour choice rests on the contrast
 * ratio, which rests on luminance.
 */
#include "zorv_ui/theme/color.h"

#include <algorithm>
#include <cmath>

namespace zorv_ui::theme {

namespace {

struct Rgb {
  float r, g, b;
};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

Hsla from_rgb(Rgb c, float alpha) {
  float max = std::max({c.r, c.g, c.b});
  float min = std::min({c.r, c.g, c.b});
  float d = max - min;
  float l = (max + min) / 2;
  float s = 0;
  // Black and white are skipped because their divisor would be zero. For 0x22151A, l is 55/510,
  // about 0.108, and s is 13/55, about 0.236.
  if (l != 0 && l != 1) s = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
  float h = 0;
  if (d != 0) {
    if (max == c.r) {
      float m = std::fmod((c.g - c.b) / d, 6.0f);
      // fmod keeps the sign of its dividend, so blue above green gives a negative sextant:
      // 0xFF0080 yields about -0.5, which becomes 5.5 and a hue near 330 degrees.
      if (m < 0) m += 6;
      h = m / 6;
    } else if (max == c.g) {
      h = ((c.b - c.r) / d + 2) / 6;
    } else {
      h = ((c.r - c.g) / d + 4) / 6;
    }
  }
  return {h, s, l, alpha};
}

Rgb to_rgb(Hsla c) {
  float chroma = (1 - std::fabs(2 * c.l - 1)) * c.s;
  float x = chroma * (1 - std::fabs(std::fmod(6 * c.h, 2.0f) - 1));
  float m = c.l - chroma / 2;
  Rgb out;
  // Sextant 6 occurs at a hue of exactly 1, which is red just as 0 is.
  switch (static_cast<int>(std::floor(6 * c.h))) {
    case 0:
    case 6:
      out = {chroma + m, x + m, m};
      break;
    case 1:
      out = {x + m, chroma + m, m};
      break;
    case 2:
      out = {m, chroma + m, x + m};
      break;
    case 3:
      out = {m, x + m, chroma + m};
      break;
    case 4:
      out = {x + m, m, chroma + m};
      break;
    default:
      out = {chroma + m, m, x + m};
      break;
  }
  return {clamp01(out.r), clamp01(out.g), clamp01(out.b)};
}

float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float luminance(Hsla c) {
  Rgb rgb = to_rgb(c);
  return 0.2126f * linear(rgb.r) + 0.7152f * linear(rgb.g) + 0.0722f * linear(rgb.b);
}

}  // namespace

Hsla hsla_of(uint32_t rgb, float alpha) {
  return from_rgb({static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
                   static_cast<float>(rgb & 0xff) / 255.0f},
                  alpha);
}

Hsla over(Hsla top, Hsla bottom) {
  float a = top.a + (1 - top.a) * bottom.a;
  // Two fully transparent colours would otherwise divide by zero in mix.
  if (a <= 0) return bottom;
  Rgb t = to_rgb(top);
  Rgb b = to_rgb(bottom);
  auto mix = [&](float bc, float tc) { return (bc * (1 - top.a) * bottom.a + tc * top.a) / a; };
  return from_rgb({mix(b.r, t.r), mix(b.g, t.g), mix(b.b, t.b)}, a);
}

float contrast_ratio(Hsla a, Hsla b) {
  float la = luminance(a);
  float lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Hsla text_color_on(Hsla background) {
  Hsla light = hsla_of(0xFBF6EE);
  Hsla dark = hsla_of(0x1D1619);
  // A tie goes to the light colour.
  return contrast_ratio(light, background) >= contrast_ratio(dark, background) ? light : dark;
}

}  // namespace zorv_ui::theme
