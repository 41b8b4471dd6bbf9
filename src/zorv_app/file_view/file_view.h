#pragma once

// The header every view of one file opens with: the path, the view's own actions, the choice
// between the file's Diff, History and Blame, and the close button; and the area of the file's
// rows below it. Stateless builders called during a render.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/div.h"
#include "frame/element.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::file_view {

enum class FileViewMode : uint8_t { Diff = 0, History = 1, Blame = 2 };

struct FileViewModes {
  FileViewMode current = FileViewMode::Diff;
  std::vector<FileViewMode> disabled;
  // fn(segment index, Window&, App&): called for every enabled segment clicked, the current one too.
  std::shared_ptr<const std::function<void(size_t, frame::Window&, frame::App&)>> select;
};

struct FileViewHeader {
  frame::AnyElement title;
  frame::Elements actions;
  std::optional<FileViewModes> modes;
  bool closable = false;
};

// The folder part (through the last "/") and the file name of a path.
std::pair<std::string_view, std::string_view> split_path(std::string_view path);

frame::Div mode_bar(FileViewHeader header, frame::App& app);
// The Diff / History / Blame choice alone, for views that lay out their own header.
frame::Div mode_choice(FileViewModes modes);

// How a view of a working-tree file opens the same file at HEAD in the explore view.
struct HeadExplore {
  // A HEAD commit is loaded and the explore view is there.
  std::function<bool(frame::App&)> available;
  // History or Blame of the path at HEAD.
  std::function<void(FileViewMode, const std::string&, frame::App&)> open;
};
// The choice of a working-tree file's view, current mode Diff: History and Blame open the
// file's `head_path` at HEAD, both disabled when HEAD has no such file or nothing is loaded.
// None without an `open`.
std::optional<FileViewModes> head_modes(const HeadExplore& explore, const std::optional<std::string>& head_path,
                                        frame::App& app);
// "{previous} → " (faint) before the folder part (faint) and the file name (semibold); the
// file name stays whole while the rest gives way.
frame::Div path_label(std::string_view path, std::optional<std::string_view> previous, const zorv_ui::theme::Theme& theme);
// The header row of a view that lays out its own: 48 px high over a bottom border, the path
// first; the view adds its items, then end_header_row.
frame::Div header_row(std::string_view path, const zorv_ui::theme::Theme& theme);
// Ends such a row with the Diff / History / Blame choice, when there is one, and the close
// button.
frame::AnyElement end_header_row(frame::Div row, std::optional<FileViewModes> modes);

// What fills the height under the header: a column that may shrink to nothing.
frame::Div body();
// The body that holds the file's rows, in the code font.
frame::Div rows_area(frame::ElementId id);

// Dispatches zorv::CloseFileView, so that whichever view shows a file closes it.
frame::Div close_button();
frame::Div muted_label(frame::SharedString text, const zorv_ui::theme::Theme& theme);

}  // namespace zorv_app::file_view
