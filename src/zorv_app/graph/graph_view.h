#pragma once

// GraphView: the commit-graph pane of one open repository. It follows the repository's loaded
// history, builds only the rows in view (the work-in-progress row, the commit rows and the
// stash rows above the commits they were made on), keeps the decoded texts of those rows,
// maps the list to the repository's shared selection, lays the columns out from the user's
// choices and offers the graph's filters.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "frame/executor.h"
#include "frame/fwd.h"
#include "zorv_app/command_line/args.h"
#include "zorv_app/graph/columns.h"
#include "zorv_app/graph/damage.h"
#include "zorv_app/graph/details_cache.h"
#include "zorv_app/graph/filters.h"
#include "zorv_app/graph/lane_stroke.h"
#include "zorv_app/graph/menus.h"
#include "zorv_app/graph/row_context.h"
#include "zorv_app/graph/row_dates.h"
#include "zorv_app/graph/row_model.h"
#include "zorv_app/graph/selection.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/search/commit_search.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_app/timing/timing.h"
#include "zorv_git/loader/refs.h"
#include "zorv_graph/lane_layout.h"
#include "zorv_ui/components/virtual_list.h"

namespace zorv_app::graph {

inline constexpr float kRowHeight = 32;
inline constexpr float kHeaderHeight = 28;
inline constexpr float kListTopPadding = 4;

// What the pane takes from the command line.
struct GraphLaunch {
  bool bench = false;                  // --bench: the scroll benchmark runs
  bool quit_after_first_rows = false;  // ZORV_QUIT_AFTER_FIRST_ROWS
  timing::Clock::time_point started{};  // the epoch when the pane times nothing

  static GraphLaunch of(const command_line::Args& args) {
    return {args.bench, args.quit_after_first_rows, args.started};
  }
};

// The payload of a column resize edge being dragged.
struct ColumnDrag {
  columns::Column column;
};

// The ref label under the last right-button press, taken by the list's right-click handler.
struct PressedLabel {
  RefKind kind = RefKind::Head;
  std::string name;
};

// The lanes and the width the last row build laid the columns out for.
struct GraphMetrics {
  uint16_t lanes = 0;
  float width = 0;
};

class GraphView {
 public:
  using Cx = frame::Context<GraphView>;

  GraphView(frame::Entity<repo::OpenRepo> repo, frame::Entity<Selection> selection,
            frame::Entity<search::CommitSearch> search, const GraphLaunch& launch, Cx& cx);

  frame::AnyElement render(frame::Window& window, Cx& cx);
  // The list's row callback: one element per list index of `range`.
  frame::Elements render_rows(frame::RowRange range, frame::Window& window, Cx& cx);

  void set_refs(frame::Entity<sidebar::RepoRefs> refs, Cx& cx);

  // ---- Selection and navigation
  GraphListModel list_model(const History& history) const { return GraphListModel(stash_rows_, history.row_count); }
  // The repository's loaded history, or nothing before the first load.
  std::shared_ptr<const History> current_history(frame::App& app) const;
  std::optional<GraphItem> selected_item(frame::App& app) const;
  void move_selection(Move mode, Cx& cx);
  void select_item(const GraphItem& item, Cx& cx);
  void reveal_selection(Cx& cx);
  void reconcile_selection(Cx& cx);
  void set_hovered_row(std::optional<uint32_t> row, Cx& cx);
  void clear_stale_hover(frame::Point<float> point, Cx& cx);

  // ---- Filters: each hands the new filter to the repository, which reloads when it differs.
  void apply_filter(HistoryFilter filter, Cx& cx);
  void toggle_fold(uint32_t row, Cx& cx);

  // ---- Columns
  void set_column_shown(columns::Column column, bool shown_now, Cx& cx);
  void reset_columns(Cx& cx);
  void reset_column_width(columns::Column column, Cx& cx);
  void drag_column_edge(columns::Column column, float pointer_x, const frame::Bounds& pane, Cx& cx);

  // ---- Menus: one open at a time, a new one replacing the last.
  void set_menu_builders(MenuBuilders builders) { builders_ = std::move(builders); }
  // Lets the ref labels drag onto other refs.
  void set_ref_drag(RefDragFn drag) { ref_drag_ = std::move(drag); }
  // Escape pressed in any window runs `cancel`, which answers whether it stopped a ref drag;
  // a press that did is taken, so that it does nothing else.
  void set_drag_cancel(std::function<bool(frame::App& app)> cancel, Cx& cx);
  void open_row_menu(frame::Window& window, frame::Point<float> position, Cx& cx);
  void open_header_menu(frame::Point<float> position, frame::Window& window, Cx& cx);
  void open_menu(std::vector<MenuItem> items, std::optional<size_t> submenu, frame::Point<float> position,
                 frame::Window& window, Cx& cx);
  std::vector<MenuItem> row_menu_items(const MenuTarget& target, const History& history,
                                       const std::optional<Oid>& previous, frame::App& app) const;
  // One submenu per ref label of the row.
  std::vector<MenuItem> row_ref_items(const History& history, uint32_t row, frame::App& app) const;
  MenuItem view_submenu(std::vector<FilterChoice> extra, frame::App& app) const;
  // The entries the command palette offers for the pane.
  std::vector<MenuItem> palette_items(frame::App& app) const;
  // Opens the menu of the first labelled row (the ref's when asked); false without a history.
  bool show_ref_menu(bool ref_menu, frame::Window& window, Cx& cx);
  const zorv_ui::components::menu::MenuAtPointer& menu() const { return menu_; }

  // ---- For the render, the glue and tests
  const frame::FocusHandle& focus_handle() const { return focus_; }
  const zorv_ui::components::virtual_list::VirtualListState& list() const { return list_; }
  const StashRows& stash_rows() const { return stash_rows_; }
  const std::vector<uint32_t>& visible_hits() const { return visible_hits_; }
  const std::optional<columns::ColumnLayout>& layout() const { return layout_; }
  const std::optional<GraphMetrics>& graph_metrics() const { return graph_metrics_; }
  const RowDetailsCache& details() const { return details_; }
  bool loading_notice_due() const { return loading_notice_due_; }
  bool first_rows_reported() const { return first_rows_reported_; }
  bool columns_changed() const { return columns_changed_; }
  std::optional<uint32_t> hovered_row() const { return hovered_row_; }
  const std::optional<timing::ScrollBench>& scroll_bench() const { return scroll_bench_; }
  const std::optional<std::chrono::steady_clock::time_point>& date_refresh_deadline() const { return date_deadline_; }
  const frame::Entity<repo::OpenRepo>& repo() const { return repo_; }
  const frame::Entity<Selection>& selection() const { return selection_; }

 private:
  struct DateRefresh {
    frame::Task<void> task;
    std::chrono::steady_clock::time_point deadline;
  };

  void take_row_details(std::shared_ptr<const RowDetails> details, Cx& cx);
  // Says once, in a toast, that the repository has commits it cannot read.
  void tell_damage(const std::string& text, Cx& cx);
  // The same for the refs the current history had to leave out.
  void tell_missing_refs(Cx& cx);
  void refresh_dates_later(std::chrono::seconds delay, Cx& cx);
  void rebuild_stash_rows(frame::App& app);
  void change_choices(const columns::Choices& next, Cx& cx);
  void save_columns_if_done(frame::App& app);
  frame::AnyElement render_header(const columns::ColumnLayout* layout, frame::Window& window, Cx& cx);
  frame::AnyElement render_filter_bar(const std::string& summary, Cx& cx);
  frame::AnyElement render_damaged_graph_bar(const DamagedGraphBar& bar, Cx& cx);
  frame::AnyElement render_list(frame::Window& window, Cx& cx);

  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<Selection> selection_;
  frame::Entity<search::CommitSearch> search_;
  frame::WeakEntity<GraphView> this_;
  frame::FocusHandle focus_;
  std::optional<frame::Entity<sidebar::RepoRefs>> refs_;
  frame::Subscription refs_subscription_;

  zorv_ui::components::virtual_list::VirtualListState list_;
  StashRows stash_rows_;
  std::shared_ptr<zorv_git::history::RowDetailsJob> details_job_;
  RowDetailsCache details_;
  std::vector<uint32_t> visible_hits_;
  zorv_graph::GraphSlice segments_;
  // Where the last lane queries stood: a scroll's next window continues from there.
  zorv_graph::SliceCursor segment_cursor_;
  std::optional<uint32_t> hovered_row_;
  std::optional<GraphMetrics> graph_metrics_;
  std::optional<columns::ColumnLayout> layout_;
  std::optional<DateRefresh> date_refresh_;
  std::optional<std::chrono::steady_clock::time_point> date_deadline_;
  TimeZone time_zone_;
  std::optional<uint64_t> reconciled_history_;
  std::optional<Oid> remembered_commit_;
  std::shared_ptr<std::optional<PressedLabel>> pressed_label_;
  labels::LabelCache label_cache_;
  MenuBuilders builders_;
  RefDragFn ref_drag_;
  frame::Subscription drag_escape_;
  zorv_ui::components::menu::MenuAtPointer menu_;

  bool columns_changed_ = false;
  bool loading_notice_due_ = false;
  bool damage_told_ = false;  // the window has said that objects are missing
  bool first_rows_reported_ = false;

  std::optional<timing::ScrollBench> scroll_bench_;
  // None for a pane made without a start instant (tests, benchmarks): nothing to time from.
  std::optional<timing::Clock::time_point> launch_instant_;
  bool quit_after_first_rows_ = false;

  frame::Subscription repo_observer_;
  frame::Subscription selection_observer_;
  frame::Subscription search_observer_;
  frame::Subscription choices_observer_;
};

}  // namespace zorv_app::graph
