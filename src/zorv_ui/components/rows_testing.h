#pragma once

// Helpers of the row and menu tests: what the last frame painted at a place.

#include <optional>
#include <vector>

#include "frame/scene.h"
#include "frame/window.h"

namespace zorv_ui::components::testing {

// The solid background painted last with exactly these bounds.
inline std::optional<frame::Hsla> fill_of(const frame::Scene& scene, const frame::Bounds& bounds) {
  std::optional<frame::Hsla> out;
  for (const frame::Quad& q : scene.quads())
    if (q.bounds == bounds && q.background.kind == frame::Fill::Kind::Solid) out = q.background.color;
  return out;
}

// The solid background of the element with this id in the last frame.
inline std::optional<frame::Hsla> fill_of(const frame::Window& window, const frame::ElementId& id) {
  auto bounds = window.element_bounds(id);
  if (!bounds) return std::nullopt;
  return fill_of(window.scene(), *bounds);
}

// The border painted with exactly these bounds (borders are drawn over the children).
inline std::optional<frame::Quad> border_of(const frame::Scene& scene, const frame::Bounds& bounds) {
  for (const frame::Quad& q : scene.quads())
    if (q.bounds == bounds && q.border_widths != frame::Edges<float>{}) return q;
  return std::nullopt;
}

// The icons drawn inside `bounds`, in paint order.
inline std::vector<frame::IconSprite> icons_in(const frame::Scene& scene, const frame::Bounds& bounds) {
  std::vector<frame::IconSprite> out;
  for (const frame::IconSprite& i : scene.icons())
    if (bounds.contains(i.bounds.center())) out.push_back(i);
  return out;
}

// The text of the glyphs drawn inside `bounds` (the fixed text system's glyphs are code points).
inline std::u32string glyphs_in(const frame::Scene& scene, const frame::Bounds& bounds) {
  std::u32string out;
  for (const frame::GlyphSprite& g : scene.glyphs())
    if (bounds.contains(g.origin) || bounds.contains({g.origin.x, g.origin.y - 1})) out.push_back(g.glyph);
  return out;
}

}  // namespace zorv_ui::components::testing
