#pragma once

// The kit's list of rows of one height: only the rows in its viewport are built, laid out and
// painted; the wheel scrolls it, and the view asks for scrolls through the state it keeps
// across frames. It is the framework's uniform list under the kit's names, so that every view
// draws its long lists one way.

#include <cstddef>
#include <utility>

#include "frame/element.h"
#include "frame/uniform_list.h"

namespace zorv_ui::components::virtual_list {

// The view's handle on the list's scroll state: requests (scroll_to_row, scroll_to_offset,
// reveal_row, rows_added_above) take effect at the next frame; queries read the last one.
using VirtualListState = frame::UniformListState;
using VirtualList = frame::UniformList;
using RowRange = frame::RowRange;

// rows(RowRange, Window&, App&) -> Elements, the k-th being row range.start + k; it runs
// after the state holds the new offset and range, so it may read them.
template <class F>
VirtualList virtual_list(frame::ElementId id, VirtualListState state, size_t row_count, float row_height, F rows) {
  return frame::uniform_list(std::move(id), std::move(state), row_count, row_height, std::move(rows));
}

}  // namespace zorv_ui::components::virtual_list
