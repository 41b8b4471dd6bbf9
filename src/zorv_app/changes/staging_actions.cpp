/*
 * Connects the open working diff, the operation runner and the notice for staging, unstaging and
 * discarding. User actions either go to the diff model, whose effects become events and redraws,
 * or become requests that run submits. A completion task then follows each step's progress, waits
 * for its result and reports it. A discard first waits for the answer to a confirmation sheet,
 * which render lays over the window together with the commit box's sheets.
 */
#include "zorv_app/changes/staging_actions.h"

#include <fmt/format.h>

#include "frame/div.h"
#include "frame/follow.h"
#include "frame/window.h"
#include "zorv_app/actions/final_result.h"
#include "zorv_app/notice/details_text.h"
#include "zorv_app/notice/outcome_text.h"
#include "zorv_base/memory.h"
#include "zorv_git/operation/staging/staging.h"

namespace zorv_app::changes {

using notice::details_text;
using zorv_git::operation::OperationError;
using zorv_git::operation::OperationHandle;
using zorv_git::operation::OperationProgress;
using zorv_git::status::StatusKind;
using zorv_ui::components::notice::Notice;

// The working-diff job and the path watchers of the repository.
struct StagingActions::Source final : DiffSource {
  zorv_git::diff::WorkingDiffJob job;
  std::shared_ptr<zorv_git::refresh::PathWatchers> watchers;

  Source(zorv_git::diff::WorkingDiffJob job, std::shared_ptr<zorv_git::refresh::PathWatchers> watchers)
      : job(std::move(job)), watchers(std::move(watchers)) {}
  void request_diff(const StatusEntry& entry) override { job.request(entry); }
  std::shared_ptr<zorv_git::refresh::PathWatcher> watch_path(const std::string& path) override {
    return watchers->watch(path);
  }
};

frame::Entity<StagingActions> StagingActions::create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                                     std::optional<frame::Entity<graph::Selection>> selection,
                                                     frame::Entity<Notice> notice) {
  return app.new_entity<StagingActions>([&](frame::Context<StagingActions>& cx) {
    const repo::RepoModel& model = *repo.read(app).model();
    StagingActions self;
    // The Source lives on the heap so that its address stays the same when self is moved out of
    // this function; WorkingDiff is given a reference to it.
    self.source_ = std::make_unique<Source>(zorv_git::diff::WorkingDiffJob::create(model.workers(), model.path()),
                                            model.refresher()->path_watchers());
    self.diff_ = std::make_unique<WorkingDiff>(*self.source_);
    // A job that has not answered yet publishes nothing to apply.
    auto answered = [](auto state) { return state && *state ? state : nullptr; };
    self.diff_task_ = cx.spawn(frame::follower(
        self.source_->job.reader(), answered,
        [](StagingActions& s, frame::Context<StagingActions>& c, auto state) { s.apply_diff_result(**state, c); }));
    self.repo_observation_ = cx.observe(repo, [](StagingActions& s, const frame::Entity<repo::OpenRepo>&,
                                                 frame::Context<StagingActions>& c) { s.follow_status(c); });
    // Moving the selection away from the working changes closes the diff; without a selection
    // entity nothing here closes it that way.
    if (selection)
      self.selection_observation_ = cx.observe(
          *selection, [](StagingActions& s, const frame::Entity<graph::Selection>& sel, frame::Context<StagingActions>& c) {
            if (!std::holds_alternative<graph::WorkingChanges>(sel.read(c).value())) s.close_diff(c);
          });
    // The entity is moved only now, since the model lookup and the observation above still needed
    // it.
    self.repo_ = std::move(repo);
    self.notice_ = std::move(notice);
    return self;
  });
}

// Every Effects value from the diff model passes through here. The event and the redraw are
// independent: an effect may ask for either, both or neither.
void StagingActions::apply(Effects effects, frame::Context<StagingActions>& cx) {
  if (effects.changed) cx.emit(WorkingDiffChanged{});
  if (effects.notify) cx.notify();
}

// A conflicted file goes to the conflict view and any other to the diff, and each branch closes
// the other side first, so the two are not left open together. Without a conflicts entity, a
// conflicted entry only closes the diff.
void StagingActions::open_file(const StatusEntry& entry, frame::Context<StagingActions>& cx) {
  using conflicts::ConflictActions;
  if (entry.kind == StatusKind::Conflicted) {
    close_diff(cx);
    if (conflicts_) conflicts_->update(cx, [&](ConflictActions& c, ConflictActions::Cx& ccx) { c.refresh(entry.path, ccx); });
    return;
  }
  if (conflicts_) conflicts_->update(cx, [](ConflictActions& c, ConflictActions::Cx& ccx) { c.close(ccx); });
  apply(diff_->open_file(entry), cx);
}

void StagingActions::close_diff(frame::Context<StagingActions>& cx) {
  apply(diff_->close(), cx);
  zorv_base::memory::give_back_soon();
}

void StagingActions::follow_status(frame::Context<StagingActions>& cx) {
  apply(diff_->follow_status(repo_.read(cx).status()), cx);
}

void StagingActions::apply_diff_result(const zorv_git::diff::WorkingDiffAnswer& answer,
                                       frame::Context<StagingActions>& cx) {
  apply(diff_->apply_result(answer), cx);
}

void StagingActions::start_notice(const std::string& label, bool waiting, frame::App& app) {
  notice_.update(app, [&](Notice& n, Notice::Cx& c) { n.start(progress_text(label, waiting), c); });
}

namespace {

// A staging step that still runs after this long shows its toast, with Cancel: a filter or a
// huge file can keep it running, and the steps after it wait in the queue.
constexpr frame::Duration kSlowStagingAfter = std::chrono::seconds(1);

}  // namespace

// Shared by a staging step's completion task and its slow-toast timer, on the UI thread.
struct StagingActions::RunState {
  bool shown = false;  // the running toast is up (slow, or waiting for a lock)
  // Set when the progress has closed; a timer that fires later then leaves without showing a
  // toast.
  bool ended = false;
};

// Submits the request and starts its completion task. A discard shows its notice with Cancel at
// once; other modes start a timer instead, so a quick step finishes without a toast. The shared
// state tells timer and completion task whether the toast is already up and whether the step has
// ended.
void StagingActions::run(zorv_git::operation::OperationRequest request, std::string done_text, StagingMode mode,
                         frame::Context<StagingActions>& cx) {
  OperationHandle handle = repo_.read(cx).model()->runner()->submit(std::move(request));
  auto state = std::make_shared<RunState>();
  if (mode == StagingMode::Discard) {
    start_notice(*handle.label, false, cx);
    notice::offer_cancel(handle.cancel, notice_, cx.app());
    state->shown = true;
  } else {
    // Label and cancel are copied because the handle itself moves into the completion task below.
    cx.spawn([state, label = *handle.label, cancel = handle.cancel](frame::WeakEntity<StagingActions> weak,
                                                                    frame::AsyncApp async) -> frame::Task<void> {
        co_await async.timer(kSlowStagingAfter);
        // Checked after the wait: a step that ended within the second needs no toast, and one that
        // waited for a lock already has it.
        if (state->ended || state->shown) co_return;
        (void)weak.update(async, [&](StagingActions& s, frame::Context<StagingActions>& c) {
          s.start_notice(label, false, c);
          notice::offer_cancel(cancel, s.notice_, c.app());
          state->shown = true;
        });
      }).detach();
  }
  // The captures are moved on into complete's by-value parameters, which live in its own coroutine
  // frame, so that task does not depend on this lambda's copies.
  cx.spawn([handle = std::move(handle), done_text = std::move(done_text), mode, state](
               frame::WeakEntity<StagingActions> weak, frame::AsyncApp async) mutable {
      return complete(std::move(weak), async, std::move(handle), std::move(done_text), mode, std::move(state));
    }).detach();
}

// Follows the progress until it closes, then waits for the final result and hands it to finish.
// The entity is held weakly, so a running step does not keep it alive.
frame::Task<void> StagingActions::complete(frame::WeakEntity<StagingActions> self, frame::AsyncApp cx,
                                           OperationHandle handle, std::string done_text, StagingMode mode,
                                           std::shared_ptr<RunState> state) {
  const std::string label = *handle.label;
  const bool is_discard = mode == StagingMode::Discard;
  auto waiting = [](const auto& progress) { return progress->kind == OperationProgress::Kind::WaitingForLock; };
  // A discard shows all its progress, anything else only a wait for the lock.
  auto shown = [&](auto progress) { return progress && (waiting(progress) || is_discard) ? progress : nullptr; };
  auto show = [&](StagingActions& s, frame::Context<StagingActions>& c, auto progress) {
    s.start_notice(label, waiting(progress), c);
    // The exchange offers Cancel only once, whether the timer or this task raised the toast first;
    // the text is renewed on every call. For a discard the flag is already set, since run made the
    // offer.
    if (!std::exchange(state->shown, true)) notice::offer_cancel(handle.cancel, s.notice_, c.app());
  };
  frame::Task<bool> following = frame::follow_newer(self, cx, handle.progress, shown, show);
  const bool closed = co_await following;
  if (!closed) co_return;
  // Set before the next wait, so that the timer cannot raise a toast while the final result is on
  // its way.
  state->ended = true;
  OperationHandle::Result result = co_await actions::final_result(handle);
  (void)self.update(cx, [&](StagingActions& s, frame::Context<StagingActions>& c) {
    // Cancel goes before finish writes the outcome, because the step can no longer be cancelled.
    notice::withdraw_cancel(s.notice_, c.app());
    s.finish(result, label, done_text, mode, state->shown, c);
  });
}

// Turns the result into a notice and, for line steps, into a change of the diff. waited says
// whether this step's toast was raised, so a quick quiet step leaves whatever the notice is
// showing alone.
void StagingActions::finish(const OperationHandle::Result& result, const std::string& label,
                            const std::string& done_text, StagingMode mode, bool waited,
                            frame::Context<StagingActions>& cx) {
  auto report = [&](auto fn) { notice_.update(cx, [&](Notice& n, Notice::Cx& c) { fn(n, c); }); };
  if (result) {
    if (waited && mode != StagingMode::Discard) report([](Notice& n, Notice::Cx& c) { n.clear(c); });
    if (mode == StagingMode::Discard) report([&](Notice& n, Notice::Cx& c) { n.succeed(done_text, c); });
    // The staged or unstaged lines have changed sides, so the open diff no longer matches and is
    // read again.
    if (mode == StagingMode::Lines) refresh_diff(cx);
    return;
  }
  const OperationError& error = *result.error();
  const std::string details = details_text(error);
  std::optional<std::string> toast = failure_toast(label, error, details);
  // A failure without toast text only clears the notice, and the diff model is not told of it.
  if (!toast) {
    report([](Notice& n, Notice::Cx& c) { n.clear(c); });
    return;
  }
  report([&](Notice& n, Notice::Cx& c) { n.fail(*toast, c); });
  if (mode == StagingMode::Lines) apply(diff_->line_failed(error, details), cx);
}

// The entry's own side picks the direction: a staged entry is unstaged, any other is staged.
void StagingActions::stage_entry(const StatusEntry& entry, frame::Context<StagingActions>& cx) {
  namespace staging = zorv_git::operation::staging;
  run(entry.staged ? staging::unstage_paths({entry}) : staging::stage_paths({entry}), {}, StagingMode::Quiet, cx);
}

void StagingActions::stage_entries(const std::vector<StatusEntry>& entries, frame::Context<StagingActions>& cx) {
  namespace staging = zorv_git::operation::staging;
  // The first entry decides the direction for the whole list, so an empty list must leave here and
  // callers must pass entries of one side only.
  if (entries.empty()) return;
  run(entries.front().staged ? staging::unstage_paths(entries) : staging::stage_paths(entries), {},
      StagingMode::Quiet, cx);
}

void StagingActions::stage_all(bool staged_list, frame::Context<StagingActions>& cx) {
  namespace staging = zorv_git::operation::staging;
  run(staged_list ? staging::unstage_all() : staging::stage_all(), {}, StagingMode::Quiet, cx);
}

// Opens the confirmation and keeps the entries until it is answered; nothing is submitted here.
// Asking again replaces both the sheet and the entries, so a later answer applies to the newest
// request.
void StagingActions::ask_discard(std::vector<StatusEntry> entries, frame::Context<StagingActions>& cx) {
  using zorv_ui::components::sheet::Sheet;
  using zorv_ui::components::sheet::SheetEvent;
  if (entries.empty()) return;
  const DiscardTexts texts = discard_texts(entries);
  auto sheet = cx.app().new_entity<Sheet>([&](Sheet::Cx& scx) {
    return Sheet::confirm(frame::SharedString(texts.title), frame::SharedString(std::string_view(kDiscardMessage)), frame::SharedString(texts.confirm),
                          scx.app());
  });
  auto answers = cx.template subscribe<SheetEvent>(
      sheet, [](StagingActions& s, const frame::Entity<Sheet>&, const SheetEvent& e, frame::Context<StagingActions>& c) {
        // Only a press of the confirm button counts as yes; every other sheet event is taken as a
        // refusal.
        s.answer_discard(e.kind == SheetEvent::Pressed && e.id == frame::SharedString("confirm"), c);
      });
  // A replaced confirmation hands its recorded focus on, so the keyboard goes back where it was.
  std::optional<frame::FocusHandle> back;
  // Only a sheet that has taken the focus has recorded where it came from.
  if (discard_sheet_ && discard_sheet_->focus_taken) back = std::move(discard_sheet_->focus_back);
  // The final false marks the focus as not yet taken, which makes the next render schedule it.
  discard_sheet_ = actions::SheetHost{std::move(back), std::move(sheet), std::move(answers), false};
  pending_discard_ = std::move(entries);
  cx.notify();
}

void StagingActions::set_commit_box(frame::Entity<commit_box::CommitBox> box, frame::Context<StagingActions>& cx) {
  // The box's sheets are drawn by this entity's render, so a change in the box has to redraw it
  // too.
  commit_box_observation_ = cx.observe(box, [](StagingActions&, const auto&, frame::Context<StagingActions>& c) { c.notify(); });
  commit_box_ = std::move(box);
  cx.notify();
}

// Shows at most one sheet: the discard confirmation first, then the commit box's output, then its
// identity question, else an empty element.
frame::AnyElement StagingActions::render(frame::Window& window, frame::Context<StagingActions>& cx) {
  auto over = [](const frame::Entity<zorv_ui::components::sheet::Sheet>& sheet) {
    return frame::into_element(frame::div().absolute().inset(frame::px(0)).child(sheet));
  };
  if (discard_sheet_) {
    if (!discard_sheet_->focus_taken) {
      // Remembered so that answer_discard, which gets no window, can close the sheet in the right
      // one.
      discard_window_ = window.handle().id();
      auto weak = cx.weak_entity();
      window.defer(cx.app(), [weak](frame::Window& w, frame::App& app) {
        (void)weak.update(app, [&](StagingActions& s, frame::Context<StagingActions>&) {
          // The sheet may have been answered between the render and this deferred call.
          if (!s.discard_sheet_) return;
          const bool had_back = s.discard_sheet_->focus_back.has_value();
          // Set aside because take_focus may record a new place to return to; the one handed on by
          // a replaced sheet has to win.
          auto kept = std::move(s.discard_sheet_->focus_back);
          s.discard_sheet_->take_focus(w, app);
          if (had_back) s.discard_sheet_->focus_back = std::move(kept);
        });
      });
    }
    return over(discard_sheet_->sheet);
  }
  if (commit_box_) {
    const commit_box::CommitBox& box = commit_box_->read(cx);
    if (box.output_sheet()) return over(box.output_sheet()->sheet);
    if (const auto& ask = box.identity_sheet().ask()) return over(ask->sheet);
  }
  return frame::into_element(frame::div());
}

void StagingActions::answer_discard(bool confirmed, frame::Context<StagingActions>& cx) {
  // The pending entries serve as a one-time ticket: a second event from the same sheet finds none
  // and cannot discard twice.
  if (!pending_discard_) return;
  std::vector<StatusEntry> entries = std::move(*pending_discard_);
  pending_discard_.reset();
  if (discard_sheet_) {
    // The window may have closed meanwhile; the sheet is then dropped without handing the focus
    // back.
    if (frame::Window* window = cx.app().window(discard_window_)) discard_sheet_->close(*window);
    discard_sheet_.reset();
  }
  cx.notify();
  if (!confirmed) return;
  // The text is built first, since the next statement moves the entries away.
  std::string done = discard_texts(entries).done;
  run(zorv_git::operation::staging::discard_paths(std::move(entries)), std::move(done), StagingMode::Discard, cx);
}

void StagingActions::press_row(uint32_t row, bool shift, frame::Context<StagingActions>& cx) {
  apply(diff_->press_row(row, shift), cx);
}

void StagingActions::drag_to_row(uint32_t row, frame::Context<StagingActions>& cx) {
  apply(diff_->drag_to_row(row), cx);
}

// The diff model builds the request and may return none, in which case nothing is submitted. Lines
// mode makes finish reload the diff on success and pass a reported failure to the diff model.
void StagingActions::apply_hunk(size_t hunk, frame::Context<StagingActions>& cx) {
  if (auto request = diff_->hunk_request(hunk))
    run(std::move(request->request), std::move(request->done_text), StagingMode::Lines, cx);
}

void StagingActions::apply_picked(frame::Context<StagingActions>& cx) {
  if (auto request = diff_->picked_request())
    run(std::move(request->request), std::move(request->done_text), StagingMode::Lines, cx);
}

// wanted_staged goes to the diff model, which decides whether the selection yields a request;
// without one the call does nothing.
void StagingActions::apply_selection(bool wanted_staged, frame::Context<StagingActions>& cx) {
  if (auto request = diff_->selection_request(wanted_staged))
    run(std::move(request->request), std::move(request->done_text), StagingMode::Lines, cx);
}

void StagingActions::dismiss(frame::Context<StagingActions>& cx) { apply(diff_->dismiss(), cx); }

void StagingActions::refresh_diff(frame::Context<StagingActions>& cx) { apply(diff_->refresh_diff(), cx); }

}  // namespace zorv_app::changes
