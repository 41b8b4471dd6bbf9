#pragma once

// Colours are HSLA: hue in turns (0 to 1), saturation, lightness and alpha (0 to 1).

#include <cstdint>

namespace frame {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Hsla {
  float h = 0, s = 0, l = 0, a = 0;

  Rgba to_rgba() const;
  static Hsla from_rgba(Rgba c);

  // The same colour with its alpha multiplied by `factor`.
  Hsla alpha_scaled(float factor) const { return {h, s, l, a * factor}; }
  Hsla with_alpha(float alpha) const { return {h, s, l, alpha}; }
  bool is_transparent() const { return a <= 0.0f; }

  friend bool operator==(const Hsla&, const Hsla&) = default;
};

// 0xRRGGBB, fully opaque.
Hsla rgb(uint32_t hex);
// 0xRRGGBBAA.
Hsla rgba(uint32_t hex);
inline Hsla hsla(float h, float s, float l, float a) { return {h, s, l, a}; }
inline Hsla transparent_black() { return {0, 0, 0, 0}; }
inline Hsla black() { return {0, 0, 0, 1}; }
inline Hsla white() { return {0, 0, 1, 1}; }

// One stop of a gradient: a colour at a position from 0 to 1 along the gradient line.
struct ColorStop {
  Hsla color;
  float position = 0;
  friend bool operator==(const ColorStop&, const ColorStop&) = default;
};

// What fills a box: nothing, one colour, or a linear gradient of two stops whose line runs at
// `angle` degrees (0 points up, 90 right, 180 down, as in CSS).
struct Fill {
  enum class Kind : uint8_t { None, Solid, LinearGradient };
  Kind kind = Kind::None;
  Hsla color;  // Solid
  float angle = 180;
  ColorStop from;
  ColorStop to;

  Fill() = default;
  Fill(Hsla c) : kind(Kind::Solid), color(c) {}  // NOLINT: a colour is a fill

  static Fill linear_gradient(float angle_degrees, ColorStop from, ColorStop to) {
    Fill f;
    f.kind = Kind::LinearGradient;
    f.angle = angle_degrees;
    f.from = from;
    f.to = to;
    return f;
  }

  bool is_none() const { return kind == Kind::None || (kind == Kind::Solid && color.is_transparent()); }
  // The fill with every colour's alpha multiplied by `factor`.
  Fill alpha_scaled(float factor) const;

  friend bool operator==(const Fill&, const Fill&) = default;
};

}  // namespace frame
