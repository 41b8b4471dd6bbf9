#pragma once

// Measures of the working diff pane: how wide its lines are in monospace columns and how far
// its text may scroll sideways.

#include <cstdint>
#include <string_view>

#include "zorv_git/diff/file_diff.h"

namespace zorv_app::changes {

// Widths are counted up to this; a wider line counts one more.
inline constexpr uint32_t kWidthCap = 2000;
// The gutter of line numbers and the right margin, in px.
inline constexpr float kGutterWidth = 80.0f;
inline constexpr float kTextMargin = 16.0f;

// Display columns of a row's line (tabs to the next multiple of 4); 0 for a header.
uint32_t row_char_width(const zorv_git::diff::TextDiff& diff, const zorv_git::diff::DiffRow& row);
uint32_t widest_columns(const zorv_git::diff::TextDiff& diff);

// The horizontal offset after a wheel delta, kept between column 0 and where the widest line's
// end (plus the margin) meets the right edge.
float scrolled_x(float scroll_x, float delta, uint32_t widest, float char_width, float viewport_width,
                 float number_width = 40.0f);

}  // namespace zorv_app::changes
