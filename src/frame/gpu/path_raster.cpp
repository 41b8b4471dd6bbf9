/*
 * Turns vector paths into 8-bit coverage masks in two stages. to_device() scales and snaps a path,
 * places its mask and hashes the result, so that a caller can look for an equal shape before
 * paying for the pixels. rasterize() then flattens the curves to polylines and feeds polygons to
 * an accumulator, which records signed area changes per cell and sums them along each row. Fills
 * and strokes share that accumulator; a stroke is first broken into quads and discs.
 */
#include "frame/gpu/path_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace frame::gpu {

namespace {

using P = Point<float>;

constexpr float kQuantum = 16.0f;  // positions are snapped to 1/16 px
constexpr float kTolerance = 0.15f;  // largest distance of a flattened curve from the real one, px

P lerp(P a, P b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
float length(P v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Mixes in the bit pattern of the float rather than its numeric value, and depends on the order of
// calls.
void hash_in(uint64_t& h, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  h ^= bits + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

// The subpaths as polylines; `closed` tells which end where they began.
struct Polyline {
  std::vector<P> points;
  bool closed = false;
};

std::vector<Polyline> flatten(std::span<const PathCommand> commands) {
  std::vector<Polyline> out;
  P current{};
  for (const PathCommand& c : commands) {
    switch (c.kind) {
      case PathCommand::Kind::MoveTo:
        out.push_back({{c.to}, false});
        current = c.to;
        break;
      case PathCommand::Kind::LineTo:
        // A path that starts without a MoveTo begins at the origin, where current starts out.
        if (out.empty()) out.push_back({{current}, false});
        out.back().points.push_back(c.to);
        current = c.to;
        break;
      case PathCommand::Kind::CubicTo: {
        if (out.empty()) out.push_back({{current}, false});
        P p0 = current, p1 = c.control1, p2 = c.control2, p3 = c.to;
        // Wang's bound on the segments a cubic needs to stay within the tolerance.
        P d1{p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y};
        P d2{p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y};
        float m = std::max(length(d1), length(d2));
        // A larger second difference means a sharper bend and more segments: m = 10 gives sqrt(50)
        // = 7.07, so 8. Evenly spaced control points on a line give m = 0, which the clamp raises
        // to one segment.
        int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75f * m / kTolerance))), 1, 100);
        for (int i = 1; i <= n; ++i) {
          float t = static_cast<float>(i) / static_cast<float>(n);
          P a = lerp(p0, p1, t), b = lerp(p1, p2, t), cc = lerp(p2, p3, t);
          P ab = lerp(a, b, t), bc = lerp(b, cc, t);
          out.back().points.push_back(lerp(ab, bc, t));
        }
        current = p3;
        break;
      }
      case PathCommand::Kind::Close:
        if (!out.empty()) {
          out.back().closed = true;
          // Closing moves the pen back to the start of the subpath.
          current = out.back().points.front();
        }
        break;
    }
  }
  return out;
}

// Signed area coverage: each edge adds its share to the cells it crosses; a running sum
// along a row then gives the winding-weighted coverage of each pixel.
class Accumulator {
 public:
  // Two spare cells per row take the shares that fall at or beyond the right edge; coverage() does
  // not read them.
  Accumulator(uint32_t w, uint32_t h) : w_(w), h_(h), acc_(static_cast<size_t>(w + 2) * h, 0.0f) {}

  void line(P p0, P p1) {
    // A horizontal edge spans no height, so it changes no winding.
    if (p0.y == p1.y) return;
    float dir = 1;
    if (p0.y > p1.y) {
      // Edges are walked downwards; dir remembers the real direction, so an upward edge subtracts
      // what a downward one adds.
      std::swap(p0, p1);
      dir = -1;
    }
    float dxdy = (p1.x - p0.x) / (p1.y - p0.y);
    float y_start = std::max(0.0f, p0.y);
    float y_end = std::min(static_cast<float>(h_), p1.y);
    if (y_start >= y_end) return;
    // Moves x along the edge to where it enters the mask, as the part above row 0 is skipped.
    float x = p0.x + (y_start - p0.y) * dxdy;
    size_t stride = w_ + 2;
    for (auto row = static_cast<uint32_t>(y_start); static_cast<float>(row) < y_end && row < h_; ++row) {
      float dy = std::min(static_cast<float>(row + 1), y_end) - std::max(static_cast<float>(row), y_start);
      float x_next = x + dxdy * dy;
      float d = dy * dir;
      float x0 = std::min(x, x_next), x1 = std::max(x, x_next);
      float* cells = &acc_[row * stride];
      float x0_floor = std::floor(x0);
      int x0i = static_cast<int>(x0_floor);
      float x1_ceil = std::ceil(x1);
      int x1i = static_cast<int>(x1_ceil);
      // The edge stays within one column in this row. An upright edge at x = 2.25 over a full row
      // puts 0.75 in cell 2 and 0.25 in cell 3, so the running sum is 0.75 at pixel 2 and 1 from
      // pixel 3 on.
      if (x1i <= x0i + 1) {
        float mid = 0.5f * (x + x_next) - x0_floor;
        add(cells, x0i, d - d * mid);
        add(cells, x0i + 1, d * mid);
      } else {
        // The edge crosses several columns, and its shares still add up to d. From x = 0.5 to 2.5
        // over a full row, the cells get 0.0625, 0.4375, 0.4375 and 0.0625, so the running sum
        // climbs 0.0625, 0.5, 0.9375, 1.
        float s = 1.0f / (x1 - x0);
        float x0f = x0 - x0_floor;
        float a0 = 0.5f * s * (1 - x0f) * (1 - x0f);
        float x1f = x1 - x1_ceil + 1;
        float am = 0.5f * s * x1f * x1f;
        add(cells, x0i, d * a0);
        if (x1i == x0i + 2) {
          add(cells, x0i + 1, d * (1 - a0 - am));
        } else {
          float a1 = s * (1.5f - x0f);
          add(cells, x0i + 1, d * (a1 - a0));
          for (int xi = x0i + 2; xi < x1i - 1; ++xi) add(cells, xi, d * s);
          float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
          add(cells, x1i - 1, d * (1 - a2 - am));
        }
        add(cells, x1i, d * am);
      }
      x = x_next;
    }
  }

  void polygon(std::span<const P> points) {
    for (size_t i = 0; i < points.size(); ++i) line(points[i], points[(i + 1) % points.size()]);
  }

  std::vector<uint8_t> coverage() const {
    std::vector<uint8_t> out(static_cast<size_t>(w_) * h_);
    size_t stride = w_ + 2;
    for (uint32_t y = 0; y < h_; ++y) {
      float sum = 0;
      for (uint32_t x = 0; x < w_; ++x) {
        sum += acc_[y * stride + x];
        // Taking the magnitude makes both winding directions count, and the cap turns overlaps
        // into plain full coverage: a sum of 2 or of -1 gives 255.
        float c = std::min(1.0f, std::fabs(sum));
        out[static_cast<size_t>(y) * w_ + x] = static_cast<uint8_t>(std::lround(c * 255));
      }
    }
    return out;
  }

 private:
  // What lies left of the mask is charged to column 0, so the pixels to its right still see the
  // full winding.
  void add(float* cells, int x, float v) { cells[std::clamp(x, 0, static_cast<int>(w_ + 1))] += v; }

  uint32_t w_, h_;
  std::vector<float> acc_;
};

}  // namespace

bool DevicePath::same_shape(const DevicePath& o) const {
  // The hash rejects most mismatches cheaply; the comparison below settles collisions. The
  // position is left out, so a moved shape can share a mask.
  if (shape_hash != o.shape_hash || stroke_width != o.stroke_width || width != o.width || height != o.height ||
      commands.size() != o.commands.size())
    return false;
  for (size_t i = 0; i < commands.size(); ++i) {
    const PathCommand &a = commands[i], &b = o.commands[i];
    if (a.kind != b.kind || a.to != b.to || a.control1 != b.control1 || a.control2 != b.control2) return false;
  }
  return true;
}

DevicePath to_device(std::span<const PathCommand> commands, float stroke_width, float scale) {
  DevicePath out;
  out.stroke_width = stroke_width * scale;
  float inf = std::numeric_limits<float>::infinity();
  float min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  auto extend = [&](P p) {
    min_x = std::min(min_x, p.x * scale);
    min_y = std::min(min_y, p.y * scale);
    max_x = std::max(max_x, p.x * scale);
    max_y = std::max(max_y, p.y * scale);
  };
  for (const PathCommand& c : commands) {
    if (c.kind == PathCommand::Kind::Close) continue;
    extend(c.to);
    if (c.kind == PathCommand::Kind::CubicTo) {
      extend(c.control1);
      extend(c.control2);
    }
  }
  // Without points the minimum stays above the maximum, and the path keeps a zero-sized mask, as
  // it does when its extent is not finite.
  if (!(min_x <= max_x) || !std::isfinite(min_x) || !std::isfinite(max_x) || !std::isfinite(min_y) ||
      !std::isfinite(max_y))
    return out;
  float half = out.stroke_width / 2;
  // Leaves spare pixels around the shape. A fill from 10.3 to 20.6 gets x = 9 and width 21 + 2 - 9
  // = 14.
  out.x = static_cast<int32_t>(std::floor(min_x - half)) - 1;
  out.y = static_cast<int32_t>(std::floor(min_y - half)) - 1;
  out.width = static_cast<uint32_t>(static_cast<int32_t>(std::ceil(max_x + half)) + 2 - out.x);
  out.height = static_cast<uint32_t>(static_cast<int32_t>(std::ceil(max_y + half)) + 2 - out.y);
  // Relative to the mask and then snapped: 1.28 becomes round(20.48) / 16 = 1.25. Subtracting the
  // whole-pixel origin first makes shapes that are whole pixels apart equal.
  auto local = [&](P p) {
    return P{std::round((p.x * scale - static_cast<float>(out.x)) * kQuantum) / kQuantum,
             std::round((p.y * scale - static_cast<float>(out.y)) * kQuantum) / kQuantum};
  };
  uint64_t h = 1469598103934665603ull;
  hash_in(h, out.stroke_width);
  out.commands.reserve(commands.size());
  for (const PathCommand& c : commands) {
    PathCommand d{c.kind, {}, {}, {}};
    // Close has no point, so its coordinates stay zero and are hashed like the others.
    if (c.kind != PathCommand::Kind::Close) d.to = local(c.to);
    if (c.kind == PathCommand::Kind::CubicTo) {
      d.control1 = local(c.control1);
      d.control2 = local(c.control2);
    }
    hash_in(h, static_cast<float>(d.kind));
    hash_in(h, d.to.x);
    hash_in(h, d.to.y);
    hash_in(h, d.control1.x);
    hash_in(h, d.control1.y);
    hash_in(h, d.control2.x);
    hash_in(h, d.control2.y);
    out.commands.push_back(d);
  }
  out.shape_hash = h;
  return out;
}

std::vector<uint8_t> rasterize(const DevicePath& path) {
  if (path.width == 0 || path.height == 0) return {};
  Accumulator acc(path.width, path.height);
  std::vector<Polyline> lines = flatten(path.commands);
  if (path.stroke_width <= 0) {
    // Fewer than three points enclose no area. polygon() joins the last point to the first, so
    // open subpaths are filled as if closed.
    for (const Polyline& l : lines)
      if (l.points.size() >= 3) acc.polygon(l.points);
    return acc.coverage();
  }
  // A stroke is the union of a quad per segment and a disc at each joint, all wound the same
  // way so that their overlaps add up rather than cancel.
  float hw = path.stroke_width / 2;
  // Larger discs get more sides: a half width of 5 gives 20, while 1.5 gives 6, raised to 8.
  int disc_sides = std::clamp(static_cast<int>(std::ceil(hw * 4)), 8, 48);
  std::vector<P> disc;
  auto add_disc = [&](P c) {
    disc.clear();
    for (int i = 0; i < disc_sides; ++i) {
      // Clockwise on screen, as the segment quads are.
      float a = -2 * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(disc_sides);
      disc.push_back({c.x + hw * std::cos(a), c.y + hw * std::sin(a)});
    }
    acc.polygon(disc);
  };
  for (const Polyline& l : lines) {
    std::vector<P> pts;
    // Repeated points are dropped, as they give a segment no direction; a closed subpath then gets
    // its start again as its end.
    for (P p : l.points)
      if (pts.empty() || p != pts.back()) pts.push_back(p);
    if (l.closed && pts.size() > 1 && pts.front() != pts.back()) pts.push_back(pts.front());
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      P a = pts[i], b = pts[i + 1];
      P d{b.x - a.x, b.y - a.y};
      float len = length(d);
      if (len == 0) continue;
      // The segment's normal, scaled to half the stroke width: from (0, 0) to (10, 0) with hw = 2
      // it is (0, 2), and the quad spans y from -2 to 2.
      P n{-d.y / len * hw, d.x / len * hw};
      P quad[4] = {{a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}};
      acc.polygon(quad);
      // The ends of an open subpath get no disc and stay butt; on a closed one the last segment's
      // end is a joint too.
      bool joint = i + 2 < pts.size() || l.closed;
      if (joint) add_disc(b);
    }
  }
  return acc.coverage();
}

}  // namespace frame::gpu
