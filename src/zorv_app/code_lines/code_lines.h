#pragma once

// One row of a file diff as an element, unified or split: hunk headers, context, removed and
// added lines with their line numbers, signs, tints and syntax colours. And the preparation
// of one line of source text for painting: tabs expanded, cut at 2000 columns, highlight
// spans moved onto the display text. Nothing is kept between frames.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/color.h"
#include "frame/div.h"
#include "frame/element.h"
#include "frame/style.h"
#include "frame/text_system.h"
#include "zorv_git/diff/text/line_diff.h"
#include "zorv_syntax/highlights.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::code_lines {

using zorv_git::diff::text::DiffRow;
using zorv_git::diff::text::FileText;
using zorv_git::diff::text::SplitRow;
using zorv_syntax::HighlightSpan;
using zorv_syntax::Highlights;
using zorv_syntax::TokenKind;
using zorv_ui::theme::CodeColors;
using zorv_ui::theme::Theme;

// Lines are shown up to this many columns; a longer one ends in "…".
inline constexpr uint32_t kMaxColumns = 2000;
inline constexpr float kRowHeight = 20;
inline constexpr float kLineNumberWidth = 40;
inline constexpr float kSignWidth = 16;

struct RunStyle {
  std::optional<frame::Hsla> color;  // none: the text's own colour shows
  std::optional<frame::FontWeight> weight;
  bool italic = false;
  bool operator==(const RunStyle&) const = default;
};

// A byte range [start, end) of a display text and how it is painted.
struct HighlightRun {
  uint32_t start = 0;
  uint32_t end = 0;
  RunStyle style;
  bool operator==(const HighlightRun&) const = default;
};

struct StyledLine {
  std::string text;
  std::vector<HighlightRun> runs;  // increasing, not overlapping
  // For each source byte that reached the text, where its character begins in the text, and
  // one last entry where the kept text ends; none when the text is the line unchanged.
  std::optional<std::vector<uint32_t>> offsets;
};

// The paint of a span's kind.
RunStyle token_style(TokenKind kind, const CodeColors& colors);

// The line (UTF-8, without its line ending) ready for painting with its spans.
StyledLine styled_line(std::string_view line, std::span<const HighlightSpan> spans, const CodeColors& colors);

// The display width in columns, tabs to the next multiple of 4; 2001 for anything wider
// than 2000.
uint32_t line_columns(std::string_view text);

// "@@ -12,7 +12,9 @@" for 0-based starts 11 and 11; a start with a count of 0 names the line
// before the range and is shown as it is.
std::string hunk_header_text(uint32_t old_start, uint32_t old_count, uint32_t new_start, uint32_t new_count);
// The text split at its first " +" into the left half and "+" with the rest; without " +"
// everything goes left.
std::pair<std::string, std::string> split_hunk_texts(std::string_view header);

enum class Side : uint8_t { Old = 0, New = 1 };
enum class Tint : uint8_t { Context = 0, Added = 1, Removed = 2 };

// What every row builder of one frame reads.
struct RowContext {
  const FileText* old_text = nullptr;
  const FileText* new_text = nullptr;
  const Highlights* old_highlights = nullptr;
  const Highlights* new_highlights = nullptr;
  const Theme* theme = nullptr;
  CodeColors code;
  float offset = 0;          // px the line texts are scrolled left
  float split_fraction = 0.5f;  // the old half's share of a split row
  float number_width = kLineNumberWidth;  // each line-number column, `number_width` of the texts
};

// Line numbers are drawn in the code font at 12 px with tabular figures, so that all numbers
// of as many digits are equally wide: a file's largest number is its widest.
inline constexpr float kNumberFontSize = 12;
inline constexpr float kNumberPadding = 12;
frame::Font number_font();
// How wide `number` is in decimal in the number font, as the text system shapes it.
float number_text_width(frame::PlatformTextSystem& text, uint64_t number);
// A line-number column that holds `largest` whole beside `padding` px of space: 40 px, or
// wider for a file whose largest number does not fit in 40 px. Never wrapped, never cut.
float number_width(frame::PlatformTextSystem& text, uint64_t largest, float padding = kNumberPadding);

struct SideLine {
  std::string_view text;
  std::span<const HighlightSpan> spans;
};
// A line of one side with its spans (empty past the end or off a character boundary).
SideLine side_line(const RowContext& cx, Side side, uint32_t index);

frame::AnyElement diff_row(const DiffRow& row, const RowContext& cx);
frame::AnyElement split_row(const SplitRow& row, const RowContext& cx);
frame::Div split_half(const RowContext& cx, Side side, bool present, uint32_t line, Tint tint);
frame::Div split_hunk_half(const CodeColors& code, std::string text);
// A box of `width` px that draws a line number in the number font at its right edge, on one
// line; the cells of every code view start from it.
frame::Div number_box(const CodeColors& code, float width);
frame::Div line_number(const CodeColors& code, bool shown, uint32_t line, float width = kLineNumberWidth);
frame::Div line_text(const RowContext& cx, Side side, uint32_t line);
// The line's text painted with its runs over the inherited text style.
frame::AnyElement styled_line_element(StyledLine line);

}  // namespace zorv_app::code_lines
