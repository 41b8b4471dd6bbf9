#pragma once

// The working diff pane: the open uncommitted change of the staging actions as numbered rows,
// where single added and removed lines are picked with the mouse and whole hunks staged with
// their header's button. It draws the actions' state and hands every input to them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "frame/element.h"
#include "frame/focus.h"
#include "zorv_app/changes/staging_actions.h"
#include "zorv_ui/components/virtual_list.h"

namespace zorv_app::changes {

inline constexpr float kWorkingRowHeight = 20;

// The number of hunk headers before `row`: the index of the next hunk from there.
size_t hunks_before(const zorv_git::diff::TextDiff& diff, size_t row);

// What the pane shows below its header.
enum class WorkingBody : uint8_t { Blank, Failed, NoTextDiff, NoTextChange, Rows };
WorkingBody working_body(const OpenWorkingDiff& open);

class WorkingDiffPane {
 public:
  using Cx = frame::Context<WorkingDiffPane>;

  static frame::Entity<WorkingDiffPane> create(frame::App& app, frame::Entity<StagingActions> actions);

  const frame::FocusHandle& focus_handle() const { return focus_; }
  float scroll_x() const { return scroll_x_; }
  const zorv_ui::components::virtual_list::VirtualListState& list() const { return list_; }

  void on_scroll_wheel(const frame::ScrollWheelEvent& event, frame::Window& window, Cx& cx);
  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  WorkingDiffPane(frame::Entity<StagingActions> actions, frame::FocusHandle focus);

  frame::AnyElement header(const OpenWorkingDiff& open, Cx& cx);
  frame::AnyElement body(const OpenWorkingDiff& open, Cx& cx);
  frame::Elements render_rows(size_t start, size_t end, Cx& cx);

  std::optional<std::string> shown_path_;
  bool shown_staged_ = false;
  frame::FocusHandle focus_;
  frame::Entity<StagingActions> actions_;
  zorv_ui::components::virtual_list::VirtualListState list_;
  DiffPtr width_key_;
  uint32_t widest_columns_ = 0;
  float scroll_x_ = 0;
  float char_width_ = 7.2f;
  frame::Subscription observation_;
};

}  // namespace zorv_app::changes
