/*
 * Takes back a repository's last operation and keeps the answer to whether that is possible up to
 * date. Two watcher tasks feed it: a new record enters through take_record and a repository change
 * through refresh, and unless the record is missing or already refused, a worker checks it and
 * answers through take_check. undo submits the reverse operation to the runner, and follow_undo
 * brings its progress and result back to finish_undo. The menu entry is built from the same
 * record, refusal and running flag that undo tests.
 */
#include "zorv_app/undo/undo_actions.h"

#include <fmt/format.h>

#include "frame/follow.h"
#include "frame/window.h"
#include "zorv_app/actions/final_result.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/integrate/requests.h"
#include "zorv_app/integrate/slot_wait.h"
#include "zorv_app/notice/outcome_text.h"
#include "zorv_app/undo/refusal_text.h"
#include "zorv_git/operation/view_jobs/view_job.h"

namespace zorv_app::undo {

using zorv_git::operation::OperationError;
using zorv_git::operation::OperationHandle;
using zorv_git::operation::OperationProgress;
using zorv_ui::components::menu::MenuItem;
using zorv_ui::components::notice::Notice;

namespace {

// The parameters are taken by value because the coroutine outlives the call that starts it. show
// refers to locals by reference, which holds because they live in the coroutine's frame while
// following is awaited.
frame::Task<void> follow_undo(frame::WeakEntity<UndoActions> self, frame::AsyncApp cx, OperationHandle handle,
                              std::string label, frame::Entity<Notice> notice) {
  // The progress keeps the words of the undo throughout.
  const std::string shown = *handle.label;
  auto show = [&](UndoActions&, UndoActions::Cx& c, auto progress) {
    std::string text = integrate::progress_text(shown, *progress);
    notice.update(c, [&](Notice& n, Notice::Cx& nc) { n.start(frame::SharedString(text), nc); });
  };
  frame::Task<bool> following = frame::follow_newer(self, cx, handle.progress, frame::non_null, show);
  const bool closed = co_await following;
  // Unless the progress was followed to its close, the result is neither awaited nor reported.
  if (!closed) co_return;
  OperationHandle::Result result = co_await actions::final_result(handle);
  (void)self.update(cx, [&](UndoActions& s, UndoActions::Cx& c) {
    // The offer to cancel is withdrawn before finish_undo writes the final words, so it can't
    // linger on a finished undo.
    notice::withdraw_cancel(notice, c.app());
    s.finish_undo(label, result, c);
  });
}

}  // namespace

frame::Entity<UndoActions> UndoActions::create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                               frame::Entity<Notice> notice, std::optional<RefreshReader> refresh) {
  auto entity = app.new_entity<UndoActions>([&](Cx& cx) {
    UndoActions self;
    const repo::RepoModel& model = *repo.read(app).model();
    auto records = model.runner()->undo();
    RefreshReader changes = refresh ? std::move(*refresh) : model.refresher()->reader();
    // Takes over a record that is already there, so the entity starts with it instead of waiting
    // for the watcher's first turn. Both the published value and the record inside it can be
    // absent, hence the two tests.
    if (auto latest = records.latest(); latest && *latest) self.record_ = **latest;
    self.record_watcher_ = cx.spawn(frame::follower(records, [](UndoActions& s, Cx& c, auto record) {
      s.take_record(record ? *record : std::nullopt, c);
    }));
    self.refresh_watcher_ = cx.spawn(frame::follower(changes, [](UndoActions& s, Cx& c, auto) { s.refresh(c); }));
    if (self.record_) self.refusal_ = self.record_->refusal();
    self.repo_ = std::move(repo);
    self.notice_ = std::move(notice);
    return self;
  });
  // The first check starts once the entity is built, because refresh reads repo_ and its task
  // needs a weak handle to the entity.
  entity.update(app, [](UndoActions& s, Cx& c) { s.refresh(c); });
  return entity;
}

// The refusal is read before the record is moved from. The refresh at the end raises the
// generation, so an answer still under way for the previous record no longer counts.
void UndoActions::take_record(std::optional<UndoRecord> record, Cx& cx) {
  refusal_ = record ? record->refusal() : std::nullopt;
  record_ = std::move(record);
  cx.notify();
  refresh(cx);
}

void UndoActions::refresh(Cx& cx) {
  // Raised ahead of the early returns, so an older check is dropped even when no new one starts,
  // as when the record has gone.
  ++generation_;
  if (!record_) return;
  // A record that carries its own refusal needs no look at the repository; refusal_ was already
  // set from it.
  if (record_->refusal()) return;
  const repo::RepoModel& model = *repo_.read(cx).model();
  // The job gets copies of the record and the path, so the worker never touches the entities.
  auto slot = zorv_git::operation::start_view_job(
      model.workers(), [record = *record_, path = model.path()] { return record.check_now(path); });
  cx.spawn([slot, generation = generation_](frame::WeakEntity<UndoActions> weak,
                                            frame::AsyncApp async) -> frame::Task<void> {
      auto answer = co_await integrate::wait_slot(slot);
      if (!answer) co_return;  // the job ended without an answer: the last one stays
      (void)weak.update(async, [&](UndoActions& s, Cx& c) { s.take_check(std::move(*answer), generation, c); });
    }).detach();
}

void UndoActions::take_check(std::optional<UndoRefusal> answer, uint64_t generation, Cx& cx) {
  // If refreshes 4 and 5 each start a check, the answer for 4 arrives while generation_ is 5 and
  // is dropped, whichever finishes first.
  if (generation != generation_) return;
  // An unchanged answer must not notify, or every refresh of the repository would redraw the
  // observers.
  if (answer == refusal_) return;
  refusal_ = std::move(answer);
  cx.notify();
}

void UndoActions::report_failure(const std::string& text, Cx& cx) {
  notice_.update(cx, [&](Notice& n, Notice::Cx& c) { n.fail(frame::SharedString(text), c); });
}

void UndoActions::undo(Cx& cx) {
  // A second press is ignored without a word, so the running undo keeps its progress notice.
  if (running_) return;
  if (!record_) {
    report_failure("Nothing to undo", cx);
    return;
  }
  // Copied, because a new record may replace record_ while the undo runs, and the messages must go
  // on naming the operation being undone.
  const std::string label = record_->label;
  if (refusal_) {
    report_failure(refusal_text(label, *refusal_), cx);
    return;
  }
  // The record can still refuse at this point, even when the last check found nothing against it.
  auto request = record_->undo_request();
  if (!request) {
    report_failure(refusal_text(label, request.error()), cx);
    return;
  }
  OperationHandle handle = repo_.read(cx).model()->runner()->submit(std::move(*request));
  // Set in the same turn as the submit, so no second press can come between them.
  running_ = true;
  std::string text = *handle.label + "…";
  notice_.update(cx, [&](Notice& n, Notice::Cx& c) { n.start(frame::SharedString(text), c); });
  notice::offer_cancel(handle.cancel, notice_, cx.app());
  cx.notify();
  // The handle is moved away here, so its label and cancel parts have to be read above.
  cx.spawn([handle = std::move(handle), label, notice = notice_](frame::WeakEntity<UndoActions> weak,
                                                                 frame::AsyncApp async) mutable {
      return follow_undo(std::move(weak), async, std::move(handle), label, notice);
    }).detach();
}

std::string undo_failure_text(const std::string& label, const OperationError& error) {
  if (const auto* git = error.as<OperationError::Git>()) {
    const std::string_view line = notice::reason_line(git->stderr_text);
    if (!line.empty()) return fmt::format("Undo {} failed: {}", label, line);
    return fmt::format("Undo {} failed", label);
  }
  return fmt::format("Undo {} failed: {}", label, error.message());
}

void UndoActions::finish_undo(const std::string& label, const OperationHandle::Result& result, Cx& cx) {
  // Cleared ahead of every outcome, so a cancelled or failed undo can be tried again.
  running_ = false;
  cx.notify();
  if (result) {
    std::string text = "Undid " + label;
    notice_.update(cx, [&](Notice& n, Notice::Cx& c) { n.succeed(frame::SharedString(text), c); });
    cx.emit(actions::OperationSucceeded{});
    return;
  }
  const OperationError& error = *result.error();
  // A cancelled undo is no failure: the notice is cleared, and neither the refusal nor the success
  // event is touched.
  if (error.as<OperationError::Cancelled>()) {
    notice_.update(cx, [](Notice& n, Notice::Cx& c) { n.clear(c); });
    return;
  }
  std::string text;
  if (const auto* refused = error.as<OperationError::Undo>()) {
    // Keeping the runner's refusal disables the menu entry at once. The refresh below then starts
    // a new check, whose answer may replace it.
    refusal_ = refused->refusal;
    text = refusal_text(label, refused->refusal);
  } else {
    text = undo_failure_text(label, error);
  }
  report_failure(text, cx);
  refresh(cx);
}

MenuItem UndoActions::menu_item(const frame::Entity<UndoActions>& self, frame::App& app) {
  const UndoActions& undo = self.read(app);
  std::optional<std::string> keys = commands::shortcut_text("repo.undo", app);
  auto with_keys = [&](MenuItem item) {
    if (keys) item.key_hint = frame::SharedString(*keys);
    return item;
  };
  auto disabled = [&](std::string label, std::string reason) {
    MenuItem item = MenuItem::make_action(frame::SharedString(label));
    item.disabled = true;
    item.detail = frame::SharedString(reason);
    return with_keys(std::move(item));
  };
  if (!undo.record_) return disabled("Undo", "No operation to undo yet");
  // After an undo the latest record is the undo's own, so its label would name the wrong thing;
  // the entry says plain "Undo" instead.
  const bool undone = undo.refusal_ && undo.refusal_->kind == UndoRefusal::Kind::AlreadyUndone;
  std::string label = undone ? std::string("Undo") : "Undo " + undo.record_->label;
  if (undo.refusal_) return disabled(std::move(label), undo.refusal_->message());
  if (undo.running_) return disabled(std::move(label), "An undo is running");
  // The entry holds a weak handle, so an open menu doesn't keep the entity alive, and a click
  // after it has gone does nothing.
  return with_keys(MenuItem::make_action(frame::SharedString(label),
                                         [weak = self.downgrade()](frame::Window&, frame::App& a) {
                                           (void)weak.update(a, [](UndoActions& s, Cx& c) { s.undo(c); });
                                         }));
}

}  // namespace zorv_app::undo
