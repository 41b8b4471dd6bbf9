#pragma once

// The small builders every row of the conflict view is made of, so that a line looks the same
// in the side lists and in the output: the 24 px row frame, the marker cell that holds a
// line's checkbox, the line number, the line text with its syntax colours and emphasised
// ranges following the horizontal scroll, the choice bar and the fold row.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/div.h"
#include "frame/element.h"
#include "zorv_app/code_lines/code_lines.h"
#include "zorv_git/conflict/sides.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::conflicts {

using zorv_git::conflict::ByteRange;

inline constexpr float kConflictRowHeight = 24;
inline constexpr float kMarkerWidth = 24;
inline constexpr float kNumberWidth = 40;
inline constexpr float kNumberGap = 12;
// Where a line's text starts in its cell, after a number column `numbers` px wide.
constexpr float text_indent(float numbers = kNumberWidth) { return kMarkerWidth + numbers + kNumberGap; }
// The number column of a view whose largest line number is `largest`: 40 px, or as wide as
// that number in the number font where it is wider.
float number_width(frame::PlatformTextSystem& text, uint32_t largest);

// A painted piece of a line: its syntax style and, where it is emphasised, a background.
struct EmphasisRun {
  uint32_t start = 0;
  uint32_t end = 0;
  code_lines::RunStyle style;
  std::optional<frame::Hsla> background;
  bool operator==(const EmphasisRun&) const = default;
};

// The line's runs with the emphasised ranges laid in: cut at every run and range end, the
// pieces that neither covers left out. Emphasis applies only when the shown text is the
// source text unchanged (no tab expanded, nothing cut).
std::vector<EmphasisRun> emphasis_runs(const code_lines::StyledLine& line, std::string_view source,
                                       const std::vector<ByteRange>& ranges, frame::Hsla colour);

// "⋯ 1 line", "⋯ {} lines".
std::string fold_text(uint32_t count);

frame::Div row_frame();
frame::Div marker_cell();
frame::Div choice_bar(const zorv_ui::theme::Theme& theme);
frame::Div line_number(uint32_t number, const zorv_ui::theme::CodeColors& code, float width = kNumberWidth);
frame::Div line_text(std::string_view text, std::span<const zorv_syntax::HighlightSpan> spans,
                     const std::vector<ByteRange>& ranges, frame::Hsla colour, const zorv_ui::theme::CodeColors& code,
                     float scroll);
frame::Div fold_row(uint32_t count, const zorv_ui::theme::Theme& theme);

}  // namespace zorv_app::conflicts
