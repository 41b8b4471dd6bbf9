/*
 * Gives a class D chainable setters that write into a Style which D owns. Each setter reaches
 * set(), which asks D's style_for() for the Style, runs a small lambda on it and hands the same
 * object back as an rvalue, so a chain works on a temporary. Svg answers style_for() with its
 * plain Style, while StyleRefinement also marks the named StyleField in a bit mask, which is how a
 * partial style knows what was set. Calls take effect in the order written: a later one replaces
 * the value of an earlier one, except that shadows and font features build up.
 */
#pragma once

// The style builder shared by every element that has a style, and by the refinements that
// describe a hover or pressed look: `div().flex().gap(px(8)).hover([](StyleRefinement s) {
// return std::move(s).bg(c); })`.

#include <utility>

#include "frame/style.h"

namespace frame {

// D must derive from Styled<D> and offer a style_for(StyleField) returning Style& that this base
// can call; the casts to D rely on it, and there is no virtual call. The returned D&& refers to
// the object itself, so when a chain starts on a temporary its result has to be moved into a value
// before the full expression ends.
template <class D>
class Styled {
 public:
  // Display and visibility
  D&& block() { return set(StyleField::Display, [](Style& s) { s.display = DisplayMode::Block; }); }
  D&& flex() { return set(StyleField::Display, [](Style& s) { s.display = DisplayMode::Flex; }); }
  // Writes the display mode, so a later block() or flex() undoes it but visible() does not.
  D&& hidden() { return set(StyleField::Display, [](Style& s) { s.display = DisplayMode::None; }); }
  D&& visible() { return set(StyleField::Visibility, [](Style& s) { s.visibility = Visibility::Visible; }); }
  // Independent of the display mode: a hidden() element stays hidden whatever is set here, and the
  // reverse.
  D&& invisible() { return set(StyleField::Visibility, [](Style& s) { s.visibility = Visibility::Hidden; }); }

  // Flex container
  D&& flex_row() { return direction(FlexDirection::Row); }
  D&& flex_col() { return direction(FlexDirection::Column); }
  D&& flex_row_reverse() { return direction(FlexDirection::RowReverse); }
  D&& flex_col_reverse() { return direction(FlexDirection::ColumnReverse); }
  D&& flex_wrap() { return set(StyleField::FlexWrap, [](Style& s) { s.flex_wrap = FlexWrap::Wrap; }); }
  D&& flex_wrap_reverse() { return set(StyleField::FlexWrap, [](Style& s) { s.flex_wrap = FlexWrap::WrapReverse; }); }
  D&& flex_nowrap() { return set(StyleField::FlexWrap, [](Style& s) { s.flex_wrap = FlexWrap::NoWrap; }); }
  D&& gap(Length l) {
    return set(StyleField::Gap, [l](Style& s) { s.gap = {l, l}; });
  }
  // Shares one StyleField with gap_y(), so has(StyleField::Gap) on a refinement cannot tell which
  // of the two axes was set.
  D&& gap_x(Length l) {
    return set(StyleField::Gap, [l](Style& s) { s.gap.width = l; });
  }
  D&& gap_y(Length l) {
    return set(StyleField::Gap, [l](Style& s) { s.gap.height = l; });
  }
  D&& items_start() { return items(Align::Start); }
  D&& items_end() { return items(Align::End); }
  D&& items_center() { return items(Align::Center); }
  D&& items_baseline() { return items(Align::Baseline); }
  D&& items_stretch() { return items(Align::Stretch); }
  D&& justify_start() { return justify(Justify::Start); }
  D&& justify_end() { return justify(Justify::End); }
  D&& justify_center() { return justify(Justify::Center); }
  D&& justify_between() { return justify(Justify::SpaceBetween); }
  D&& justify_around() { return justify(Justify::SpaceAround); }
  D&& justify_evenly() { return justify(Justify::SpaceEvenly); }
  D&& content_start() { return content(AlignContent::Start); }
  D&& content_end() { return content(AlignContent::End); }
  D&& content_center() { return content(AlignContent::Center); }
  D&& content_stretch() { return content(AlignContent::Stretch); }
  D&& content_between() { return content(AlignContent::SpaceBetween); }
  D&& content_around() { return content(AlignContent::SpaceAround); }
  D&& content_evenly() { return content(AlignContent::SpaceEvenly); }

  // Flex item
  D&& flex_grow(float f = 1) {
    return set(StyleField::FlexGrow, [f](Style& s) { s.flex_grow = f; });
  }
  // The default argument equals the value a fresh Style already has, so a bare flex_shrink()
  // matters only after another call changed it, or in a refinement, where it marks the field.
  D&& flex_shrink(float f = 1) {
    return set(StyleField::FlexShrink, [f](Style& s) { s.flex_shrink = f; });
  }
  D&& flex_shrink_0() { return flex_shrink(0); }
  D&& flex_basis(Length l) {
    return set(StyleField::FlexBasis, [l](Style& s) { s.flex_basis = l; });
  }
  // grow 1, shrink 1, basis 0 %
  D&& flex_1() { return flex_grow(1).flex_shrink(1).flex_basis(frame::relative(0)); }
  // grow 1, shrink 1, basis auto
  D&& flex_auto() { return flex_grow(1).flex_shrink(1).flex_basis(auto_length()); }
  // grow 0, shrink 1, basis auto
  D&& flex_initial() { return flex_grow(0).flex_shrink(1).flex_basis(auto_length()); }
  // grow 0, shrink 0, basis auto
  D&& flex_none() { return flex_grow(0).flex_shrink(0).flex_basis(auto_length()); }
  D&& self_start() { return self_align(Align::Start); }
  D&& self_end() { return self_align(Align::End); }
  D&& self_center() { return self_align(Align::Center); }
  D&& self_baseline() { return self_align(Align::Baseline); }
  D&& self_stretch() { return self_align(Align::Stretch); }

  // Position
  D&& relative() { return set(StyleField::Position, [](Style& s) { s.position = Position::Relative; }); }
  D&& absolute() { return set(StyleField::Position, [](Style& s) { s.position = Position::Absolute; }); }
  // Replaces all four sides, so it belongs before the single-side setters: inset(px(0)).top(px(8))
  // leaves top at 8, while the reverse order leaves it at 0.
  D&& inset(Length l) {
    return set(StyleField::Inset, [l](Style& s) { s.inset = Edges<Length>::all(l); });
  }
  D&& top(Length l) {
    return set(StyleField::Inset, [l](Style& s) { s.inset.top = l; });
  }
  D&& right(Length l) {
    return set(StyleField::Inset, [l](Style& s) { s.inset.right = l; });
  }
  D&& bottom(Length l) {
    return set(StyleField::Inset, [l](Style& s) { s.inset.bottom = l; });
  }
  D&& left(Length l) {
    return set(StyleField::Inset, [l](Style& s) { s.inset.left = l; });
  }

  // Size
  D&& w(Length l) {
    return set(StyleField::Size, [l](Style& s) { s.size.width = l; });
  }
  D&& h(Length l) {
    return set(StyleField::Size, [l](Style& s) { s.size.height = l; });
  }
  D&& size(Length l) { return w(l).h(l); }
  // The free function needs its frame:: prefix here because the member relative(), which sets the
  // position, hides it inside this class. The fraction 1 is the full width of the containing
  // block.
  D&& w_full() { return w(frame::relative(1)); }
  D&& h_full() { return h(frame::relative(1)); }
  D&& size_full() { return w_full().h_full(); }
  D&& min_w(Length l) {
    return set(StyleField::MinSize, [l](Style& s) { s.min_size.width = l; });
  }
  D&& min_h(Length l) {
    return set(StyleField::MinSize, [l](Style& s) { s.min_size.height = l; });
  }
  D&& max_w(Length l) {
    return set(StyleField::MaxSize, [l](Style& s) { s.max_size.width = l; });
  }
  D&& max_h(Length l) {
    return set(StyleField::MaxSize, [l](Style& s) { s.max_size.height = l; });
  }

  // Margin (negative and fractional values allowed) and padding
  D&& m(Length l) {
    // Overwrites every side, so m(px(4)).mt(px(0)) clears only the top margin, while calling mt()
    // first has no lasting effect.
    return set(StyleField::Margin, [l](Style& s) { s.margin = Edges<Length>::all(l); });
  }
  D&& mx(Length l) { return ml(l).mr(l); }
  D&& my(Length l) { return mt(l).mb(l); }
  D&& mt(Length l) {
    return set(StyleField::Margin, [l](Style& s) { s.margin.top = l; });
  }
  D&& mr(Length l) {
    return set(StyleField::Margin, [l](Style& s) { s.margin.right = l; });
  }
  D&& mb(Length l) {
    return set(StyleField::Margin, [l](Style& s) { s.margin.bottom = l; });
  }
  D&& ml(Length l) {
    return set(StyleField::Margin, [l](Style& s) { s.margin.left = l; });
  }
  D&& p(Length l) {
    return set(StyleField::Padding, [l](Style& s) { s.padding = Edges<Length>::all(l); });
  }
  // Inside this class and the classes derived from it, px names this padding setter, so code there
  // that wants a pixel length must write frame::px.
  D&& px(Length l) { return pl(l).pr(l); }
  D&& py(Length l) { return pt(l).pb(l); }
  D&& pt(Length l) {
    return set(StyleField::Padding, [l](Style& s) { s.padding.top = l; });
  }
  D&& pr(Length l) {
    return set(StyleField::Padding, [l](Style& s) { s.padding.right = l; });
  }
  D&& pb(Length l) {
    return set(StyleField::Padding, [l](Style& s) { s.padding.bottom = l; });
  }
  D&& pl(Length l) {
    return set(StyleField::Padding, [l](Style& s) { s.padding.left = l; });
  }

  // Overflow
  D&& overflow_hidden() { return overflow_x(Overflow::Hidden).overflow_y(Overflow::Hidden); }
  // Leaves the vertical axis as it was; both axes are marked by the same StyleField::Overflow.
  D&& overflow_x_hidden() { return overflow_x(Overflow::Hidden); }
  D&& overflow_y_hidden() { return overflow_y(Overflow::Hidden); }
  D&& overflow_scroll() { return overflow_x(Overflow::Scroll).overflow_y(Overflow::Scroll); }
  D&& overflow_x_scroll() { return overflow_x(Overflow::Scroll); }
  D&& overflow_y_scroll() { return overflow_y(Overflow::Scroll); }

  // Background, border, corners, shadows, opacity, cursor
  D&& bg(Fill f) {
    return set(StyleField::Background, [f](Style& s) { s.background = f; });
  }
  D&& border(float w) {
    // Sets widths only; colours and the dashed style have setters of their own. The widths are
    // plain floats, not Lengths, so rems and fractions cannot be given.
    return set(StyleField::BorderWidths, [w](Style& s) { s.border_widths = Edges<float>::all(w); });
  }
  D&& border_t(float w) {
    return set(StyleField::BorderWidths, [w](Style& s) { s.border_widths.top = w; });
  }
  D&& border_r(float w) {
    return set(StyleField::BorderWidths, [w](Style& s) { s.border_widths.right = w; });
  }
  D&& border_b(float w) {
    return set(StyleField::BorderWidths, [w](Style& s) { s.border_widths.bottom = w; });
  }
  D&& border_l(float w) {
    return set(StyleField::BorderWidths, [w](Style& s) { s.border_widths.left = w; });
  }
  // Each side's colour has its own StyleField, unlike the widths, so a refinement can record a
  // change to one side's colour alone. This call marks all four.
  D&& border_color(Hsla c) { return border_t_color(c).border_r_color(c).border_b_color(c).border_l_color(c); }
  D&& border_t_color(Hsla c) {
    return set(StyleField::BorderTopColor, [c](Style& s) { s.border_colors.top = c; });
  }
  D&& border_r_color(Hsla c) {
    return set(StyleField::BorderRightColor, [c](Style& s) { s.border_colors.right = c; });
  }
  D&& border_b_color(Hsla c) {
    return set(StyleField::BorderBottomColor, [c](Style& s) { s.border_colors.bottom = c; });
  }
  D&& border_l_color(Hsla c) {
    return set(StyleField::BorderLeftColor, [c](Style& s) { s.border_colors.left = c; });
  }
  D&& border_dashed() { return set(StyleField::BorderStyle, [](Style& s) { s.border_style = BorderStyle::Dashed; }); }
  // Marks four separate fields, one for each corner, so a refinement can also record a single
  // corner.
  D&& rounded(float r) { return rounded_tl(r).rounded_tr(r).rounded_br(r).rounded_bl(r); }
  // Fully round: the radius is cut to half the shorter side when painted.
  D&& rounded_full() { return rounded(1e6f); }
  D&& rounded_t(float r) { return rounded_tl(r).rounded_tr(r); }
  D&& rounded_b(float r) { return rounded_bl(r).rounded_br(r); }
  D&& rounded_l(float r) { return rounded_tl(r).rounded_bl(r); }
  D&& rounded_r(float r) { return rounded_tr(r).rounded_br(r); }
  D&& rounded_tl(float r) {
    return set(StyleField::RadiusTopLeft, [r](Style& s) { s.corner_radii.top_left = r; });
  }
  D&& rounded_tr(float r) {
    return set(StyleField::RadiusTopRight, [r](Style& s) { s.corner_radii.top_right = r; });
  }
  D&& rounded_br(float r) {
    return set(StyleField::RadiusBottomRight, [r](Style& s) { s.corner_radii.bottom_right = r; });
  }
  D&& rounded_bl(float r) {
    return set(StyleField::RadiusBottomLeft, [r](Style& s) { s.corner_radii.bottom_left = r; });
  }
  // Adds a shadow (at most four are kept).
  D&& shadow(BoxShadow b) {
    return set(StyleField::Shadows, [b](Style& s) {
      // With four shadows stored the count is 4, the test 4 < 4 fails and a fifth is dropped
      // without notice; the first four stay in the order they were added.
      if (s.shadow_count < s.shadows.size()) s.shadows[s.shadow_count++] = b;
    });
  }
  D&& no_shadow() {
    // Only the count is reset; the old entries stay in the array, so readers must stop at
    // shadow_count, and the next shadow() writes slot 0 again. On a refinement this still marks
    // the field, which keeps "no shadows" distinct from "shadows not mentioned".
    return set(StyleField::Shadows, [](Style& s) { s.shadow_count = 0; });
  }
  D&& opacity(float o) {
    // Stored as given, without clamping to 0..1.
    return set(StyleField::Opacity, [o](Style& s) { s.opacity = o; });
  }
  D&& cursor(CursorStyle c) {
    return set(StyleField::Cursor, [c](Style& s) { s.cursor = c; });
  }
  D&& cursor_pointer() { return cursor(CursorStyle::PointingHand); }
  D&& cursor_text() { return cursor(CursorStyle::IBeam); }
  D&& cursor_default() { return cursor(CursorStyle::Arrow); }

  // Text (inherited)
  D&& text_color(Hsla c) {
    // All text setters mark the one field StyleField::Text; which property was set shows in the
    // optionals of Style::text, where an empty one means the value is inherited.
    return set(StyleField::Text, [c](Style& s) { s.text.color = c; });
  }
  D&& text_size(Length l) {
    return set(StyleField::Text, [l](Style& s) { s.text.font_size = l; });
  }
  D&& font_family(SharedString f) {
    // The lambda is not mutable, so its f is const and the assignment copies it.
    return set(StyleField::Text, [f = std::move(f)](Style& s) { s.text.family = f; });
  }
  D&& font_weight(FontWeight w) {
    return set(StyleField::Text, [w](Style& s) { s.text.weight = w; });
  }
  D&& italic() { return set(StyleField::Text, [](Style& s) { s.text.style = FontStyle::Italic; }); }
  D&& font_feature(std::string_view tag) {
    // Capturing the view is enough because set() runs the lambda before this call returns.
    return set(StyleField::Text, [tag](Style& s) {
      // The list is created once, on the first call, so that further calls add to it instead of
      // starting over.
      if (!s.text.features) s.text.features = FontFeatures{};
      s.text.features->add(tag);
    });
  }
  // A length in pixels or rems, or a fraction of the font size.
  D&& line_height(Length l) {
    // A fraction is multiplied by the font size in TextStyle::line_height_px: relative(1.5f) at a
    // font size of 16 gives 24 pixels.
    return set(StyleField::Text, [l](Style& s) { s.text.line_height = l; });
  }
  D&& whitespace_nowrap() { return set(StyleField::Text, [](Style& s) { s.text.white_space = WhiteSpace::NoWrap; }); }
  D&& whitespace_normal() { return set(StyleField::Text, [](Style& s) { s.text.white_space = WhiteSpace::Normal; }); }
  // Chooses only where the text is cut. Text::shape looks at this setting just for text that does
  // not wrap, so it needs whitespace_nowrap() as well; truncate() sets both.
  D&& text_ellipsis() { return truncate_at(Truncate::End); }
  D&& text_ellipsis_start() { return truncate_at(Truncate::Start); }
  D&& text_ellipsis_middle() { return truncate_at(Truncate::Middle); }
  // One line, cut at the end with an ellipsis, overflow hidden.
  D&& truncate() { return overflow_hidden().whitespace_nowrap().text_ellipsis(); }
  D&& text_left() { return set(StyleField::Text, [](Style& s) { s.text.align = TextAlign::Left; }); }
  D&& text_center() { return set(StyleField::Text, [](Style& s) { s.text.align = TextAlign::Center; }); }
  D&& text_right() { return set(StyleField::Text, [](Style& s) { s.text.align = TextAlign::Right; }); }
  // Without an argument the line is straight, 1 thick and in the text's colour.
  D&& underline(Decoration d = {}) {
    return set(StyleField::Text, [d](Style& s) { s.text.underline = d; });
  }
  D&& line_through(Decoration d = {}) {
    return set(StyleField::Text, [d](Style& s) { s.text.strikethrough = d; });
  }
  // The colour goes into the background of the text runs; bg() fills the box.
  D&& text_bg(Hsla c) {
    return set(StyleField::Text, [c](Style& s) { s.text.background = c; });
  }

  // Builds conditionally: `fn(D&&)` returns the element when `condition` holds.
  template <class Fn>
  D&& when(bool condition, Fn&& fn) {
    // The result of fn replaces this element, so fn must return the element it was given, not a
    // new one, or the settings made so far are lost. When the condition is false fn is not called.
    if (condition) static_cast<D&>(*this) = fn(std::move(static_cast<D&>(*this)));
    return self();
  }

 protected:
  // The cast moves nothing by itself: the object stays in place until a caller constructs or
  // assigns from the result.
  D&& self() { return std::move(static_cast<D&>(*this)); }

 private:
  // The one path by which setters change the style. The field passed must cover what fn writes,
  // since a refinement records only the field and never looks at which members changed.
  template <class Fn>
  D&& set(StyleField field, Fn&& fn) {
    fn(static_cast<D&>(*this).style_for(field));
    return self();
  }
  D&& direction(FlexDirection d) {
    return set(StyleField::FlexDirection, [d](Style& s) { s.flex_direction = d; });
  }
  D&& items(Align a) {
    return set(StyleField::AlignItems, [a](Style& s) { s.align_items = a; });
  }
  D&& self_align(Align a) {
    return set(StyleField::AlignSelf, [a](Style& s) { s.align_self = a; });
  }
  D&& justify(Justify j) {
    return set(StyleField::JustifyContent, [j](Style& s) { s.justify_content = j; });
  }
  D&& content(AlignContent a) {
    return set(StyleField::AlignContent, [a](Style& s) { s.align_content = a; });
  }
  D&& overflow_x(Overflow o) {
    return set(StyleField::Overflow, [o](Style& s) { s.overflow.x = o; });
  }
  D&& overflow_y(Overflow o) {
    return set(StyleField::Overflow, [o](Style& s) { s.overflow.y = o; });
  }
  // Touches neither wrapping nor overflow, so callers combine it with those setters.
  D&& truncate_at(Truncate t) {
    return set(StyleField::Text, [t](Style& s) { s.text.truncate = t; });
  }
};

// A partial style laid over another: the hover and pressed looks of an element. Only what is
// painted (colours, borders, corners, shadows, opacity, visibility, cursor, text) takes
// effect; the layout of a frame is fixed before the pointer's position is known.
struct StyleRefinement : Styled<StyleRefinement> {
  // Members whose field is not marked hold Style's defaults and say nothing about the intended
  // look; check has() before using one.
  Style style;
  // Bit n stands for the StyleField with value n. There are 35 fields, so the mask has room up to
  // value 63.
  uint64_t fields = 0;

  // Asking for the style counts as setting the field, even if the value written equals the
  // default: opacity(1) makes has(StyleField::Opacity) true. Code that only reads should use the
  // style member directly.
  Style& style_for(StyleField f) {
    // The 1 is widened before the shift because the later fields lie beyond 32 bits: Opacity has
    // the value 32 and Text 34.
    fields |= uint64_t(1) << static_cast<unsigned>(f);
    return style;
  }
  bool has(StyleField f) const { return (fields >> static_cast<unsigned>(f)) & 1; }
  bool empty() const { return fields == 0; }
  void apply_to(Style& base) const;
};

}  // namespace frame
