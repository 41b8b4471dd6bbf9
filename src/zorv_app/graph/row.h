#pragma once

// A commit row of the graph: its cells in the fixed column order Branch / Tag, Graph (with
// the overflow gutter), Message, Author, Date and SHA; fold rows of the main-line view carry
// a fold button and the number of commits folded into them.

#include <cstdint>
#include <string>

#include "frame/element.h"
#include "zorv_app/graph/lanes.h"
#include "zorv_app/graph/row_context.h"

namespace zorv_app::graph::row {

// "1 commit", "5 commits".
std::string fold_count_text(uint32_t count);

LanePaint lane_paint(const GraphRow& row, const RowContext& cx, bool connector);
frame::AnyElement commit_row(GraphRow row, const RowContext& cx);

// The Message cell's text: the summary, then two spaces and the body line, muted.
frame::AnyElement message_text(std::string_view summary, std::string_view body, const RowContext& cx);

}  // namespace zorv_app::graph::row
