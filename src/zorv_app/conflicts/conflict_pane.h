#pragma once

// The conflict view: the file the repository's conflict actions have open, with a toolbar
// (path, the count of conflicts left, previous and next conflict, the merge tool, Mark
// resolved, close) above ours and theirs side by side and the output the choices make. It
// keeps no conflict data: it reads the actions every frame and hands every input to them.

#include <cstddef>
#include <optional>
#include <string>

#include "frame/app.h"
#include "frame/element.h"
#include "frame/focus.h"
#include "frame/input.h"
#include "zorv_app/conflicts/conflict_actions.h"
#include "zorv_app/file_view/file_view.h"
#include "zorv_ui/components/virtual_list.h"

namespace zorv_app::conflicts {

class ConflictPane {
 public:
  using Cx = frame::Context<ConflictPane>;

  static frame::Entity<ConflictPane> create(frame::App& app, frame::Entity<ConflictActions> actions);

  const frame::FocusHandle& focus_handle() const { return focus_; }
  const frame::Entity<ConflictActions>& actions() const { return actions_; }
  size_t current_conflict() const { return current_conflict_; }
  float horizontal_scroll() const { return horizontal_scroll_; }
  const zorv_ui::components::virtual_list::VirtualListState& sides_list() const { return sides_list_; }
  const zorv_ui::components::virtual_list::VirtualListState& output_list() const { return output_list_; }

  // Scrolls both lists to the next or previous hunk; no wrap-around.
  void go_to_conflict(bool forward, Cx& cx);
  void scroll_sides(const frame::ScrollWheelEvent& event, frame::Window& window, Cx& cx);
  frame::AnyElement render(frame::Window& window, Cx& cx);
  // Offers the conflicted file's History and Blame at HEAD in the toolbar.
  void set_explore(file_view::HeadExplore explore) { explore_ = std::move(explore); }

 private:
  ConflictPane(frame::Entity<ConflictActions> actions, frame::FocusHandle focus);

  frame::AnyElement toolbar(const OpenConflict& open, bool busy, bool tool_running, Cx& cx);
  frame::AnyElement body(const OpenConflict& open, bool busy, Cx& cx);
  frame::AnyElement panes(const OpenConflict& open, bool busy, Cx& cx);
  frame::Elements side_rows_in_range(size_t start, size_t end, Cx& cx);
  frame::Elements output_rows_in_range(size_t start, size_t end, Cx& cx);

  std::optional<std::string> shown_path_;
  frame::FocusHandle focus_;
  frame::Entity<ConflictActions> actions_;
  zorv_ui::components::virtual_list::VirtualListState sides_list_;
  zorv_ui::components::virtual_list::VirtualListState output_list_;
  size_t current_conflict_ = 0;
  float horizontal_scroll_ = 0;
  float char_width_ = 7.2f;
  file_view::HeadExplore explore_;
  frame::Subscription observation_;
};

}  // namespace zorv_app::conflicts
