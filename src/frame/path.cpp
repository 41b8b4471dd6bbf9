/*
 * Checks the collected commands and turns them into a path with its bounds, or gives the first
 * reason it cannot. Building uses up the builder, as the commands move into the result.
 */
#include "frame/path.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace frame {

std::expected<Path, PathError> PathBuilder::build() && {
  if (commands_.empty()) return std::unexpected(PathError{"it is empty"});
  if (commands_.front().kind != PathCommand::Kind::MoveTo) {
    return std::unexpected(PathError{"it does not begin with a move"});
  }
  // The negated comparison also catches NaN, which compares false with everything.
  if (!(stroke_ >= 0) || !std::isfinite(stroke_)) return std::unexpected(PathError{"the stroke width is not valid"});
  float inf = std::numeric_limits<float>::infinity();
  float min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  auto add = [&](Point<float> p) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
    return std::isfinite(p.x) && std::isfinite(p.y);
  };
  for (const PathCommand& c : commands_) {
    if (c.kind == PathCommand::Kind::Close) continue;
    bool ok = add(c.to);
    // A cubic curve stays within the hull of its end and control points, so including them gives
    // bounds that hold it, if not the tightest.
    if (c.kind == PathCommand::Kind::CubicTo) ok = add(c.control1) && add(c.control2) && ok;
    if (!ok) return std::unexpected(PathError{"a point is not finite"});
  }
  // Half the stroke lies on each side: x from 10 to 20 with width 4 gives left 8 and width 14.
  float half = stroke_ / 2;
  Path out;
  out.commands = std::move(commands_);
  out.stroke_width = stroke_;
  out.bounds = {{min_x - half, min_y - half}, {max_x - min_x + stroke_, max_y - min_y + stroke_}};
  return out;
}

}  // namespace frame
