#pragma once

// The Branch / Tag cell of a commit row: the first ref chip, an overflow chip with the number
// of the others, and a thin line in the row's lane colour that leads on to the node; and the
// floating strip with every label, shown while the pointer is over a row whose labels overflow.

#include <cstdint>
#include <span>
#include <vector>

#include "frame/element.h"
#include "zorv_app/graph/label_rules.h"
#include "zorv_app/graph/row_context.h"

namespace zorv_app::graph::labels {

// A chip is never narrower than its padding, border and icon; the strip builds only the chips
// that can start inside the pane.
inline constexpr float kMinChipWidth = 30;
size_t strip_chips_in_view(float pane_width);

size_t visible_count(const RowContext& cx, uint32_t row);

// `hover` marks the row as the pane's hovered row while the pointer is over an overflowing cell.
frame::AnyElement label_cell(const RowContext& cx, uint32_t row, uint8_t slot, HoverFn hover, float width);
frame::AnyElement ref_chip(const RowContext& cx, const ClassifiedLabel& label, size_t index, bool primary,
                           float width, uint8_t slot);
frame::AnyElement label_strip(const RowContext& cx, uint32_t row, uint8_t slot);

}  // namespace zorv_app::graph::labels
