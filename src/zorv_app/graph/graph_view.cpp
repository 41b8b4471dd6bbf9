/*
 * Draws the commit graph of a repository and turns clicks, keys and drags into changes of shared
 * state. Observers on the repository, the selection, the search and the column choices ask for a
 * redraw when their source changes. render builds the frame around the list, and the list calls
 * back into render_rows for a range of rows. render_rows measures lanes and width and stores them
 * in graph_metrics_, from which the next render lays out the header and column edges. Filter
 * changes go through apply_filter into OpenRepo; row details requested while drawing come back
 * later through take_row_details.
 */
#include "zorv_app/graph/graph_view.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <utility>

#include "frame/div.h"
#include "frame/follow.h"
#include "frame/keystroke_intercept.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/graph/damage.h"
#include "zorv_app/graph/labels.h"
#include "zorv_app/graph/row.h"
#include "zorv_app/graph/stash_row.h"
#include "zorv_app/graph/wip.h"
#include "zorv_app/repo/short_id.h"
#include "zorv_base/error.h"
#include "zorv_store/store/ui_change.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/components/toast.h"
#include "zorv_ui/components/tooltip.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::graph {

using columns::Choices;
using columns::Column;
using columns::ColumnLayout;
using frame::px;
using zorv_ui::components::surfaces::EmptyState;
using zorv_ui::theme::Theme;

namespace {

// How long the view stays blank before it says that history is loading, so a quick load shows no
// flicker of text.
constexpr auto kLoadingNoticeDelay = std::chrono::milliseconds(300);
// Lower bound for the timer that redraws relative dates, however soon a row says its text will
// change.
constexpr std::chrono::seconds kMinDateRefresh{60};

// std::time reports failure as -1; that and other negative times become 0.
int64_t wall_clock_now() {
  std::time_t t = std::time(nullptr);
  return t < 0 ? 0 : static_cast<int64_t>(t);
}

// An empty view drawn under the pointer while a column edge is dragged.
struct EdgePreview {
  frame::AnyElement render(frame::Window&, frame::Context<EdgePreview>&) { return frame::into_element(frame::div()); }
};

}  // namespace

// Escape counts as handled only when cancel reports that it stopped a drag; otherwise false is
// returned. Storing the result in drag_escape_ replaces an interceptor set earlier.
void GraphView::set_drag_cancel(std::function<bool(frame::App& app)> cancel, Cx& cx) {
  drag_escape_ = frame::intercept_keystrokes(
      cx.app(), [cancel = std::move(cancel)](const frame::KeystrokeEvent& e, frame::Window& w, frame::App& app) {
        if (e.keystroke.key != "escape" || !cancel(app)) return false;
        w.refresh();
        return true;
      });
}

// details_ is built from details_job_, both for its request callback and for the latest result, so
// details_job_ has to be declared before it in the class: members are initialized in declaration
// order, whatever the order written here.
GraphView::GraphView(frame::Entity<repo::OpenRepo> repo, frame::Entity<Selection> selection,
                     frame::Entity<search::CommitSearch> search, const GraphLaunch& launch, Cx& cx)
    : repo_(std::move(repo)),
      selection_(std::move(selection)),
      search_(std::move(search)),
      this_(cx.weak_entity()),
      focus_(cx.focus_handle()),
      stash_rows_(std::make_shared<const std::vector<StashRow>>()),
      details_job_(std::make_shared<zorv_git::history::RowDetailsJob>(
          zorv_git::history::RowDetailsJob::create(repo_.read(cx.app()).model()->workers()))),
      details_([job = details_job_](std::shared_ptr<const History> history, uint32_t first,
                                    uint32_t end) { job->request(std::move(history), first, end); },
               details_job_->latest()),
      time_zone_(TimeZone::system()),
      pressed_label_(std::make_shared<std::optional<PressedLabel>>()) {
  // A repository change may bring a new history, so the selection is matched to it before the
  // redraw is requested.
  repo_observer_ = cx.observe(repo_, [](GraphView& self, const auto&, Cx& cx) {
    self.reconcile_selection(cx);
    self.tell_missing_refs(cx);
    cx.notify();
  });
  // A repository opened before the window may have its history already, with no change to come.
  cx.app().defer([weak = cx.weak_entity()](frame::App& app) {
    (void)weak.update(app, [](GraphView& view, Cx& vcx) { view.tell_missing_refs(vcx); });
  });
  selection_observer_ = cx.observe(selection_, [](GraphView& self, const auto&, Cx& cx) {
    self.reveal_selection(cx);
    cx.notify();
  });
  search_observer_ = cx.observe(search_, [](GraphView&, const auto&, Cx& cx) { cx.notify(); });
  // Every pane shares the column choices; the first one installs them from the saved state.
  if (!cx.app().has_global<Choices>()) cx.app().set_global(Choices{repo_.read(cx.app()).saved().columns});
  choices_observer_ = cx.observe_global<Choices>([](GraphView&, Cx& cx) { cx.notify(); });

  // Brings results of the details job back into the view: rows are drawn without waiting for them,
  // and take_row_details asks for another draw when they arrive.
  cx.spawn(frame::follower(details_job_->reader(), [](GraphView& self, Cx& cx, auto value) {
      self.take_row_details(std::move(value), cx);
    })).detach();
  // Runs once for the life of the view. The flag stays set afterwards, so a later state without
  // history or error shows the notice at once.
  cx.spawn([](frame::WeakEntity<GraphView> weak, frame::AsyncApp app) -> frame::Task<void> {
    co_await app.timer(kLoadingNoticeDelay);
    (void)weak.update(app, [](GraphView& self, Cx& cx) {
      self.loading_notice_due_ = true;
      cx.notify();
    });
  }).detach();

  if (launch.bench) scroll_bench_ = timing::ScrollBench::from_env();
  // A default time point means that no start time was given, in which case launch_instant_ stays
  // empty and nothing is reported.
  if (launch.started != timing::Clock::time_point{}) launch_instant_ = launch.started;
  quit_after_first_rows_ = launch.quit_after_first_rows;
}

// Returns null while no history is loaded; callers hold the shared pointer, so the history they
// work on stays alive even if the repository replaces it.
std::shared_ptr<const History> GraphView::current_history(frame::App& app) const {
  const auto& state = repo_.read(app).history_state();
  return state ? state->history : nullptr;
}

// Hands a finished batch to its users: authors go to the search, damage goes to the toast, and the
// batch itself goes to details_, last because it is moved from there.
void GraphView::take_row_details(std::shared_ptr<const RowDetails> details, Cx& cx) {
  if (!details) return;
  // Adding in 64 bits keeps the sum from wrapping before it is capped. With first at 4294967290
  // and 10 entries the sum is 4294967300, which becomes 4294967295.
  const uint64_t end = std::min<uint64_t>(uint64_t{details->first} + details->entries.size(),
                                          std::numeric_limits<uint32_t>::max());
  search_.update(cx.app(), [&](search::CommitSearch& s, auto&) {
    s.note_authors(*details, details->first, static_cast<uint32_t>(end));
  });
  if (!details->unreadable.empty() && !damage_told_) {
    auto history = current_history(cx.app());
    // The unreadable entries are row numbers, which mean something only within the load they came
    // from; in another history the same number could name another commit.
    if (history && history->load_number == details->load_number) {
      const std::string_view name = repo_.read(cx.app()).name().view();
      if (details->error)
        tell_damage(unread_rows_text(name, *details->error), cx);
      else if (auto id = commit_at(*history, details->unreadable.front()))
        tell_damage(unreadable_commit_text(name, *id), cx);
    }
  }
  details_.take_result(std::move(details));
  cx.notify();
}

// Called after a repository change and once after construction; damage_told_ keeps the repeated
// calls from showing the message again.
void GraphView::tell_missing_refs(Cx& cx) {
  auto history = current_history(cx.app());
  if (history && !history->unreadable_refs.empty() && !damage_told_)
    tell_damage(unreadable_refs_text(repo_.read(cx.app()).name().view(), history->unreadable_refs), cx);
}

// Shared by the refs check and the row details. Both test damage_told_ first, so whichever finds
// damage first is the one that reports it.
void GraphView::tell_damage(const std::string& text, Cx& cx) {
  damage_told_ = true;
  using zorv_ui::components::toast::Toaster;
  auto toaster = Toaster::find(cx.app());
  if (!toaster) return;
  toaster->update(cx.app(), [&](Toaster& t, Toaster::Cx& tcx) {
    t.show(std::nullopt, zorv_ui::components::toast::ToastKind::Failure, frame::SharedString(text), tcx);
  });
}

void GraphView::set_refs(frame::Entity<sidebar::RepoRefs> refs, Cx& cx) {
  // Has to come before the move on the next line, which leaves refs empty. The assignment also
  // replaces the subscription to an earlier set of refs.
  refs_subscription_ = cx.observe(refs, [](GraphView&, const auto&, Cx& cx) { cx.notify(); });
  refs_ = std::move(refs);
  cx.notify();
}

// ---- Selection and navigation

std::optional<GraphItem> GraphView::selected_item(frame::App& app) const {
  auto history = current_history(app);
  if (!history) return std::nullopt;
  return graph::selected_item(selection_.read(app).value(), *history, list_model(*history));
}

// Collects what move_target needs, namely the current index, the first visible row, the list
// height and the state of the worktree, and selects the item it returns. Without a selection,
// input.current keeps its default.
void GraphView::move_selection(Move mode, Cx& cx) {
  auto history = current_history(cx.app());
  if (!history) return;
  const GraphListModel model = list_model(*history);
  MoveInput input;
  if (auto item = graph::selected_item(selection_.read(cx.app()).value(), *history, model)) {
    input.current = model.index_of(*item);
  }
  input.first_visible = list_.first_visible_row();
  input.viewport_height = list_.viewport_size().height;
  const auto& status = repo_.read(cx.app()).status();
  // A status that has not been read counts as clean, as does one whose four counters are all 0.
  input.clean_worktree =
      !status || (status->staged == 0 && status->unstaged == 0 && status->untracked == 0 && status->conflicted == 0);
  select_item(move_target(model, mode, input), cx);
}

void GraphView::select_item(const GraphItem& item, Cx& cx) {
  // An explicit choice replaces whatever commit reconcile_selection was keeping for a later load.
  remembered_commit_.reset();
  auto history = current_history(cx.app());
  if (!history) return;
  // Converts the item, which refers to a row, into the value the Selection stores, using the
  // history and list model of this moment.
  SelectionValue value = value_of(item, *history, list_model(*history));
  selection_.update(cx.app(), [&](Selection& s, auto& scx) { s.set(std::move(value), scx); });
}

// Runs whenever the selection reports a change, whoever made it. An item with no place in the
// loaded list causes no scrolling.
void GraphView::reveal_selection(Cx& cx) {
  if (auto item = selected_item(cx.app())) {
    auto history = current_history(cx.app());
    list_.reveal_row(list_model(*history).index_of(*item), frame::RevealStrategy::Nearest);
  }
}

void GraphView::reconcile_selection(Cx& cx) {
  auto history = current_history(cx.app());
  // Works once per load: the repository also notifies for other reasons, such as a new filter or
  // status, and those must not run the matching again.
  if (!history || reconciled_history_ == history->load_number) return;
  reconciled_history_ = history->load_number;
  Reconciled next = reconcile(selection_.read(cx.app()).value(), remembered_commit_, *history);
  // Stored before the selection is updated and handed back in on the next load, so a remembered
  // commit carries over from load to load until select_item clears it.
  remembered_commit_ = next.remembered;
  selection_.update(cx.app(), [&](Selection& s, auto& scx) { s.set(std::move(next.selection), scx); });
}

void GraphView::set_hovered_row(std::optional<uint32_t> row, Cx& cx) {
  // Mouse moves within one row end here and cause no redraw.
  if (hovered_row_ == row) return;
  hovered_row_ = row;
  cx.notify();
}

// The hovered row is kept only while the list still finds it at this point. Over another row, over
// empty space or with no history loaded, it is cleared.
void GraphView::clear_stale_hover(frame::Point<float> point, Cx& cx) {
  if (!hovered_row_) return;
  auto history = current_history(cx.app());
  if (history) {
    const uint64_t index = list_model(*history).index_of(CommitItem{*hovered_row_});
    if (list_.row_at(point) == index) return;
  }
  set_hovered_row(std::nullopt, cx);
}

// ---- Filters

void GraphView::apply_filter(HistoryFilter filter, Cx& cx) {
  repo_.update(cx.app(), [&](repo::OpenRepo& r, auto& rcx) { r.set_filter(std::move(filter), rcx); });
}

void GraphView::toggle_fold(uint32_t row, Cx& cx) {
  auto history = current_history(cx.app());
  // Rows without a fold are ignored, so the filter's fold set gains no entry that has no effect.
  if (!history || !history->fold_at(row)) return;
  auto id = commit_at(*history, row);
  if (!id) return;
  // The filter keeps the commit id rather than the row number, because hiding refs or loading
  // again can move the commit to another row.
  apply_filter(graph::toggle_fold(repo_.read(cx.app()).filter(), *id), cx);
}

// ---- Columns

void GraphView::change_choices(const Choices& next, Cx& cx) {
  // Stops here when nothing changes, so a drag that leaves the width alone neither notifies the
  // other panes nor marks the choices for saving.
  if (next == cx.app().global<Choices>()) return;
  cx.app().set_global(next);
  columns_changed_ = true;
  cx.notify();
}

void GraphView::set_column_shown(Column column, bool shown_now, Cx& cx) {
  change_choices(columns::with_column_shown(cx.app().global<Choices>(), column, shown_now), cx);
}

void GraphView::reset_columns(Cx& cx) {
  // With no stored choice there is nothing to reset.
  if (!cx.app().global<Choices>().any_stored()) return;
  change_choices(columns::reset_all(cx.app().global<Choices>()), cx);
}

void GraphView::reset_column_width(Column column, Cx& cx) {
  change_choices(columns::without_width(cx.app().global<Choices>(), column), cx);
}

void GraphView::drag_column_edge(Column column, float pointer_x, const frame::Bounds& pane, Cx& cx) {
  // No layout exists until render_rows has run once, and the width can't be worked out without it.
  if (!layout_) return;
  // pointer_x is measured from the window and the layout from the pane: a pointer at 500 in a pane
  // that starts at 200 is at 300 in the layout. An empty result keeps the old width.
  auto width = columns::dragged_width(*layout_, column, pointer_x - pane.origin.x);
  if (!width) return;
  change_choices(columns::with_width(cx.app().global<Choices>(), column, *width), cx);
}

// Called from render. A drag can change the width at many positions, so the write waits until no
// drag is active and then stores the final choices once.
void GraphView::save_columns_if_done(frame::App& app) {
  if (!columns_changed_ || app.has_active_drag()) return;
  columns_changed_ = false;
  const auto& store = repo_.read(app).saved().store;
  if (!store) return;
  store->update_ui_state(zorv_store::store::ui_change::SetGraphColumns{app.global<Choices>().columns});
}

// ---- Rendering

void GraphView::rebuild_stash_rows(frame::App& app) {
  auto history = current_history(app);
  if (!history || !refs_) {
    if (!stash_rows_->empty()) stash_rows_ = std::make_shared<const std::vector<StashRow>>();
    return;
  }
  const sidebar::RepoRefs& refs = refs_->read(app);
  std::vector<StashRow> rows;
  if (refs.loaded()) {
    for (const auto& stash : refs.snapshot().stashes) {
      // A stash needs a base that is a row of the loaded history to be placed; one whose base is
      // missing or filtered out gets no row.
      if (!stash.base) continue;
      auto anchor = history->row_of(*stash.base);
      if (!anchor) continue;
      rows.push_back(StashRow{stash.message, stash.index, *anchor, stash.id});
    }
  }
  // Directly above the commit it was made on; the newest stash of one commit first.
  std::stable_sort(rows.begin(), rows.end(), [](const StashRow& a, const StashRow& b) {
    return a.anchor != b.anchor ? a.anchor < b.anchor : a.number < b.number;
  });
  // Equal rows keep the old vector, so holders of the shared pointer see a new one only when the
  // content differs.
  if (rows != *stash_rows_) stash_rows_ = std::make_shared<const std::vector<StashRow>>(std::move(rows));
}

frame::AnyElement GraphView::render(frame::Window& window, Cx& cx) {
  frame::App& app = cx.app();
  const Theme& theme = Theme::global(app);
  const repo::OpenRepo& repo = repo_.read(app);
  auto history = current_history(app);

  rebuild_stash_rows(app);
  // Happens on the first frame that has a history, and never again for this view.
  if (history && !first_rows_reported_) {
    first_rows_reported_ = true;
    if (launch_instant_) {
      // The start time and the quit flag are captured by value, since the callback runs after this
      // call has returned.
      window.on_next_frame([started = *launch_instant_, quit = quit_after_first_rows_](frame::Window&, frame::App& a) {
        timing::first_rows_on_screen(started, quit, a);
      });
    }
    // No commit-graph writer runs before the first rows have been drawn.
    repo.model()->maintenance()->enable_writing();
  }
  if (history && scroll_bench_) {
    // The benchmark names the next row to scroll to; asking for an animation frame keeps it going.
    // An empty answer means it has finished, and the app quits.
    if (auto next = scroll_bench_->on_frame(timing::Clock::now(), history->row_count)) {
      list_.scroll_to_row(*next);
      window.request_animation_frame();
    } else {
      app.quit();
    }
  }
  save_columns_if_done(app);

  std::optional<ColumnLayout> layout;
  // Uses the lanes and width measured by the last render_rows with the column choices of now.
  // Before the first measurement there is no layout, so the header stays bare and no column edge
  // can be dragged.
  if (graph_metrics_) layout = ColumnLayout::compute(app.global<Choices>(), graph_metrics_->lanes, graph_metrics_->width);

  auto root =
      frame::v_flex()
          .id("graph")
          .track_focus(focus_)
          .key_context(frame::KeyContext::parse("Graph").value())
          .flex_1()
          .min_w(px(0))
          .min_h(px(0))
          .bg(theme.background)
          .on_action<commands::graph::SelectPrevious>(cx.listener(
              [](GraphView& s, const auto&, frame::Window&, Cx& c) { s.move_selection(Move::Previous, c); }))
          .on_action<commands::graph::SelectNext>(
              cx.listener([](GraphView& s, const auto&, frame::Window&, Cx& c) { s.move_selection(Move::Next, c); }))
          .on_action<commands::graph::SelectPageUp>(
              cx.listener([](GraphView& s, const auto&, frame::Window&, Cx& c) { s.move_selection(Move::PageUp, c); }))
          .on_action<commands::graph::SelectPageDown>(cx.listener(
              [](GraphView& s, const auto&, frame::Window&, Cx& c) { s.move_selection(Move::PageDown, c); }))
          .on_action<commands::graph::SelectFirst>(
              cx.listener([](GraphView& s, const auto&, frame::Window&, Cx& c) { s.move_selection(Move::First, c); }))
          .on_action<commands::graph::SelectLast>(
              cx.listener([](GraphView& s, const auto&, frame::Window&, Cx& c) { s.move_selection(Move::Last, c); }))
          .on_action<commands::graph::ToggleRemoteBranches>(
              cx.listener([](GraphView& s, const auto&, frame::Window&, Cx& c) {
                s.apply_filter(toggle_remote_branches(s.repo_.read(c.app()).filter()), c);
              }))
          .on_action<commands::graph::ToggleTags>(cx.listener([](GraphView& s, const auto&, frame::Window&, Cx& c) {
            s.apply_filter(toggle_tags(s.repo_.read(c.app()).filter()), c);
          }))
          .on_action<commands::graph::ToggleCurrentBranchOnly>(
              cx.listener([](GraphView& s, const auto&, frame::Window&, Cx& c) {
                s.apply_filter(toggle_current_branch(s.repo_.read(c.app()).filter()), c);
              }))
          .on_action<commands::graph::ShowEverything>(cx.listener([](GraphView& s, const auto&, frame::Window&, Cx& c) {
            s.apply_filter(show_everything(s.repo_.read(c.app()).filter()), c);
          }))
          .on_action<commands::graph::ToggleMainLine>(cx.listener([](GraphView& s, const auto&, frame::Window&, Cx& c) {
            s.apply_filter(toggle_main_line(s.repo_.read(c.app()).filter()), c);
          }))
          .on_mouse_move(cx.listener([](GraphView& s, const frame::MouseMoveEvent& e, frame::Window&, Cx& c) {
            s.clear_stale_hover(e.position, c);
          }))
          .on_mouse_down(frame::MouseButton::Right,
                         cx.listener([](GraphView& s, const frame::MouseDownEvent& e, frame::Window& w, Cx& c) {
                           s.open_row_menu(w, e.position, c);
                         }));

  // The bar appears only when the filter has a summary, so folding merges alone does not show it.
  if (auto summary = filter_summary(repo.filter())) root = std::move(root).child(render_filter_bar(*summary, cx));
  if (history) {
    if (auto bar = damaged_graph_bar(*history)) root = std::move(root).child(render_damaged_graph_bar(*bar, cx));
  }

  if (!history) {
    // An error is shown at once, while the loading text waits for kLoadingNoticeDelay; until then
    // an empty stretch fills the space.
    if (const auto* error = repo.history_error()) {
      root = std::move(root).child(EmptyState("Could not open the repository")
                                       .icon(zorv_ui::IconName::Inbox)
                                       .detail(zorv_base::message_chain(*error)));
    } else if (loading_notice_due_) {
      root = std::move(root).child(EmptyState("Loading history\u2026"));
    } else {
      root = std::move(root).child(frame::div().flex_1());
    }
  } else if (history->row_count == 0 && hides_anything(repo.filter())) {
    root = std::move(root).child(EmptyState("Every branch is hidden").icon(zorv_ui::IconName::Graph));
  } else {
    auto container = frame::v_flex()
                         .id("graph-list")
                         .relative()
                         .flex_1()
                         .min_h(px(0))
                         .on_drag_move<ColumnDrag>(cx.listener(
                             [](GraphView& s, const frame::DragMoveEvent<ColumnDrag>& e, frame::Window&, Cx& c) {
                               s.drag_column_edge(e.payload.column, e.event.position.x, e.bounds, c);
                             }))
                         .child(render_header(layout ? &*layout : nullptr, window, cx))
                         .child(frame::div().relative().flex_1().min_h(px(0)).child(render_list(window, cx)));
    if (layout) {
      for (Column column : columns::kColumns) {
        auto edge = layout->edge_x(column);
        // A column without an edge in this layout gets no drag handle.
        if (!edge) continue;
        container = std::move(container).child(
            frame::div()
                .id(frame::ElementId("column-edge", static_cast<uint64_t>(column)))
                .absolute()
                .top(px(0))
                .left(px(*edge - 4))
                .w(px(8))
                .h(px(kHeaderHeight))
                .cursor(frame::CursorStyle::ResizeColumn)
                .on_drag(ColumnDrag{column},
                         [](const ColumnDrag&, frame::Point<float>, frame::Window&, frame::App& a) {
                           return frame::AnyView::from(
                               a.new_entity<EdgePreview>([](frame::Context<EdgePreview>&) { return EdgePreview{}; }));
                         })
                .on_click(cx.listener([column](GraphView& s, const frame::ClickEvent& e, frame::Window&, Cx& c) {
                  // A double click gives the column back its default width by removing the stored
                  // one.
                  if (e.click_count() >= 2) s.reset_column_width(column, c);
                })));
      }
    }
    root = std::move(root).child(std::move(container));
  }
  if (auto menu = menu_.render()) root = std::move(root).child(std::move(*menu));
  return frame::into_element(std::move(root));
}

frame::AnyElement GraphView::render_filter_bar(const std::string& summary, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  return frame::into_element(
      frame::h_flex()
          .id("filter-bar")
          .flex_none()
          .gap(px(8))
          .h(px(32))
          .pl(px(12))
          .pr(px(16))
          .border_b(1)
          .border_color(theme.border)
          .text_size(px(11))
          .text_color(theme.text_muted)
          .child(frame::div().flex_1().min_w(px(0)).truncate().child(frame::SharedString(summary)))
          .child(zorv_ui::components::controls::Button("show-everything", "Show everything")
                     .on_click(cx.listener([](GraphView& s, const frame::ClickEvent&, frame::Window&, Cx& c) {
                       s.apply_filter(show_everything(s.repo_.read(c.app()).filter()), c);
                     }))));
}

frame::AnyElement GraphView::render_damaged_graph_bar(const DamagedGraphBar& bar, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  // The line after the title wraps: what to run to mend it must show whole.
  return frame::into_element(
      frame::h_flex()
          .id("damaged-graph")
          .flex_none()
          .items_start()
          .gap(px(8))
          .py(px(8))
          .pl(px(12))
          .pr(px(16))
          .bg(theme.warning.with_alpha(0.12f))
          .border_b(1)
          .border_color(theme.border)
          .text_size(px(11))
          .child(frame::div()
                     .flex_none()
                     .font_weight(frame::FontWeight::Semibold)
                     .text_color(theme.text)
                     .child(frame::SharedString(bar.title)))
          .child(
              frame::div().flex_1().min_w(px(0)).text_color(theme.text_muted).child(frame::SharedString(bar.detail))));
}

// layout may be null. The header is then an empty strip of the same height, which keeps the list
// from jumping when the titles appear.
frame::AnyElement GraphView::render_header(const ColumnLayout* layout, frame::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  auto header = frame::h_flex()
                    .id("graph-header")
                    .flex_none()
                    .h(px(kHeaderHeight))
                    .pr(px(16))
                    .border_b(1)
                    .border_color(theme.border)
                    .text_size(px(11))
                    .text_color(theme.text_muted)
                    .on_mouse_down(frame::MouseButton::Right,
                                   cx.listener([](GraphView& s, const frame::MouseDownEvent& e, frame::Window& w, Cx& c) {
                                     // The column menu, not the row menu of the list below.
                                     c.app().stop_propagation();
                                     s.open_header_menu(e.position, w, c);
                                   }));
  if (!layout) return frame::into_element(std::move(header));
  auto title = [](std::string_view text) {
    return frame::div().min_w(px(0)).truncate().child(frame::SharedString(text));
  };
  if (layout->refs_shown) {
    header = std::move(header).child(
        frame::h_flex().w(px(layout->refs_width)).flex_none().pl(px(8)).child(title("Branch / Tag")));
  }
  if (layout->graph_shown()) {
    header = std::move(header).child(frame::h_flex()
                                         .w(px(layout->graph_extent()))
                                         .flex_none()
                                         .pl(px(12))
                                         .child(title("Graph")));
  }
  const bool main_line = repo_.read(cx.app()).filter().main_line_only;
  std::string tip = "Fold merged branches into their merges";
  if (auto keys = commands::shortcut_text("graph.main-line-only", cx.app())) tip += "  " + *keys;
  auto message = frame::h_flex().flex_1().min_w(px(0)).gap(px(8)).pr(px(8));
  // With the graph column hidden nothing else pads the message title on the left.
  if (!layout->graph_shown()) message = std::move(message).pl(px(8));
  header = std::move(header).child(
      std::move(message)
          .child(title("Message").flex_1())
          .child(frame::div()
                     .id("main-line-only-tip")
                     .flex_none()
                     .tooltip(zorv_ui::components::Tooltip::builder(frame::SharedString(tip)))
                     .child(zorv_ui::components::controls::Button("main-line-only", "Fold merges")
                                .style(zorv_ui::components::controls::ButtonStyle::Ghost)
                                .size(zorv_ui::components::controls::ButtonSize::Small)
                                .selected(main_line)
                                .on_click(cx.listener([](GraphView& s, const frame::ClickEvent&, frame::Window&, Cx& c) {
                                  s.apply_filter(toggle_main_line(s.repo_.read(c.app()).filter()), c);
                                })))));
  if (layout->author_shown) {
    header = std::move(header).child(frame::h_flex().w(px(layout->author_width)).flex_none().child(title("Author")));
  }
  if (layout->date_shown) {
    header = std::move(header).child(
        frame::h_flex().w(px(layout->date_width)).flex_none().justify_end().child(title("Date")));
  }
  if (layout->sha_shown) {
    header =
        std::move(header).child(frame::h_flex().w(px(layout->sha_width)).flex_none().justify_end().child(title("SHA")));
  }
  return frame::into_element(std::move(header));
}

// Needs a loaded history, which render checks before calling.
frame::AnyElement GraphView::render_list(frame::Window&, Cx& cx) {
  auto history = current_history(cx.app());
  // The 1 is the working tree row: 2 stashes and 100 commits make 103 rows.
  const uint64_t rows = 1 + stash_rows_->size() + history->row_count;
  auto weak = this_;
  return frame::into_element(
      zorv_ui::components::virtual_list::virtual_list("commits", list_, static_cast<size_t>(rows), kRowHeight,
                          [weak](frame::RowRange range, frame::Window& w, frame::App& app) {
                            frame::Elements out;
                            (void)weak.update(app, [&](GraphView& self, Cx& pcx) { out = self.render_rows(range, w, pcx); });
                            return out;
                          })
          .top_padding(kListTopPadding)
          .size_full());
}

// Builds the elements of one range of list rows. It first settles the layout, the hover, the graph
// segments and the search hits for the whole range, because the row builders in the loop read them
// all.
frame::Elements GraphView::render_rows(frame::RowRange range, frame::Window& window, Cx& cx) {
  frame::Elements out;
  frame::App& app = cx.app();
  auto history = current_history(app);
  if (!history) return out;
  const auto started = std::chrono::steady_clock::now();
  const Theme& theme = Theme::global(app);
  const GraphListModel model = list_model(*history);
  // List indexes include the working tree and stash rows; a and b are the matching bounds in
  // commit rows, which details, segments and hits are looked up by.
  const auto [a, b] = history_range(model, range.start, range.end);
  // Asks for the details of these commits without waiting; rows whose details are not there yet
  // are drawn without them.
  details_.request(history, a, b);

  const std::optional<HeadLine> head = head_line(*history);
  const uint16_t lanes = lanes_needed(*history, model, head);
  const float width = list_.viewport_size().width;
  const ColumnLayout layout = ColumnLayout::compute(app.global<Choices>(), lanes, width);
  // Kept for the next render, which draws the header before the rows and so can't measure them
  // itself.
  graph_metrics_ = GraphMetrics{lanes, width};
  if (!layout_ || !layout_->same_as(layout)) {
    // The header was drawn before the rows measured the lanes: draw it again with them.
    window.refresh();
  }
  layout_ = layout;
  const uint16_t limit = layout.lane_limit();

  if (hovered_row_) {
    // Scrolling can put another row under a resting pointer without a mouse move, so the hover is
    // checked again here. It needs no notify, since the rows are being drawn right now.
    auto under = list_.row_at(window.mouse_position());
    if (!under || *under != model.index_of(CommitItem{*hovered_row_})) hovered_row_.reset();
  }

  history->layout.segments(a, b, query_limit(limit, a, head), segments_, segment_cursor_);
  const std::optional<GraphItem> selected = graph::selected_item(selection_.read(app).value(), *history, model);
  LabelDragFn drag_label;
  if (ref_drag_)
    drag_label = [&drag = ref_drag_, &app](frame::ElementId id, RefKind kind, const std::string& name,
                                          frame::AnyElement label) {
      return drag(std::move(id), kind, name, std::move(label), app);
    };
  // Shared by all rows of this call. It reads layout_, so it must come after layout_ has been set
  // above.
  const RowContext context{hovered_row_,   *history,      theme, this_, wall_clock_now(), layout_.value(),
                           pressed_label_, std::move(drag_label), label_cache_, builders_.checkout_ref};

  visible_hits_.clear();
  const search::CommitSearch& search = search_.read(app);
  // Hits are row numbers of the load that was searched. If the search answers for another load the
  // list stays empty and no row is marked.
  if (search.answers(history->load_number)) collect_visible_hits(search.latest()->hits.iter_from(a, b), visible_hits_);

  const auto& status = repo_.read(app).status();
  DayLabeller dates(time_zone_, context.now);
  // Gives the labeller the time of the commit just above the range, so the first row built here
  // has a predecessor to be compared with. Row 0 has none.
  if (a > 0) {
    if (auto t = history->commit_time(a - 1)) dates.seed(*t);
  }
  const RowBuilder builder(*history, model, segments_, head, limit);
  // Makes the click handler of a row: it moves the keyboard focus to the graph, so the arrow keys
  // work next, and then selects the item. It holds a weak handle, as the element can outlive this
  // call.
  auto click = [this](GraphItem item) -> ClickFn {
    return [weak = this_, item](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
      (void)weak.update(app, [&](GraphView& self, Cx& cx) {
        w.focus(self.focus_);
        self.select_item(item, cx);
      });
    };
  };

  std::optional<uint64_t> wait;
  out.reserve(range.size());
  for (size_t index = range.start; index < range.end; ++index) {
    auto item = model.item_at(index);
    // The range may reach past the end of the model; nothing follows from there on.
    if (!item) break;
    if (std::holds_alternative<WipItem>(*item)) {
      WipRow row;
      if (status) {
        row.staged = status->staged;
        row.changed = status->unstaged;
        row.untracked = status->untracked;
        row.conflicted = status->conflicted;
      }
      row.unreadable = repo::status_read(status.get()) == repo::StatusRead::Failed;
      row.reading = repo::status_read(status.get()) == repo::StatusRead::Reading;
      row.head = head;
      // The chip names the checked-out branch. Without one it shows the short id of the head
      // commit, and with no head line or no readable id there it is left unset.
      if (history->current_branch) {
        row.chip = WipChip::Branch;
        row.chip_text = frame::SharedString(*history->current_branch);
      } else if (head) {
        if (auto id = commit_at(*history, head->row)) {
          row.chip = WipChip::Detached;
          row.chip_text = repo::short_id(*id);
        }
      }
      row.selected = selected && std::holds_alternative<WipItem>(*selected);
      row.on_click = click(*item);
      if (builders_.branch_switcher)
        row.on_chip = [switcher = builders_.branch_switcher](const frame::ClickEvent& e, frame::Window& w,
                                                             frame::App& a) {
          // The chip is a button of its own: the row under it is not selected.
          a.stop_propagation();
          switcher(e.position(), w, a);
        };
      out.push_back(wip::wip_row(std::move(row), context));
    } else if (const auto* s = std::get_if<StashItem>(&*item)) {
      const StashRow& stash = model.stashes()[s->index];
      StashGraphRow row;
      row.model = builder.stash_row(s->index);
      row.message = frame::SharedString(stash.message);
      row.number = stash.number;
      row.short_id = repo::short_id(stash.id);
      row.selected = selected && *selected == GraphItem{*s};
      row.on_click = click(*item);
      out.push_back(stash_row::stash_row(std::move(row), context));
    } else {
      const uint32_t r = std::get<CommitItem>(*item).row;
      GraphRow row;
      row.details = details_.entry(*history, r);
      // Details that have merely not arrived yet are not an error: the row counts as unreadable
      // only when the job has reported it so.
      row.unreadable = !row.details && details_.unreadable(*history, r);
      // Until the details arrive the time comes from the history itself, so the date can be drawn
      // in the first frame.
      std::optional<int64_t> time = row.details ? std::optional<int64_t>(row.details->time) : history->commit_time(r);
      row.model = builder.commit_row(r, time, dates);
      if (time) {
        const uint64_t w = date_refresh_wait(context.now, *time);
        // Keeps the shortest wait of the rows built: waits of 90, 3600 and 45 leave 45.
        wait = wait ? std::min(*wait, w) : w;
      }
      if (row.model.fold) {
        // Captures the row number, which toggle_fold checks against the history of the moment of
        // the click.
        row.on_fold = [weak = this_, r](const frame::ClickEvent&, frame::Window&, frame::App& app) {
          (void)weak.update(app, [&](GraphView& self, Cx& cx) { self.toggle_fold(r, cx); });
        };
      }
      row.selected = selected && *selected == GraphItem{CommitItem{r}};
      // binary_search needs visible_hits_ in ascending order, so the hits have to be collected in
      // row order.
      row.search_hit = std::binary_search(visible_hits_.begin(), visible_hits_.end(), r);
      row.on_click = click(*item);
      out.push_back(row::commit_row(std::move(row), context));
    }
  }

  if (scroll_bench_) {
    const auto took = std::chrono::steady_clock::now() - started;
    scroll_bench_->add_row_build(took.count() > 0 ? timing::milliseconds(took) : 0.0);
  }
  if (wait) {
    // A shortest wait of 45 seconds is raised to 60, while 90 stays 90.
    const auto delay = std::max(std::chrono::seconds(static_cast<int64_t>(*wait)), kMinDateRefresh);
    const auto deadline = app.clock().now() + delay;
    // A pending refresh that is due no later than this one is kept, so frequent redraws do not
    // keep pushing it back; one due later is replaced by the earlier one.
    if (!date_refresh_ || date_refresh_->deadline > deadline) refresh_dates_later(delay, cx);
  }
  return out;
}

// Schedules one redraw and does not repeat itself: the redraw runs render_rows, which works out
// the next wait from the rows then in view.
void GraphView::refresh_dates_later(std::chrono::seconds delay, Cx& cx) {
  const auto deadline = cx.app().clock().now() + delay;
  auto task = cx.spawn([delay](frame::WeakEntity<GraphView> weak, frame::AsyncApp app) -> frame::Task<void> {
    co_await app.timer(delay);
    (void)weak.update(app, [](GraphView& self, Cx& cx) {
      self.date_refresh_.reset();
      self.date_deadline_.reset();
      cx.notify();
    });
  });
  date_refresh_ = DateRefresh{std::move(task), deadline};
  date_deadline_ = deadline;
}

}  // namespace zorv_app::graph
