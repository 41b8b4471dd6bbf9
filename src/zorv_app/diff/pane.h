#pragma once

// DiffPane: the diff of the file an Inspection has open, with a header (path, line counts,
// Unified/Split, previous and next change, the file view's choice and close button) above a
// message or the rows. It loads nothing: it reads the inspection every frame and sends the
// user's requests back to it.

#include <functional>
#include <optional>
#include <string>

#include "frame/app.h"
#include "frame/focus.h"
#include "frame/input.h"
#include "zorv_app/diff/pane_model.h"
#include "zorv_app/selected_commit/selected_commit.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/virtual_list.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::diff {

using selected_commit::Inspection;
using selected_commit::TextDiff;

// The "+{}" and "−{}" counters of a file's diff, in the code font.
frame::Div line_counts(uint32_t added, uint32_t removed, const zorv_ui::theme::Theme& theme);

// The width of "0" in the code font, 7.2 px when it cannot be measured.
float measure_digit_width(frame::App& app);
// The small icon button of a diff or conflict toolbar; the caller attaches the click.
frame::Div step_button(frame::ElementId id, zorv_ui::IconName icon, const zorv_ui::theme::Theme& theme);

class DiffPane {
 public:
  using Cx = frame::Context<DiffPane>;

  static frame::Entity<DiffPane> create(frame::App& app, frame::Entity<Inspection> inspection);
  DiffPane(frame::Entity<Inspection> inspection, Cx& cx);

  frame::AnyElement render(frame::Window& window, Cx& cx);

  void set_arrangement(DiffArrangement arrangement, Cx& cx);
  void step_change(bool forward, Cx& cx);
  void scroll_horizontally(const frame::ScrollWheelEvent& event, frame::Window& window, Cx& cx);
  void inspection_changed(Cx& cx);

  void set_header_mode(DiffHeaderMode mode) { header_mode_ = mode; }
  // A vertical offset to apply when the next file opens.
  void set_pending_offset(double offset) { pending_offset_ = offset; }
  // Whether the repository has an explore view to offer History and Blame in.
  void set_explore_alive(std::function<bool(frame::App&)> alive) { explore_alive_ = std::move(alive); }
  // Opens the open file's history (mode 1) or blame (2) at the inspected commit.
  using ExploreOpen = std::function<void(uint8_t mode, const zorv_git::Oid& commit, const std::string& path, frame::App&)>;
  void set_explore_open(ExploreOpen open) { explore_open_ = std::move(open); }
  // The arrangement switch and the previous and next change buttons of the header.
  frame::Elements toolbar_items(Cx& cx);

  const frame::Entity<Inspection>& inspection() const { return inspection_; }
  DiffArrangement arrangement() const { return arrangement_; }
  DiffHeaderMode header_mode() const { return header_mode_; }
  float horizontal_offset() const { return offset_; }
  const zorv_ui::components::virtual_list::VirtualListState& list_state() const { return list_; }
  const frame::FocusHandle& focus_handle() const { return focus_; }

 private:
  const TextDiff* open_text(frame::App& app) const;
  frame::AnyElement header(const selected_commit::OpenFileDiff& open, frame::Window& window, Cx& cx);
  frame::AnyElement rows_area(const selected_commit::OpenFileDiff& open, const TextDiff& text, frame::Window& window,
                              Cx& cx);

  frame::Entity<Inspection> inspection_;
  frame::FocusHandle focus_;
  zorv_ui::components::virtual_list::VirtualListState list_;
  float offset_ = 0;
  float digit_width_ = 7.2f;
  DiffArrangement arrangement_ = DiffArrangement::Unified;
  DiffHeaderMode header_mode_ = DiffHeaderMode::Full;
  std::optional<uint64_t> seen_file_;
  std::optional<double> pending_offset_;
  std::optional<uint32_t> widest_;
  frame::Task<void> loading_timer_;
  std::function<bool(frame::App&)> explore_alive_;
  ExploreOpen explore_open_;
  frame::Subscription inspection_observer_;
};

}  // namespace zorv_app::diff
