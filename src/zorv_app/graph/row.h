#pragma once

// A commit row of the graph: its cells in the fixed column order Branch / Tag, Graph (with
// the overflow gutter), Message, Author, Date and SHA; fold rows of the main-line view carry
// a fold button and the number of commits folded into them.

#include <cstdint>
#include <string>

#include "frame/element.h"
#include "frame/text.h"
#include "zorv_app/graph/lanes.h"
#include "zorv_app/graph/row_context.h"

namespace zorv_app::graph::row {

// "1 commit", "5 commits".
std::string fold_count_text(uint32_t count);

// Takes the row's stroke lists: the canvas owns them.
LanePaint lane_paint(GraphRow& row, const RowContext& cx, bool connector);
frame::AnyElement commit_row(GraphRow row, const RowContext& cx);

// The cells of one row, left to right over its full height; the box of a lane tint.
frame::Div row_cells();
// The kit's list row holding `cells`: the selection's fill, or the active fill of a search hit.
frame::AnyElement list_row(frame::ElementId id, bool selected, bool marked, ClickFn on_click, frame::Div cells);

// The Message cell's text: the summary, then two spaces and the body line, muted.
frame::Text message_line(std::string_view summary, std::string_view body, const RowContext& cx);
frame::AnyElement message_text(std::string_view summary, std::string_view body, const RowContext& cx);
// What a row whose commit cannot be read shows in place of its message.
inline constexpr std::string_view kUnreadableCommit = "Could not read this commit";

}  // namespace zorv_app::graph::row
