#pragma once

// Explore: the view over one file of an open repository: its history (the commits that
// touched it, with the diff of the selected one), its blame at one commit, or the comparison
// of two revisions. It owns the three loaders of these and an inspection and diff pane
// of its own, takes the loaders' answers on the UI thread and drops every answer that belongs
// to a request other than the open one. Closed (no mode) until an entry point opens it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/app.h"
#include "frame/focus.h"
#include "frame/input.h"
#include "zorv_app/diff/pane.h"
#include "zorv_app/explore/rules.h"
#include "zorv_app/graph/selection.h"
#include "zorv_app/selected_commit/selected_commit.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_git/workers.h"
#include "zorv_syntax/highlights.h"
#include "zorv_ui/components/virtual_list.h"

namespace zorv_app::repo {
class OpenRepo;
}

namespace zorv_app::explore {

using zorv_git::compare::CompareRequest;
using zorv_git::history::FileRequest;
using zorv_git::loader::History;
using zorv_ui::components::virtual_list::VirtualListState;

struct ExploreHistory {
  std::string path;
  Oid start;
  std::optional<Oid> select_on_arrival;
  bool auto_selected = false;
  std::optional<size_t> selected;
  // A list offset to restore once the first revision is selected and the history is finished.
  std::optional<double> pending_scroll;
  std::shared_ptr<const PathHistoryState> result;
  VirtualListState list;
};

struct ExploreBlame {
  std::string path;
  Oid commit;
  std::optional<double> pending_scroll;
  std::optional<uint32_t> max_columns;
  std::shared_ptr<const BlameState> result;
  std::shared_ptr<const zorv_syntax::Highlights> highlights;
  bool highlight_requested = false;
  float text_offset = 0;
  VirtualListState list;
};

struct ExploreCompare {
  CompareSide left;
  CompareSide right;
  std::shared_ptr<const CompareState> result;
  bool directly = false;
};

// Emitted whenever the mode changes, also to none.
struct ModeChanged {};

// What the view loads through: the three loaders, the pool its highlight job runs on and the
// repository's loaded history.
struct Loaders {
  explicit Loaders(zorv_git::RepoWorkers w) : workers(std::move(w)) {}

  std::function<void(std::optional<FileRequest>)> submit_history;
  std::function<void(std::optional<FileRequest>)> submit_blame;
  std::function<void(std::optional<CompareRequest>)> submit_compare;
  zorv_base::ResultReader<PathHistoryState> history_results;
  zorv_base::ResultReader<BlameState> blame_results;
  zorv_base::ResultReader<CompareState> compare_results;
  zorv_git::RepoWorkers workers;
  std::function<std::shared_ptr<const History>(frame::App&)> history;
  std::shared_ptr<void> owner;  // keeps the jobs behind the loaders

  static Loaders of_repo(const frame::Entity<repo::OpenRepo>& repo, frame::App& app);
};

struct ExploreParts {
  Loaders loaders;
  selected_commit::Loaders inspection_loaders;  // for the view's own inspection
  frame::Entity<graph::Selection> selection;
  frame::Entity<selected_commit::Inspection> main_inspection;
  std::optional<frame::Entity<sidebar::RepoRefs>> refs;
};

class Explore {
 public:
  using Cx = frame::Context<Explore>;

  static frame::Entity<Explore> create(frame::App& app, const frame::Entity<repo::OpenRepo>& repo,
                                       frame::Entity<graph::Selection> selection,
                                       frame::Entity<selected_commit::Inspection> main_inspection,
                                       frame::Entity<sidebar::RepoRefs> refs);
  static frame::Entity<Explore> create(frame::App& app, ExploreParts parts);
  Explore(ExploreParts parts, Cx& cx);

  frame::AnyElement render(frame::Window& window, Cx& cx);

  // ---- What the pane reads
  std::optional<ExploreMode> mode() const { return mode_; }
  const std::optional<ExploreHistory>& history() const { return history_; }
  const std::optional<ExploreBlame>& blame() const { return blame_; }
  const std::optional<ExploreCompare>& compare() const { return compare_; }
  const VirtualListState& compare_commits_list() const { return compare_commits_list_; }
  const VirtualListState& compare_files_list() const { return compare_files_list_; }
  const frame::Entity<selected_commit::Inspection>& inspection() const { return inspection_; }
  const frame::Entity<diff::DiffPane>& diff() const { return diff_; }
  const std::optional<frame::Entity<sidebar::RepoRefs>>& refs() const { return refs_; }
  const frame::FocusHandle& focus_handle() const { return focus_; }
  // Copies of the two sides while a comparison is shown.
  std::optional<std::pair<CompareSide, CompareSide>> compared_revisions() const;
  // The commit and path the Diff, History and Blame choice works on.
  std::optional<std::pair<Oid, std::string>> chosen_file() const;

  // ---- Operations
  void open_history(const Oid& start, const std::string& path, std::optional<Oid> select_on_arrival, Cx& cx);
  void open_blame(const Oid& commit, const std::string& path, std::optional<double> scroll, Cx& cx);
  void open_compare(CompareSide left, CompareSide right, Cx& cx);
  // A history shown again from the navigation history: as open_history, then `revision`
  // selected when it is loaded and the list at `offset` once the selection stands and the
  // history is finished.
  void restore_history(const Oid& start, const std::string& path, std::optional<Oid> revision,
                       std::optional<double> offset, Cx& cx);
  void close(Cx& cx);
  // No mode, the history and blame kept; `drop_compare` also lets the comparison go.
  void hide(bool drop_compare, Cx& cx);
  void show_history(Cx& cx);
  void clear(Cx& cx);
  void request_compare(Cx& cx);
  void select_revision(size_t index, Cx& cx);
  void select_next_revision(Cx& cx) { step(true, cx); }
  void select_previous_revision(Cx& cx) { step(false, cx); }
  void open_compared_file(size_t index, Cx& cx);
  // Selects the commit in the graph when the loaded history holds it.
  bool select_in_history(const Oid& commit, Cx& cx);
  void set_compare_directly(size_t option, Cx& cx);
  void choose_mode(uint8_t mode, Cx& cx);
  // A wheel's horizontal delta in px over the blame rows, with the code font's digit width.
  void scroll_blame_text(float delta, float digit_width, Cx& cx);

  // ---- Arrivals
  void apply_history(std::shared_ptr<const PathHistoryState> value, Cx& cx);
  void apply_blame(std::shared_ptr<const BlameState> value, Cx& cx);
  void apply_compare(std::shared_ptr<const CompareState> value, Cx& cx);
  void take_highlights(std::shared_ptr<const zorv_syntax::Highlights> spans, const Oid& commit, const std::string& path,
                       Cx& cx);
  void observe_inspection(Cx& cx);
  void observe_main_inspection(Cx& cx);

  // The window whose focus returns to the view when its own diff closes.
  void set_window(std::optional<frame::WindowId> window) { window_ = window; }

 private:
  void set_mode(std::optional<ExploreMode> mode, Cx& cx);
  void first_selection(Cx& cx);
  // Gives the list the offset a restore left pending once the first revision is selected and
  // the history is finished.
  void apply_history_scroll();
  void step(bool forward, Cx& cx);
  void start_highlighting(Cx& cx);
  bool history_shows(const Oid& commit, const std::string& path) const;
  void reset_main_inspection(Cx& cx);

  std::optional<ExploreMode> mode_;
  Loaders loaders_;
  frame::Entity<graph::Selection> selection_;
  frame::Entity<selected_commit::Inspection> main_inspection_;
  std::optional<frame::Entity<sidebar::RepoRefs>> refs_;
  frame::Entity<selected_commit::Inspection> inspection_;
  frame::Entity<diff::DiffPane> diff_;
  frame::FocusHandle focus_;
  std::optional<ExploreHistory> history_;
  std::optional<ExploreBlame> blame_;
  std::optional<ExploreCompare> compare_;
  VirtualListState compare_commits_list_;
  VirtualListState compare_files_list_;
  std::optional<frame::WindowId> window_;
  frame::Task<void> compare_task_;
  frame::Task<void> history_task_;
  frame::Task<void> blame_task_;
  frame::Subscription inspection_observer_;
  frame::Subscription main_inspection_observer_;
};

}  // namespace zorv_app::explore
