/*
 * Drives the view that shows a file's history, its blame or a comparison of two revisions. Opening
 * one stores its state and submits a request to a background job; the answer comes back through a
 * follower task to an apply method, which drops it unless it matches what is open now. Files are
 * shown through an inspection of the view's own, apart from the main one. The mode is kept apart
 * from the held data, so a hidden view can still hold a history and a blame to return to.
 */
#include "zorv_app/explore/explore.h"

#include <utility>

#include "frame/follow.h"
#include "frame/window.h"
#include "zorv_app/code_lines/code_lines.h"
#include "zorv_app/layout/layout.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_base/memory.h"
#include "zorv_syntax/highlight.h"
#include "zorv_syntax/language.h"

namespace zorv_app::explore {

using selected_commit::Inspection;

// The submit functions hold a bare pointer into `Jobs`, so `owner` must live as long as they do.
// Moving the shared pointer into `owner` leaves the jobs where they are, and the pointers stay
// valid.
Loaders Loaders::of_repo(const frame::Entity<repo::OpenRepo>& repo, frame::App& app) {
  const zorv_git::RepoWorkers& workers = repo.read(app).model()->workers();
  struct Jobs {
    zorv_git::compare::CompareJob compare;
    zorv_git::history::PathHistoryJob history;
    zorv_git::history::BlameJob blame;
  };
  auto jobs = std::make_shared<Jobs>(Jobs{zorv_git::compare::CompareJob::create(workers),
                                          zorv_git::history::PathHistoryJob::create(workers),
                                          zorv_git::history::BlameJob::create(workers)});
  Loaders loaders(workers);
  loaders.submit_compare = [j = jobs.get()](std::optional<CompareRequest> r) { j->compare.request(std::move(r)); };
  loaders.submit_history = [j = jobs.get()](std::optional<FileRequest> r) { j->history.request(std::move(r)); };
  loaders.submit_blame = [j = jobs.get()](std::optional<FileRequest> r) { j->blame.request(std::move(r)); };
  loaders.compare_results = jobs->compare.reader();
  loaders.history_results = jobs->history.reader();
  loaders.blame_results = jobs->blame.reader();
  loaders.history = repo::loaded_history(repo);
  loaders.owner = std::move(jobs);
  return loaders;
}

frame::Entity<Explore> Explore::create(frame::App& app, const frame::Entity<repo::OpenRepo>& repo,
                                       frame::Entity<graph::Selection> selection,
                                       frame::Entity<Inspection> main_inspection,
                                       frame::Entity<sidebar::RepoRefs> refs) {
  ExploreParts parts{Loaders::of_repo(repo, app), selected_commit::Loaders::of_repo(repo, app), std::move(selection),
                     std::move(main_inspection), std::move(refs)};
  return create(app, std::move(parts));
}

frame::Entity<Explore> Explore::create(frame::App& app, ExploreParts parts) {
  return app.new_entity<Explore>([&](Cx& cx) { return Explore(std::move(parts), cx); });
}

// The view's inspection gets a fresh selection, so it is not tied to the main one. `diff_` is
// built from `inspection_`, and members are initialized in declaration order, so `inspection_`
// must stay declared before it.
Explore::Explore(ExploreParts parts, Cx& cx)
    : loaders_(std::move(parts.loaders)),
      selection_(std::move(parts.selection)),
      main_inspection_(std::move(parts.main_inspection)),
      refs_(std::move(parts.refs)),
      inspection_(Inspection::create(cx.app(), std::move(parts.inspection_loaders),
                                     cx.new_entity<graph::Selection>([](auto&) { return graph::Selection{}; }))),
      diff_(diff::DiffPane::create(cx.app(), inspection_)),
      focus_(cx.focus_handle()) {
  diff_.update(cx.app(), [](diff::DiffPane& d, diff::DiffPane::Cx&) { d.set_header_mode(diff::DiffHeaderMode::Comparison); });
  inspection_observer_ = cx.observe(inspection_, [](Explore& self, const auto&, Cx& ecx) { self.observe_inspection(ecx); });
  main_inspection_observer_ =
      cx.observe(main_inspection_, [](Explore& self, const auto&, Cx& ecx) { self.observe_main_inspection(ecx); });
  compare_task_ = cx.spawn(frame::follower(
      loaders_.compare_results, [](Explore& self, Cx& ecx, auto value) { self.apply_compare(std::move(value), ecx); }));
  history_task_ = cx.spawn(frame::follower(
      loaders_.history_results, [](Explore& self, Cx& ecx, auto value) { self.apply_history(std::move(value), ecx); }));
  blame_task_ = cx.spawn(frame::follower(
      loaders_.blame_results, [](Explore& self, Cx& ecx, auto value) { self.apply_blame(std::move(value), ecx); }));
}

// The mode is checked too, because a hidden view may still hold its comparison.
std::optional<std::pair<CompareSide, CompareSide>> Explore::compared_revisions() const {
  if (mode_ != ExploreMode::Compare || !compare_) return std::nullopt;
  return std::pair{compare_->left, compare_->right};
}

// Names the file that a switch of mode carries over. In a history this is the selected revision
// with the path it had there, which can differ from the starting path after a rename; without a
// usable selection it is where the history began.
std::optional<std::pair<Oid, std::string>> Explore::chosen_file() const {
  if (mode_ == ExploreMode::Blame && blame_) return std::pair{blame_->commit, blame_->path};
  if (mode_ == ExploreMode::History && history_) {
    const PathHistory* loaded = loaded_history(history_->result.get());
    // The index is checked against the present result, because `apply_history` replaces the result
    // without touching the selection.
    if (loaded && history_->selected && *history_->selected < loaded->entries.size()) {
      const auto& revision = *loaded->entries[*history_->selected];
      return std::pair{revision.summary.id, revision.change.path};
    }
    return std::pair{history_->start, history_->path};
  }
  return std::nullopt;
}

// Announces real changes only and does not redraw; callers notify on their own.
void Explore::set_mode(std::optional<ExploreMode> mode, Cx& cx) {
  if (mode_ == mode) return;
  mode_ = mode;
  cx.emit(ModeChanged{});
}

// A history also counts as showing its selected revision. If it began at commit A and revision B
// is selected, asking for B's path at B keeps the present list instead of loading a shorter one.
bool Explore::history_shows(const Oid& commit, const std::string& path) const {
  if (!history_) return false;
  if (history_->start == commit && history_->path == path) return true;
  const PathHistory* loaded = loaded_history(history_->result.get());
  if (!loaded || !history_->selected || *history_->selected >= loaded->entries.size()) return false;
  const auto& revision = *loaded->entries[*history_->selected];
  return revision.summary.id == commit && revision.change.path == path;
}

void Explore::reset_main_inspection(Cx& cx) {
  main_inspection_.update(cx.app(), [](Inspection& i, Inspection::Cx& icx) { i.close_file(icx); });
}

// A history that already shows the file is brought back as it is, with its selection and scroll
// position. Otherwise a loaded snapshot is needed, and without one nothing changes.
void Explore::open_history(const Oid& start, const std::string& path, std::optional<Oid> select_on_arrival, Cx& cx) {
  if (history_shows(start, path)) {
    show_history(cx);
    return;
  }
  auto snapshot = loaders_.history(cx.app());
  if (!snapshot) return;
  // A blame of the same file and commit is kept so that the user can switch back to it. `clear`
  // also withdraws pending requests, so it has to run before the new one is submitted.
  if (!(blame_ && blame_->commit == start && blame_->path == path)) clear(cx);
  compare_.reset();
  // Repeated here because `clear` may have been skipped, and the file of an earlier revision would
  // stay open.
  inspection_.update(cx.app(), [](Inspection& i, Inspection::Cx& icx) { i.close_file(icx); });
  diff_.update(cx.app(), [](diff::DiffPane& d, diff::DiffPane::Cx&) { d.set_header_mode(diff::DiffHeaderMode::Bare); });
  ExploreHistory& h = history_.emplace();
  h.path = path;
  h.start = start;
  h.select_on_arrival = std::move(select_on_arrival);
  loaders_.submit_history(FileRequest{path, std::move(snapshot), start});
  show_history(cx);
}

// Brings back a history with its revision and scroll position. A new load takes the revision as
// its first selection, and the offset waits in `pending_scroll` until the list can hold it.
void Explore::restore_history(const Oid& start, const std::string& path, std::optional<Oid> revision,
                              std::optional<double> offset, Cx& cx) {
  open_history(start, path, revision, cx);
  if (!history_) return;
  const PathHistory* loaded = loaded_history(history_->result.get());
  // `open_history` does not look at the revision when the history was already held, so a list that
  // has made its first selection is searched here.
  if (revision && loaded && history_->auto_selected) {
    for (size_t i = 0; i < loaded->entries.size(); ++i) {
      if (loaded->entries[i]->summary.id != *revision) continue;
      // Selecting again would reopen the file and move the list, so a revision already selected is
      // left alone.
      if (history_->selected != i) select_revision(i, cx);
      break;
    }
  }
  if (!offset) return;
  history_->pending_scroll = offset;
  apply_history_scroll();
}

// Waits for the first selection, because selecting a row reveals it and would move the list off
// the offset.
void Explore::apply_history_scroll() {
  if (!history_ || !history_->auto_selected || !history_->pending_scroll) return;
  // A partial history may be too short to hold the offset, and the list would clamp it away.
  const PathHistory* loaded = loaded_history(history_->result.get());
  if (!loaded || !loaded->complete) return;
  // Taken out as it is used, so a later call does not pull the list back after the user has
  // scrolled.
  history_->list.scroll_to_offset(*std::exchange(history_->pending_scroll, std::nullopt));
}

// Results that arrive in another mode are stored without selecting a revision; the first selection
// is made up for here.
void Explore::show_history(Cx& cx) {
  set_mode(ExploreMode::History, cx);
  first_selection(cx);
  cx.notify();
}

// Runs for each result that arrives while the history is shown, and each time it is shown again.
// `auto_selected` lets it choose only once, so later results leave the user's selection alone.
void Explore::first_selection(Cx& cx) {
  if (!history_) return;
  if (!history_->auto_selected) {
    const PathHistory* loaded = loaded_history(history_->result.get());
    if (!loaded) return;
    // The namespace is spelled out because this method hides the free function of the same name.
    // No choice leaves the flag unset, so the next result tries again.
    auto choice = explore::first_selection(*loaded, history_->select_on_arrival);
    if (!choice) return;
    history_->auto_selected = true;
    history_->select_on_arrival.reset();
    select_revision(*choice, cx);
  }
  // Replaces the reveal of the selected row.
  apply_history_scroll();
}

// The same file and commit reuse the loaded blame and only move the list when an offset is given.
// A new blame keeps the offset in `pending_scroll` until its lines arrive.
void Explore::open_blame(const Oid& commit, const std::string& path, std::optional<double> scroll, Cx& cx) {
  if (blame_ && blame_->commit == commit && blame_->path == path) {
    if (scroll) blame_->list.scroll_to_offset(*scroll);
    set_mode(ExploreMode::Blame, cx);
    cx.notify();
    return;
  }
  auto snapshot = loaders_.history(cx.app());
  if (!snapshot) return;
  // A history that shows this revision is kept, so the mode bar can go back to the same list and
  // selection.
  if (!history_shows(commit, path)) clear(cx);
  compare_.reset();
  ExploreBlame& b = blame_.emplace();
  b.path = path;
  b.commit = commit;
  b.pending_scroll = scroll;
  loaders_.submit_blame(FileRequest{path, std::move(snapshot), commit});
  set_mode(ExploreMode::Blame, cx);
  cx.notify();
}

// Nothing of an earlier history or blame survives a comparison. The mode is set before the
// request, so the two sides are on show while the result is still missing.
void Explore::open_compare(CompareSide left, CompareSide right, Cx& cx) {
  clear(cx);
  reset_main_inspection(cx);
  diff_.update(cx.app(),
               [](diff::DiffPane& d, diff::DiffPane::Cx&) { d.set_header_mode(diff::DiffHeaderMode::Comparison); });
  compare_ = ExploreCompare{std::move(left), std::move(right), nullptr, false};
  compare_commits_list_.scroll_to_row(0);
  compare_files_list_.scroll_to_row(0);
  set_mode(ExploreMode::Compare, cx);
  cx.notify();
  request_compare(cx);
}

// Builds the request from the stored sides and option, so both opening and changing the option
// come through here after updating `compare_`.
void Explore::request_compare(Cx& cx) {
  if (!compare_) return;
  auto snapshot = loaders_.history(cx.app());
  if (!snapshot) return;
  loaders_.submit_compare(
      CompareRequest{compare_->left.target, compare_->right.target, std::move(snapshot), compare_->directly});
}

// Both flags are read before the resets wipe what they depend on. The mode is reset directly
// instead of through `set_mode`, so that ModeChanged goes out only after all state is gone. A
// hidden view drops its data without an event.
void Explore::close(Cx& cx) {
  const bool was_shown = mode_.has_value();
  const bool held = history_ || blame_ || compare_;
  mode_.reset();
  compare_.reset();
  clear(cx);
  reset_main_inspection(cx);
  // The history, blame and comparison went: their memory goes back to the system.
  if (held) zorv_base::memory::give_back_soon();
  if (!was_shown) return;
  cx.emit(ModeChanged{});
  cx.notify();
}

// Keeps the history and blame, so the mode bar can return to them; `observe_main_inspection` drops
// them later.
void Explore::hide(bool drop_compare, Cx& cx) {
  if (!mode_) return;
  if (drop_compare) compare_.reset();
  set_mode(std::nullopt, cx);
  cx.notify();
}

// Leaves the mode and `compare_` to the caller. The history and blame go before the file closes,
// and the empty requests withdraw work still under way.
void Explore::clear(Cx& cx) {
  history_.reset();
  blame_.reset();
  inspection_.update(cx.app(), [](Inspection& i, Inspection::Cx& icx) { i.close_file(icx); });
  loaders_.submit_compare(std::nullopt);
  loaders_.submit_history(std::nullopt);
  loaders_.submit_blame(std::nullopt);
}

// Opens the revision's file and also moves the shared selection to its commit. That second step
// may find no row in the loaded history, and the file still opens.
void Explore::select_revision(size_t index, Cx& cx) {
  if (!history_) return;
  const PathHistory* loaded = loaded_history(history_->result.get());
  if (!loaded || index >= loaded->entries.size()) return;
  // Held so that the revision outlives a result replaced while it is opened.
  std::shared_ptr<const zorv_git::history::PathCommit> revision = loaded->entries[index];
  history_->selected = index;
  history_->list.reveal_row(index);
  inspection_.update(cx.app(), [&](Inspection& i, Inspection::Cx& icx) { i.open_file(revision->change, icx); });
  (void)select_in_history(revision->summary.id, cx);
  cx.notify();
}

void Explore::step(bool forward, Cx& cx) {
  if (mode_ != ExploreMode::History || !history_) return;
  const PathHistory* loaded = loaded_history(history_->result.get());
  if (!loaded) return;
  if (auto target = step_revision(loaded->entries.size(), history_->selected, forward)) select_revision(*target, cx);
}

void Explore::open_compared_file(size_t index, Cx& cx) {
  if (!compare_) return;
  const Comparison* c = loaded_comparison(compare_->result.get());
  if (!c || index >= c->files.size()) return;
  // Copied, so that opening the file does not depend on the comparison result staying in place.
  const ChangedFile file = c->files[index];
  inspection_.update(cx.app(), [&](Inspection& i, Inspection::Cx& icx) { i.open_file(file, icx); });
}

// False when no history is loaded or the commit is not in it, and the selection then stays as it
// was. The row belongs to this snapshot, so the snapshot's load number goes with it.
bool Explore::select_in_history(const Oid& commit, Cx& cx) {
  auto snapshot = loaders_.history(cx.app());
  if (!snapshot) return false;
  auto row = snapshot->row_of(commit);
  if (!row) return false;
  graph::SelectionValue value = graph::SelectedCommit{snapshot->load_number, commit, *row};
  selection_.update(cx.app(), [&](graph::Selection& s, auto& scx) { s.set(std::move(value), scx); });
  return true;
}

// Option 1 compares directly, any other does not. The old result stays until the new one arrives,
// and an answer for the former option no longer matches. Closing the file lets `apply_compare`
// open the first file of the new result.
void Explore::set_compare_directly(size_t option, Cx& cx) {
  if (!compare_) return;
  const bool directly = option == 1;
  if (compare_->directly == directly) return;
  compare_->directly = directly;
  inspection_.update(cx.app(), [](Inspection& i, Inspection::Cx& icx) { i.close_file(icx); });
  request_compare(cx);
  cx.notify();
}

void Explore::choose_mode(uint8_t mode, Cx& cx) {
  // These are copies, which matters because opening a blame or history may destroy the state they
  // were read from. In a comparison there is no chosen file, so nothing happens.
  auto chosen = chosen_file();
  if (!chosen) return;
  auto [commit, path] = std::move(*chosen);
  switch (mode) {
    case 2:
      open_blame(commit, path, std::nullopt, cx);
      return;
    case 1:
      // A held history is shown as it is, even when the blame names another revision, so its
      // selection and scroll position survive the trip.
      if (history_) {
        show_history(cx);
      } else {
        open_history(commit, path, std::nullopt, cx);
      }
      return;
    case 0: {
      // The main inspection is asked first, and the view hides only if a file is open or pending
      // there. Otherwise the user would be left with an empty pane.
      const bool shown = main_inspection_.update(cx.app(), [&](Inspection& i, Inspection::Cx& icx) {
        i.follow_selection(icx);
        i.open_path(path, icx);
        return i.open() != nullptr || i.pending_path().has_value();
      });
      if (shown) hide(false, cx);
      return;
    }
    default:
      return;
  }
}

void Explore::scroll_blame_text(float delta, float digit_width, Cx& cx) {
  if (delta == 0 || !blame_) return;
  const float gutter = gutter_width(layout::Shared::current(cx.app()).size(layout::LayoutSlot::BlameCommit));
  // The widest line is found once per blame and kept; a new blame starts without it.
  if (!blame_->max_columns) {
    const BlameResult* loaded = loaded_blame(blame_->result.get());
    if (!loaded || !loaded->text) return;
    blame_->max_columns = widest_line(*loaded->text);
  }
  const BlameResult* loaded = loaded_blame(blame_->result.get());
  // The line count sets the width of the number column, which takes room from the text and so
  // changes how far it may scroll.
  const size_t lines = loaded && loaded->text ? loaded->text->line_count() : 0;
  const float numbers = code_lines::number_width(cx.app().text_system(), lines);
  const float next = blame_text_offset(blame_->text_offset, delta, digit_width, *blame_->max_columns,
                                       blame_->list.viewport_size().width, gutter, numbers);
  // An offset that does not move, as at an end of the range, needs no redraw.
  if (next == blame_->text_offset) return;
  blame_->text_offset = next;
  cx.notify();
}

// A history may arrive in several results, each replacing the last. While it is not on show no
// revision is selected, since that would move the shared selection behind the user's back.
void Explore::apply_history(std::shared_ptr<const PathHistoryState> value, Cx& cx) {
  if (!value || !history_ || !answers_history(*value, history_->start, history_->path)) return;
  history_->result = std::move(value);
  if (mode_ == ExploreMode::History) first_selection(cx);
  cx.notify();
}

void Explore::apply_blame(std::shared_ptr<const BlameState> value, Cx& cx) {
  if (!value || !blame_ || !answers_blame(*value, blame_->commit, blame_->path)) return;
  blame_->result = std::move(value);
  // Only a loaded blame uses up the scroll offset and starts highlighting, and each happens once
  // even if more results follow.
  if (loaded_blame(blame_->result.get())) {
    if (auto offset = std::exchange(blame_->pending_scroll, std::nullopt)) blame_->list.scroll_to_offset(*offset);
    if (!blame_->highlight_requested) start_highlighting(cx);
  }
  cx.notify();
}

// Needs both the text and a language known for the path. Without them the flag stays unset and the
// blame is shown plain.
void Explore::start_highlighting(Cx& cx) {
  const BlameResult* loaded = loaded_blame(blame_->result.get());
  auto language = zorv_syntax::Language::from_path(blame_->path);
  if (!loaded || !loaded->text || !language) return;
  blame_->highlight_requested = true;
  auto [sender, slot] = frame::oneshot<zorv_syntax::Highlights>();
  (void)loaders_.workers.send([text = loaded->text, language = *language, sender = std::move(sender)]() mutable {
    const zorv_syntax::LineRange whole[] = {zorv_syntax::kWholeText};
    // Nothing is sent when highlighting gives no result, and the task below ends on the empty
    // slot.
    if (auto lit = zorv_syntax::highlight(language, text->text, whole, zorv_syntax::CancelFlag{}))
      sender.send(std::move(*lit));
  });
  // Detached: a blame opened since drops the spans on arrival.
  cx.spawn([slot = std::move(slot), commit = blame_->commit, path = blame_->path](
               frame::WeakEntity<Explore> weak, frame::AsyncApp app) mutable -> frame::Task<void> {
    auto lit = co_await slot;
    if (!lit) co_return;
    auto shared = std::make_shared<const zorv_syntax::Highlights>(std::move(*lit));
    (void)weak.update(app, [&](Explore& self, Cx& ecx) { self.take_highlights(std::move(shared), commit, path, ecx); });
  }).detach();
}

// Comparing commit and path is enough: the same pair names the same text, so spans asked for by an
// earlier blame of it still fit.
void Explore::take_highlights(std::shared_ptr<const zorv_syntax::Highlights> spans, const Oid& commit,
                              const std::string& path, Cx& cx) {
  if (!blame_ || blame_->commit != commit || blame_->path != path) return;
  blame_->highlights = std::move(spans);
  cx.notify();
}

void Explore::apply_compare(std::shared_ptr<const CompareState> value, Cx& cx) {
  if (!value || !compare_ || !answers_compare(*value, compare_->left.target, compare_->right.target, compare_->directly))
    return;
  compare_->result = std::move(value);
  const Comparison* c = loaded_comparison(compare_->result.get());
  // The first file opens only when none is open, so a repeated result does not replace the user's
  // choice.
  if (c && !c->files.empty() && !inspection_.read(cx.app()).open()) {
    const ChangedFile first = c->files.front();
    inspection_.update(cx.app(), [&](Inspection& i, Inspection::Cx& icx) { i.open_file(first, icx); });
  }
  cx.notify();
}

// Follows the view's own file being closed. The selected revision is reset because its diff is no
// longer shown.
void Explore::observe_inspection(Cx& cx) {
  if (inspection_.read(cx.app()).open()) {
    cx.notify();
    return;
  }
  if (history_) history_->selected.reset();
  if (mode_ && window_) {
    if (frame::Window* w = cx.app().window(*window_)) {
      // Focus moves to the view only if the diff pane held it, so focus elsewhere in the window is
      // left alone.
      if (diff_.read(cx.app()).focus_handle().is_focused(*w)) focus_.focus(*w);
    }
  }
  cx.notify();
}

// A hidden history or blame is kept only while the main inspection has a file open or pending. For
// example, switching from History to the main diff keeps the list, and closing that diff then
// drops it. While the view is shown, the main inspection has no say.
void Explore::observe_main_inspection(Cx& cx) {
  if (mode_ || (!history_ && !blame_)) return;
  const Inspection& main = main_inspection_.read(cx.app());
  if (main.open() || main.pending_path()) return;
  clear(cx);
}

}  // namespace zorv_app::explore
