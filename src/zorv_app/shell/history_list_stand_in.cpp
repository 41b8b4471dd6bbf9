/*
 * Paints the loaded history as a list and fills in summaries as a details job delivers them. A
 * repository change or a new details result notifies the view, which renders again. The list calls
 * back for just the rows it needs, and that callback requests details the shown result lacks. Load
 * numbers tie details to their history, so summaries of an earlier load are not put on the rows of
 * a later one.
 */
#include "zorv_app/shell/history_list_stand_in.h"

#include <algorithm>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::shell {

using zorv_git::loader::History;

// details_ reads repo_ rather than the parameter, which has been moved from by then; this needs
// repo_ to stay declared before details_.
HistoryListStandIn::HistoryListStandIn(Cx& cx, frame::Entity<OpenRepo> repo, const startup::Args& args)
    : repo_(std::move(repo)),
      details_(zorv_git::history::RowDetailsJob::create(repo_.read(cx.app()).model()->workers())),
      focus_(cx.focus_handle()),
      started_(args.started),
      quit_after_first_rows_(args.quit_after_first_rows) {
  if (args.bench) bench_ = startup::ScrollBench::from_env();
  repo_changes_ = cx.observe(repo_, [](HistoryListStandIn&, const frame::Entity<OpenRepo>&, Cx& lcx) { lcx.notify(); });
  // The task holds the view weakly, and ends when the reader gives no further value or the update
  // fails.
  details_task_ = cx.spawn([reader = details_.reader()](frame::WeakEntity<HistoryListStandIn> weak,
                                                        frame::AsyncApp app) mutable -> frame::Task<void> {
    for (;;) {
      auto next = co_await frame::newer(reader);
      if (!next.is_value()) co_return;
      auto done = weak.update(app, [&](HistoryListStandIn& self, Cx& lcx) {
        self.shown_details_ = std::move(next.value);
        lcx.notify();
      });
      if (!done) co_return;
    }
  });
}

frame::AnyElement HistoryListStandIn::render(frame::Window& window, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  const OpenRepo& repo = repo_.read(cx.app());
  auto pane = frame::div().id("history-list").track_focus(focus_).size_full().flex().flex_col();
  std::shared_ptr<const History> history = repo.history_state() ? repo.history_state()->history : nullptr;
  if (!history) {
    frame::SharedString notice("Loading history…");
    // An error is looked at only while there is no history; a loaded history is shown regardless.
    if (const auto* error = repo.history_error()) notice = frame::SharedString("Could not open the repository: " + error->message());
    return frame::into_element(std::move(pane).items_center().justify_center().text_color(theme.text_muted).child(
        frame::div().id("history-notice").child(frame::text(notice))));
  }
  // Runs before the list is built, so a benchmark scroll is already in list_ when the list is made
  // from it.
  after_paint(*history, window, cx);
  auto weak = cx.weak_entity();
  // The callback shares ownership of this history, so its rows match the row count given here even
  // if the repository switches to another load.
  auto list = frame::uniform_list(
      "history-rows", list_, history->row_count, kRowHeight,
      [weak, history](frame::RowRange range, frame::Window&, frame::App& app) {
        frame::Elements rows;
        (void)weak.update(app, [&](HistoryListStandIn& self, Cx& lcx) {
          auto began = startup::Clock::now();
          self.render_rows(range, *history, rows, lcx);
          if (self.bench_) self.bench_->add_row_build(startup::milliseconds(startup::Clock::now() - began));
        });
        return rows;
      });
  return frame::into_element(std::move(pane).child(std::move(list).size_full()));
}

// One element per row of `range`, asking for the details of rows it does not have yet.
void HistoryListStandIn::render_rows(frame::RowRange range, const History& history, frame::Elements& rows, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  const auto* details = shown_details_ && shown_details_->load_number == history.load_number ? shown_details_.get() : nullptr;
  // The range end is exclusive: details from row 100 with 50 entries cover 120 to 150, but not 120
  // to 151.
  bool covered = details && details->first <= range.start && range.end <= details->first + details->entries.size();
  // Keeps repeated paints from sending the same request again while its result is still awaited.
  bool asked = requested_load_ == history.load_number && requested_.start <= range.start && range.end <= requested_.end;
  if (!covered && !asked && range.size() > 0) {
    requested_ = range;
    requested_load_ = history.load_number;
    auto held = repo_.read(cx.app()).history_state();
    details_.request(held ? held->history : nullptr, static_cast<uint32_t>(range.start), static_cast<uint32_t>(range.end));
  }
  for (size_t row = range.start; row < range.end; ++row) {
    std::string id;
    // A row without an id still gets its element with empty text, so the list receives one element
    // per row.
    if (row < history.rows.size()) {
      if (auto oid = history.id_of(history.rows[row])) id = oid->short_hex();
    }
    std::string summary;
    // Tested per row, so partly covering details still show what they have. The comparison with
    // first must precede the unsigned subtraction, which would wrap for earlier rows.
    if (details && row >= details->first && row - details->first < details->entries.size()) {
      if (const auto& entry = details->entries[row - details->first]) summary = entry->summary;
    }
    rows.push_back(frame::into_element(
        frame::div()
            .id(frame::ElementId("history-row", row))
            .h(frame::px(kRowHeight))
            .w_full()
            .flex()
            .flex_row()
            .items_center()
            .gap(frame::px(12))
            .px(frame::px(16))
            .border_b(1)
            .border_b_color(theme.border)
            .child(frame::div().font_family("Geist Mono").text_size(frame::px(12)).text_color(theme.text_muted).child(
                frame::text(frame::SharedString(id))))
            .child(frame::div().flex_grow(1).min_w(frame::px(0)).truncate().child(frame::text(frame::SharedString(summary))))));
  }
}

void HistoryListStandIn::after_paint(const History& history, frame::Window& window, Cx& cx) {
  if (!first_rows_reported_) {
    first_rows_reported_ = true;
    // Captures values instead of the view, so the report does not depend on the view still
    // existing next frame.
    window.on_next_frame([started = started_, quit = quit_after_first_rows_](frame::Window&, frame::App& app) {
      startup::first_rows_on_screen(started, quit, app);
    });
  }
  if (!bench_) return;
  if (auto row = bench_->on_frame(startup::Clock::now(), history.row_count)) {
    list_.scroll_to_row(static_cast<size_t>(*row));
    // Requesting another frame is what keeps the benchmark going: that frame paints again and
    // comes back here.
    window.request_animation_frame();
  } else {
    // Cleared before quitting so that a further paint does not drive the finished benchmark.
    bench_.reset();
    cx.app().quit();
  }
}

}  // namespace zorv_app::shell
