#pragma once

// The row of every changed-file list and file tree: an icon from the file's name, the name
// (and its folder in flat lists), line counts and a status letter; or a folder with its
// chevron and an optional count. Rows in a tree draw one indent guide per level. Controls
// given as `actions` take the place of the trailing cells while the row is hovered.
//
// A row that is "selected" sets `flags.active`; a "closed" folder is `!open`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "frame/color.h"
#include "frame/div.h"
#include "frame/element.h"
#include "frame/shared_string.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/components/row_surface.h"
#include "zorv_ui/components/rows.h"

namespace zorv_ui::components::rows {

// The hover name a file row registers; its guides, trailing cells and actions follow it.
inline constexpr std::string_view kFileRowGroup = "zorv-file-row";

enum class ChangeKind : uint8_t { Added = 0, Modified = 1, Deleted = 2, Renamed = 3, Untracked = 4, Conflicted = 5 };

// "A", "M", "D", "R", "U" or "!".
std::string_view change_letter(ChangeKind kind);

struct FolderEntry {
  std::optional<size_t> count = std::nullopt;
  bool open = false;
};
struct FileEntry {
  ChangeKind status;
};
using FileRowKind = std::variant<FolderEntry, FileEntry>;

// The icon for a file name (ASCII case ignored): "x/" is a folder; then whole names, then the
// last extension (a dot file has none); else the plain file icon.
IconName file_icon(std::string_view name);

// One guide column per level from `start` to `levels` - 1: 12 px wide, with a 1 px line 7.5 px
// from its left. The line of level k with k + 1 == `highlight` takes `highlight_color` while
// the file row is hovered.
frame::Elements indent_guides(frame::Hsla line, frame::Hsla highlight_color, size_t levels, size_t highlight,
                              size_t start = 0);

// A cell at a file row's right end; with actions it gives way to them under the pointer (and
// always on an active row).
frame::Div trailing_cell(bool has_actions, bool active);

struct FileRow {
  std::optional<size_t> depth = std::nullopt;  // the level in a tree; absent in flat lists
  FileRowKind kind = FileEntry{ChangeKind::Modified};
  std::optional<uint32_t> additions = std::nullopt;
  std::optional<uint32_t> deletions = std::nullopt;
  frame::ElementId id = {};
  frame::SharedString name = {};
  std::optional<frame::SharedString> dir = std::nullopt;
  std::optional<frame::SharedString> previous_path = std::nullopt;
  frame::AnyElement actions = {};  // empty: none
  ClickHandler click = {};
  RowFlags flags = {};

  template <class F>
  FileRow&& on_click(F handler) && {
    click = ClickHandler(std::move(handler));
    return std::move(*this);
  }
  // The tooltip: "old → new" for a moved file, "dir/name" in a flat list, else the name.
  std::string tooltip_text() const;

  frame::Div render(frame::Window& window, frame::App& app) &&;
};

}  // namespace zorv_ui::components::rows
