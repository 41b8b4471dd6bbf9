#pragma once

// The working diff pane: the open uncommitted change of the staging actions as numbered rows,
// where single added and removed lines are picked with the mouse and whole hunks staged with
// their header's button. It draws the actions' state and hands every input to them.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "frame/element.h"
#include "frame/focus.h"
#include "zorv_app/changes/staging_actions.h"
#include "zorv_app/file_view/file_view.h"
#include "zorv_syntax/highlight.h"
#include "zorv_ui/components/virtual_list.h"

namespace zorv_app::changes {

inline constexpr float kWorkingRowHeight = 20;
// A diff whose longer side has more bytes than this is drawn plain.
inline constexpr uint64_t kWorkingHighlightLimit = 2 * 1024 * 1024;

// One side (0 old, 1 new) of a diff's text coloured by syntax; none once `cancel` is set.
using Highlighter = std::function<std::optional<zorv_syntax::Highlights>(
    const zorv_git::diff::TextDiff& text, zorv_syntax::Language language, uint8_t side,
    const zorv_syntax::CancelFlag& cancel)>;

// The number of hunk headers before `row`: the index of the next hunk from there.
size_t hunks_before(const zorv_git::diff::TextDiff& diff, size_t row);

// What the pane shows below its header.
enum class WorkingBody : uint8_t { Blank, Failed, NoTextDiff, NoTextChange, Rows };
WorkingBody working_body(const OpenWorkingDiff& open);

class WorkingDiffPane {
 public:
  using Cx = frame::Context<WorkingDiffPane>;

  // Highlights on the repository's workers with `highlighter`, the syntax highlighter when
  // none is given.
  static frame::Entity<WorkingDiffPane> create(frame::App& app, frame::Entity<StagingActions> actions,
                                               Highlighter highlighter = {});

  const frame::FocusHandle& focus_handle() const { return focus_; }
  float scroll_x() const { return scroll_x_; }
  const zorv_ui::components::virtual_list::VirtualListState& list() const { return list_; }
  const std::shared_ptr<const zorv_syntax::Highlights>& old_highlights() const { return old_highlights_; }
  const std::shared_ptr<const zorv_syntax::Highlights>& new_highlights() const { return new_highlights_; }
  // The diff the highlights belong to, and whether jobs were started for it.
  const DiffPtr* highlighted_diff() const { return highlight_key_ ? &highlight_key_->diff : nullptr; }
  bool highlight_jobs_started() const { return highlight_key_ && highlight_key_->task.has_value(); }

  // Side 1 replaces the new side's highlights, any other the old side's.
  void store_highlights(uint8_t side, zorv_syntax::Highlights lines, Cx& cx);

  void on_scroll_wheel(const frame::ScrollWheelEvent& event, frame::Window& window, Cx& cx);
  // Offers the open file's History and Blame at HEAD in the header.
  void set_explore(file_view::HeadExplore explore) { explore_ = std::move(explore); }
  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  WorkingDiffPane(frame::Entity<StagingActions> actions, frame::FocusHandle focus);

  frame::AnyElement header(const OpenWorkingDiff& open, Cx& cx);
  frame::AnyElement body(const OpenWorkingDiff& open, Cx& cx);
  frame::Elements render_rows(size_t start, size_t end, Cx& cx);
  // A newly loaded diff: the jobs of the one before are stopped, and this one's start when its
  // language is known and it is not too long.
  void start_highlighting(const DiffPtr& diff, Cx& cx);

  // The highlighting of the shown diff: the flag that stops its jobs and the task collecting
  // them (none when the diff stays plain).
  struct HighlightKey {
    DiffPtr diff;
    zorv_syntax::CancelFlag cancel;
    std::optional<frame::Task<void>> task;
  };

  std::optional<std::string> shown_path_;
  bool shown_staged_ = false;
  frame::FocusHandle focus_;
  frame::Entity<StagingActions> actions_;
  zorv_ui::components::virtual_list::VirtualListState list_;
  DiffPtr width_key_;
  uint32_t widest_columns_ = 0;
  float scroll_x_ = 0;
  float char_width_ = 7.2f;
  Highlighter highlighter_;
  std::optional<HighlightKey> highlight_key_;
  std::shared_ptr<const zorv_syntax::Highlights> old_highlights_;
  std::shared_ptr<const zorv_syntax::Highlights> new_highlights_;
  file_view::HeadExplore explore_;
  frame::Subscription observation_;
};

}  // namespace zorv_app::changes
