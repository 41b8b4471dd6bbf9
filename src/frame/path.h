#pragma once

// Paths for canvas painting: straight and cubic Bézier segments, filled or stroked.

#include <expected>
#include <string>
#include <vector>

#include "frame/geometry.h"
#include "frame/scene.h"

namespace frame {

struct PathError {
  std::string reason;
  std::string message() const { return "the path could not be built: " + reason; }
  std::string debug() const { return "PathError { \"" + reason + "\" }"; }
};

struct Path {
  std::vector<PathCommand> commands;
  float stroke_width = 0;  // 0: filled
  Bounds bounds;
};

class PathBuilder {
 public:
  static PathBuilder fill() { return PathBuilder(0); }
  static PathBuilder stroke(float width) { return PathBuilder(width); }

  void move_to(Point<float> to) { commands_.push_back({PathCommand::Kind::MoveTo, to, {}, {}}); }
  void line_to(Point<float> to) { commands_.push_back({PathCommand::Kind::LineTo, to, {}, {}}); }
  void cubic_bezier_to(Point<float> to, Point<float> control1, Point<float> control2) {
    commands_.push_back({PathCommand::Kind::CubicTo, to, control1, control2});
  }
  void close() { commands_.push_back({PathCommand::Kind::Close, {}, {}, {}}); }

  // Fails for an empty path, one that does not begin with a move, a coordinate that is not
  // finite or a stroke width that is negative.
  std::expected<Path, PathError> build() &&;

 private:
  explicit PathBuilder(float stroke) : stroke_(stroke) {}
  std::vector<PathCommand> commands_;
  float stroke_;
};

}  // namespace frame
