#pragma once

// The scene: what painting a frame produces, an ordered list of primitives, each clipped to a
// rectangle. Later primitives are drawn over earlier ones; a renderer draws runs of primitives
// of one kind in one batch.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "frame/color.h"
#include "frame/geometry.h"
#include "frame/kept_storage.h"
#include "frame/shared_string.h"
#include "frame/style.h"

namespace frame {

using FontId = uint32_t;
using GlyphId = uint32_t;

struct Quad {
  Bounds bounds;
  Bounds clip;
  Fill background;
  Edges<float> border_widths;
  Edges<Hsla> border_colors;
  BorderStyle border_style = BorderStyle::Solid;
  Corners<float> corner_radii;
  friend bool operator==(const Quad&, const Quad&) = default;
};

struct Shadow {
  Bounds bounds;  // the box that casts it (already offset and spread)
  Bounds clip;
  Corners<float> corner_radii;
  Hsla color;
  float blur = 0;
  bool inset = false;
  float spread = 0;  // for inset rings: how far the ring reaches inwards
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

// A line under or through text.
struct Underline {
  Point<float> origin;
  float width = 0;
  float thickness = 1;
  Hsla color;
  bool wavy = false;
  bool strikethrough = false;
  Bounds clip;
  friend bool operator==(const Underline&, const Underline&) = default;
};

// One glyph drawn in one colour (rasterised by the renderer's atlas).
struct GlyphSprite {
  Point<float> origin;  // on the baseline
  FontId font = 0;
  GlyphId glyph = 0;
  float font_size = 0;
  Hsla color;
  Bounds clip;
  friend bool operator==(const GlyphSprite&, const GlyphSprite&) = default;
};

// An SVG asset drawn as a mask in one colour.
struct IconSprite {
  Bounds bounds;
  SharedString path;
  Hsla color;
  float rotation = 0;  // radians, about the centre
  Bounds clip;
  friend bool operator==(const IconSprite&, const IconSprite&) = default;
};

// Pixels of a raster image: rows of straight RGBA bytes.
struct RenderImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

struct ImageSprite {
  Bounds bounds;
  Corners<float> corner_radii;
  std::shared_ptr<const RenderImage> image;
  float opacity = 1;
  Bounds clip;
  friend bool operator==(const ImageSprite&, const ImageSprite&) = default;
};

struct PathCommand {
  enum class Kind : uint8_t { MoveTo, LineTo, CubicTo, Close };
  Kind kind;
  Point<float> to;
  Point<float> control1;
  Point<float> control2;
  friend bool operator==(const PathCommand&, const PathCommand&) = default;
};

// A filled path, or a stroke of `stroke_width` along it.
struct PathPrimitive {
  Bounds bounds;
  Bounds clip;
  Hsla color;
  float stroke_width = 0;  // 0: filled
  uint32_t first_command = 0;
  uint32_t command_count = 0;
  friend bool operator==(const PathPrimitive&, const PathPrimitive&) = default;
};

enum class PrimitiveKind : uint8_t { Quad, Shadow, Underline, Glyph, Icon, Image, Path };

struct PrimitiveRef {
  PrimitiveKind kind;
  uint32_t index;
  friend bool operator==(const PrimitiveRef&, const PrimitiveRef&) = default;
};

class Scene {
 public:
  // Empties the scene; its storage is kept for the next frame, within a few times what recent
  // frames needed (kept_storage.h).
  void clear();
  // The bytes its storage takes.
  size_t storage_bytes() const;

  void push(const Quad& q);
  void push(const Shadow& s);
  void push(const Underline& u);
  void push(const GlyphSprite& g);
  void push(IconSprite i);
  void push(ImageSprite i);
  void push_path(PathPrimitive p, std::span<const PathCommand> commands);

  // Every primitive in paint order.
  std::span<const PrimitiveRef> order() const { return order_; }
  std::span<const Quad> quads() const { return quads_; }
  std::span<const Shadow> shadows() const { return shadows_; }
  std::span<const Underline> underlines() const { return underlines_; }
  std::span<const GlyphSprite> glyphs() const { return glyphs_; }
  std::span<const IconSprite> icons() const { return icons_; }
  std::span<const ImageSprite> images() const { return images_; }
  std::span<const PathPrimitive> paths() const { return paths_; }
  std::span<const PathCommand> path_commands(const PathPrimitive& p) const {
    return std::span<const PathCommand>(commands_).subspan(p.first_command, p.command_count);
  }

  // The same primitives in the same order: the two scenes draw the same pixels. An image is
  // the same only as the same shared pixels. Counts first, then what differs first when a view
  // moves (its glyphs), so that a changed frame is told apart early.
  friend bool operator==(const Scene& a, const Scene& b) {
    return a.order_.size() == b.order_.size() && a.glyphs_.size() == b.glyphs_.size() &&
           a.quads_.size() == b.quads_.size() && a.paths_.size() == b.paths_.size() && a.glyphs_ == b.glyphs_ &&
           a.quads_ == b.quads_ && a.paths_ == b.paths_ && a.commands_ == b.commands_ && a.shadows_ == b.shadows_ &&
           a.underlines_ == b.underlines_ && a.icons_ == b.icons_ && a.images_ == b.images_ && a.order_ == b.order_;
  }

 private:
  std::vector<PrimitiveRef> order_;
  std::vector<Quad> quads_;
  std::vector<Shadow> shadows_;
  std::vector<Underline> underlines_;
  std::vector<GlyphSprite> glyphs_;
  std::vector<IconSprite> icons_;
  std::vector<ImageSprite> images_;
  std::vector<PathPrimitive> paths_;
  std::vector<PathCommand> commands_;
  TrimClock trim_clock_;
};

}  // namespace frame
