#pragma once

// The centre pane of a repository until the commit graph pane takes its place: the loaded
// history as a list of 32 px rows (short commit id and summary). It keeps the graph pane's
// timing contract: the first frame after it first painted a loaded history reports
// first_rows_ms (and ends the program when asked to), and under --bench it drives the scroll
// benchmark, one frame after another.

#include <chrono>
#include <memory>
#include <optional>

#include "frame/app.h"
#include "frame/executor.h"
#include "frame/focus.h"
#include "frame/uniform_list.h"
#include "zorv_app/shell/open_repo.h"
#include "zorv_app/startup/args.h"
#include "zorv_app/startup/bench.h"
#include "zorv_git/history/row_details.h"

namespace zorv_app::shell {

class HistoryListStandIn {
 public:
  using Cx = frame::Context<HistoryListStandIn>;
  static constexpr float kRowHeight = 32;

  HistoryListStandIn(Cx& cx, frame::Entity<OpenRepo> repo, const startup::Args& args);

  frame::AnyElement render(frame::Window& window, Cx& cx);

  const frame::FocusHandle& focus_handle() const { return focus_; }
  const frame::UniformListState& list() const { return list_; }
  bool first_rows_reported() const { return first_rows_reported_; }

 private:
  void render_rows(frame::RowRange range, const zorv_git::loader::History& history, frame::Elements& rows, Cx& cx);
  void after_paint(const zorv_git::loader::History& history, frame::Window& window, Cx& cx);

  frame::Entity<OpenRepo> repo_;
  frame::Subscription repo_changes_;
  zorv_git::history::RowDetailsJob details_;
  std::shared_ptr<const zorv_git::history::RowDetails> shown_details_;
  frame::Task<void> details_task_;
  // The rows last asked for, and of which history.
  frame::RowRange requested_;
  uint64_t requested_load_ = 0;
  frame::UniformListState list_;
  frame::FocusHandle focus_;
  startup::Clock::time_point started_;
  bool quit_after_first_rows_ = false;
  bool first_rows_reported_ = false;
  std::optional<startup::ScrollBench> bench_;
};

}  // namespace zorv_app::shell
