#pragma once

// Styles: the flexbox layout properties, the paint properties of a box and the inherited
// text style. Sizes are border-box sizes.

#include <array>
#include <cstdint>
#include <optional>

#include "frame/color.h"
#include "frame/geometry.h"
#include "frame/platform.h"
#include "frame/shared_string.h"

namespace frame {

// A length: auto, pixels, rems (times the window's rem size) or a fraction of the
// containing block's size.
struct Length {
  enum class Unit : uint8_t { Auto, Px, Rems, Fraction };
  Unit unit = Unit::Auto;
  float value = 0;

  bool is_auto() const { return unit == Unit::Auto; }
  // Pixels, or nothing for auto and for a fraction of an unknown size.
  std::optional<float> resolve(std::optional<float> reference, float rem_size) const {
    switch (unit) {
      case Unit::Auto:
        return std::nullopt;
      case Unit::Px:
        return value;
      case Unit::Rems:
        return value * rem_size;
      case Unit::Fraction:
        if (!reference) return std::nullopt;
        return value * *reference;
    }
    return std::nullopt;
  }
  // For lengths where auto means zero (padding, gaps).
  float resolve_or_zero(std::optional<float> reference, float rem_size) const {
    return resolve(reference, rem_size).value_or(0.0f);
  }
  friend bool operator==(const Length&, const Length&) = default;
};

inline Length px(float v) { return {Length::Unit::Px, v}; }
inline Length rems(float v) { return {Length::Unit::Rems, v}; }
// A fraction of the containing block: relative(0.5) is 50 %.
inline Length relative(float fraction) { return {Length::Unit::Fraction, fraction}; }
inline Length pct(float percent) { return {Length::Unit::Fraction, percent / 100.0f}; }
inline Length auto_length() { return {}; }

enum class DisplayMode : uint8_t { Block, Flex, None };
enum class Position : uint8_t { Relative, Absolute };
enum class FlexDirection : uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : uint8_t { NoWrap, Wrap, WrapReverse };
enum class Align : uint8_t { Auto, Start, End, Center, Baseline, Stretch };
enum class Justify : uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignContent : uint8_t { Start, End, Center, Stretch, SpaceBetween, SpaceAround, SpaceEvenly };
enum class Overflow : uint8_t { Visible, Hidden, Scroll };
enum class Visibility : uint8_t { Visible, Hidden };
enum class BorderStyle : uint8_t { Solid, Dashed };

enum class FontWeight : uint16_t {
  Thin = 100,
  Light = 300,
  Normal = 400,
  Medium = 500,
  Semibold = 600,
  Bold = 700,
  Black = 900,
};
enum class FontStyle : uint8_t { Normal, Italic };
enum class WhiteSpace : uint8_t { Normal, NoWrap };
enum class TextAlign : uint8_t { Left, Center, Right };
// Where text that does not fit its one line is cut and an ellipsis shown.
enum class Truncate : uint8_t { None, Start, Middle, End };

// OpenType features switched on, such as "tnum" (at most four).
struct FontFeatures {
  std::array<std::array<char, 4>, 4> tags{};
  uint8_t count = 0;
  void add(std::string_view tag);
  friend bool operator==(const FontFeatures&, const FontFeatures&) = default;
};

struct Font {
  Font() = default;
  explicit Font(SharedString f, FontWeight w = FontWeight::Normal) : family(std::move(f)), weight(w) {}

  SharedString family;
  FontWeight weight = FontWeight::Normal;
  FontStyle style = FontStyle::Normal;
  FontFeatures features;
  friend bool operator==(const Font&, const Font&) = default;
};

struct Decoration {
  float thickness = 1;
  std::optional<Hsla> color;  // the text's colour when unset
  bool wavy = false;
  friend bool operator==(const Decoration&, const Decoration&) = default;
};

// The resolved text style of an element (inherited from its ancestors).
struct TextStyle {
  Hsla color = black();
  Font font{"Geist"};
  float font_size = 16;    // pixels
  Length line_height = {Length::Unit::Fraction, 1.25f};  // a fraction is of the font size
  WhiteSpace white_space = WhiteSpace::Normal;
  Truncate truncate = Truncate::None;
  TextAlign align = TextAlign::Left;
  std::optional<Decoration> underline;
  std::optional<Decoration> strikethrough;
  std::optional<Hsla> background;

  float line_height_px(float rem_size) const {
    if (line_height.unit == Length::Unit::Fraction) return line_height.value * font_size;
    return line_height.resolve(0.0f, rem_size).value_or(font_size * 1.25f);
  }
};

// The text properties an element sets; the rest are inherited.
struct TextStyleRefinement {
  std::optional<Hsla> color;
  std::optional<SharedString> family;
  std::optional<FontWeight> weight;
  std::optional<FontStyle> style;
  std::optional<FontFeatures> features;
  std::optional<Length> font_size;  // px or rems
  std::optional<Length> line_height;
  std::optional<WhiteSpace> white_space;
  std::optional<Truncate> truncate;
  std::optional<TextAlign> align;
  std::optional<Decoration> underline;
  std::optional<Decoration> strikethrough;
  std::optional<Hsla> background;

  bool empty() const;
  void apply_to(TextStyle& style, float rem_size) const;
  void merge(const TextStyleRefinement& other);  // `other` wins
};

struct BoxShadow {
  Hsla color;
  Point<float> offset;
  float blur = 0;
  float spread = 0;
  bool inset = false;  // drawn inside the box's edge (a ring)
  friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

struct Style {
  // Layout
  DisplayMode display = DisplayMode::Block;
  Visibility visibility = Visibility::Visible;
  Position position = Position::Relative;
  Edges<Length> inset;
  Size<Length> size;
  Size<Length> min_size;
  Size<Length> max_size;
  Edges<Length> margin{px(0), px(0), px(0), px(0)};
  Edges<Length> padding{px(0), px(0), px(0), px(0)};
  Edges<float> border_widths;
  Size<Length> gap{px(0), px(0)};  // width: between columns, height: between rows
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  float flex_grow = 0;
  float flex_shrink = 1;
  Length flex_basis;
  Align align_items = Align::Stretch;
  Align align_self = Align::Auto;
  AlignContent align_content = AlignContent::Stretch;
  Justify justify_content = Justify::Start;
  Point<Overflow> overflow{Overflow::Visible, Overflow::Visible};

  // Paint
  Fill background;
  Edges<Hsla> border_colors;
  BorderStyle border_style = BorderStyle::Solid;
  Corners<float> corner_radii;
  std::array<BoxShadow, 4> shadows{};
  uint8_t shadow_count = 0;
  float opacity = 1;
  std::optional<CursorStyle> cursor;

  // Inherited by the element's text and descendants
  TextStyleRefinement text;

  bool has_border() const {
    return border_widths.top > 0 || border_widths.right > 0 || border_widths.bottom > 0 || border_widths.left > 0;
  }
};

// Which fields of a Style a refinement sets.
enum class StyleField : uint8_t {
  Display, Visibility, Position, Inset, Size, MinSize, MaxSize, Margin, Padding, BorderWidths, Gap,
  FlexDirection, FlexWrap, FlexGrow, FlexShrink, FlexBasis, AlignItems, AlignSelf, AlignContent, JustifyContent,
  Overflow, Background, BorderTopColor, BorderRightColor, BorderBottomColor, BorderLeftColor, BorderStyle,
  RadiusTopLeft, RadiusTopRight, RadiusBottomRight, RadiusBottomLeft, Shadows, Opacity, Cursor, Text,
};

}  // namespace frame
