/*
 * Lays partial styles over others: a field that is set replaces the one beneath, an unset one
 * leaves it alone. TextStyleRefinement marks a set field by its optional holding a value,
 * StyleRefinement by a StyleField flag beside a plain Style. StyleRefinement::apply_to only merges
 * text refinements into each other, while TextStyleRefinement::apply_to writes one into a real
 * TextStyle.
 */
#include "frame/styled.h"

#include <algorithm>

namespace frame {

// A tag must be exactly four characters; others are dropped without notice, as are repeats and
// tags that come once the array is full.
void FontFeatures::add(std::string_view tag) {
  if (tag.size() != 4) return;
  std::array<char, 4> t{tag[0], tag[1], tag[2], tag[3]};
  for (uint8_t i = 0; i < count; ++i)
    if (tags[i] == t) return;
  if (count < tags.size()) tags[count++] = t;
}

// A field added to the refinement has to be added here, in apply_to and in merge alike, or it gets
// lost in one of them.
bool TextStyleRefinement::empty() const {
  return !color && !family && !weight && !style && !features && !font_size && !line_height && !white_space &&
         !truncate && !align && !underline && !strikethrough && !background;
}

void TextStyleRefinement::apply_to(TextStyle& s, float rem_size) const {
  if (color) s.color = *color;
  if (family) s.font.family = *family;
  if (weight) s.font.weight = *weight;
  if (style) s.font.style = *style;
  if (features) s.font.features = *features;
  // The size in force so far is the base for resolving, and it stays when nothing comes out.
  if (font_size) s.font_size = font_size->resolve(s.font_size, rem_size).value_or(s.font_size);
  if (line_height) s.line_height = *line_height;
  if (white_space) s.white_space = *white_space;
  if (truncate) s.truncate = *truncate;
  if (align) s.align = *align;
  if (underline) s.underline = *underline;
  if (strikethrough) s.strikethrough = *strikethrough;
  if (background) s.background = *background;
}

// `o` wins wherever it is set: a colour set here survives an `o` that sets only the weight.
// Features are replaced as a whole, not joined tag by tag.
void TextStyleRefinement::merge(const TextStyleRefinement& o) {
  if (o.color) color = o.color;
  if (o.family) family = o.family;
  if (o.weight) weight = o.weight;
  if (o.style) style = o.style;
  if (o.features) features = o.features;
  // Carried over unresolved, since neither a base size nor a rem size is known here.
  if (o.font_size) font_size = o.font_size;
  if (o.line_height) line_height = o.line_height;
  if (o.white_space) white_space = o.white_space;
  if (o.truncate) truncate = o.truncate;
  if (o.align) align = o.align;
  if (o.underline) underline = o.underline;
  if (o.strikethrough) strikethrough = o.strikethrough;
  if (o.background) background = o.background;
}

void StyleRefinement::apply_to(Style& b) const {
  if (fields == 0) return;
  const Style& s = style;
  using F = StyleField;
  if (has(F::Display)) b.display = s.display;
  if (has(F::Visibility)) b.visibility = s.visibility;
  if (has(F::Position)) b.position = s.position;
  // Box values such as this one hang on a single flag and are replaced whole; border colours and
  // corner radii further down have a flag for each side or corner.
  if (has(F::Inset)) b.inset = s.inset;
  if (has(F::Size)) b.size = s.size;
  if (has(F::MinSize)) b.min_size = s.min_size;
  if (has(F::MaxSize)) b.max_size = s.max_size;
  if (has(F::Margin)) b.margin = s.margin;
  if (has(F::Padding)) b.padding = s.padding;
  if (has(F::BorderWidths)) b.border_widths = s.border_widths;
  if (has(F::Gap)) b.gap = s.gap;
  if (has(F::FlexDirection)) b.flex_direction = s.flex_direction;
  if (has(F::FlexWrap)) b.flex_wrap = s.flex_wrap;
  if (has(F::FlexGrow)) b.flex_grow = s.flex_grow;
  if (has(F::FlexShrink)) b.flex_shrink = s.flex_shrink;
  if (has(F::FlexBasis)) b.flex_basis = s.flex_basis;
  if (has(F::AlignItems)) b.align_items = s.align_items;
  if (has(F::AlignSelf)) b.align_self = s.align_self;
  if (has(F::AlignContent)) b.align_content = s.align_content;
  if (has(F::JustifyContent)) b.justify_content = s.justify_content;
  if (has(F::Overflow)) b.overflow = s.overflow;
  if (has(F::Background)) b.background = s.background;
  if (has(F::BorderTopColor)) b.border_colors.top = s.border_colors.top;
  if (has(F::BorderRightColor)) b.border_colors.right = s.border_colors.right;
  if (has(F::BorderBottomColor)) b.border_colors.bottom = s.border_colors.bottom;
  if (has(F::BorderLeftColor)) b.border_colors.left = s.border_colors.left;
  if (has(F::BorderStyle)) b.border_style = s.border_style;
  if (has(F::RadiusTopLeft)) b.corner_radii.top_left = s.corner_radii.top_left;
  if (has(F::RadiusTopRight)) b.corner_radii.top_right = s.corner_radii.top_right;
  if (has(F::RadiusBottomRight)) b.corner_radii.bottom_right = s.corner_radii.bottom_right;
  if (has(F::RadiusBottomLeft)) b.corner_radii.bottom_left = s.corner_radii.bottom_left;
  // The shadows and their count travel under one flag, so that they stay in step.
  if (has(F::Shadows)) {
    b.shadows = s.shadows;
    b.shadow_count = s.shadow_count;
  }
  if (has(F::Opacity)) b.opacity = s.opacity;
  if (has(F::Cursor)) b.cursor = s.cursor;
  // Merged rather than assigned, so text fields that `b` already has and `s` does not set survive.
  if (has(F::Text)) b.text.merge(s.text);
}

}  // namespace frame
