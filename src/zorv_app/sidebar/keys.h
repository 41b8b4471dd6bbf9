#pragma once

// What the sidebar's keys do to its rows, decided without the view: moving the keyboard
// selection, opening and closing sections and folders, and which key presses type a filter.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "frame/keystroke.h"
#include "zorv_app/sidebar/items.h"

namespace zorv_app::sidebar {

// The row the selection moves to; wraps around both ways. None when no row is selectable.
std::optional<size_t> step_selection(const SidebarRows& rows, std::optional<size_t> selected, bool forward);
std::optional<size_t> step_selection(const std::vector<SidebarItem>& rows, std::optional<size_t> selected,
                                     bool forward);

// What Expand (`open` true) or Collapse does on the selected row: toggle a header's or
// folder's fold, move to the row the selected one is in, or nothing.
struct ToggleFold {
  SectionKey key;
};
struct SelectRow {
  size_t row;
};
using FoldStep = std::variant<std::monostate, ToggleFold, SelectRow>;
FoldStep fold_step(const SidebarRows& rows, std::optional<size_t> selected, bool open);
FoldStep fold_step(const std::vector<SidebarItem>& rows, std::optional<size_t> selected, bool open);

// The text a key press on the list types into the filter: none with control, alt, platform
// or function held, without typed text, with a control character (below U+0020 or in
// U+007F..U+009F) in it, or when it is only white space.
std::optional<std::string> typed_filter(const frame::Keystroke& keystroke);

}  // namespace zorv_app::sidebar
