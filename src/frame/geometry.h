/*
 * Supplies the value types for positions, sizes, per-side and per-corner values, and rectangles. A
 * rectangle is stored as origin and size, its far edges are computed on demand, and its operations
 * return new values. Sizes are not checked on construction, so a negative one can arise and
 * is_empty is the test for it.
 */
#pragma once

// Plain geometry in logical pixels (32-bit floats, y growing downwards).

#include <algorithm>
#include <cmath>

namespace frame {

template <class T = float>
struct Point {
  T x{};
  T y{};

  friend bool operator==(const Point&, const Point&) = default;
  Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
  Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
  Point& operator+=(const Point& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
};

template <class T = float>
struct Size {
  T width{};
  T height{};

  friend bool operator==(const Size&, const Size&) = default;
};

// Four values, one per side, in the order top, right, bottom, left.
template <class T>
struct Edges {
  T top{};
  T right{};
  T bottom{};
  T left{};

  static Edges all(T v) { return {v, v, v, v}; }
  friend bool operator==(const Edges&, const Edges&) = default;
};

template <class T>
struct Corners {
  T top_left{};
  T top_right{};
  T bottom_right{};
  T bottom_left{};

  static Corners all(T v) { return {v, v, v, v}; }
  friend bool operator==(const Corners&, const Corners&) = default;
};

struct Bounds {
  Point<float> origin;
  Size<float> size;

  float left() const { return origin.x; }
  float top() const { return origin.y; }
  float right() const { return origin.x + size.width; }
  float bottom() const { return origin.y + size.height; }
  Point<float> bottom_right() const { return {right(), bottom()}; }
  Point<float> center() const { return {origin.x + size.width * 0.5f, origin.y + size.height * 0.5f}; }

  // Half-open: the right and bottom edges are outside.
  bool contains(Point<float> p) const { return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom(); }

  // Written as negated comparisons so that a NaN size counts as empty too.
  bool is_empty() const { return !(size.width > 0.0f) || !(size.height > 0.0f); }

  // Rectangles that do not meet give a zero size, not a negative one: spans 0 to 10 and 20 to 30
  // give left 20, right 10 and width 0.
  Bounds intersect(const Bounds& o) const {
    float l = std::max(left(), o.left());
    float t = std::max(top(), o.top());
    float r = std::min(right(), o.right());
    float b = std::min(bottom(), o.bottom());
    return {{l, t}, {std::max(0.0f, r - l), std::max(0.0f, b - t)}};
  }

  Bounds offset(Point<float> d) const { return {origin + d, size}; }

  // Nothing is clamped: insets of 6 on both sides of a width of 10 leave -2, which is_empty
  // reports.
  Bounds inset(const Edges<float>& e) const {
    return {{origin.x + e.left, origin.y + e.top},
            {size.width - e.left - e.right, size.height - e.top - e.bottom}};
  }

  // Each side moves by the amount, so both dimensions grow by twice that; a negative amount
  // shrinks.
  Bounds dilate(float amount) const {
    return {{origin.x - amount, origin.y - amount}, {size.width + 2 * amount, size.height + 2 * amount}};
  }

  friend bool operator==(const Bounds&, const Bounds&) = default;
};

}  // namespace frame
