/*
 * Follows one open working diff through small steps that return Effects for the owner to act on.
 * Opening a change sends a request through DiffSource, and the answer arrives later in
 * apply_result, where it is dropped unless path and side still match. Picking lines starts a
 * watcher, and while that watcher exists new answers and statuses set stale instead of replacing
 * the diff. Stage and unstage requests are built from the diff as shown and handed back for the
 * caller to run.
 */
#include "zorv_app/changes/open_diff.h"

#include "zorv_base/log.h"
#include "zorv_git/operation/staging/staging.h"

namespace zorv_app::changes {
namespace {

constexpr std::string_view kTarget = "zorv_app::changes::open_diff";

using zorv_git::operation::SelectionError;
using zorv_git::operation::staging::LineAction;

constexpr Effects kNotify{true, false};
constexpr Effects kChanged{true, true};

// The side shown decides the direction: lines of a staged diff are unstaged, lines of an unstaged
// diff are staged.
LineRequest line_request(LineSelection selection, bool staged, std::string done_text) {
  auto request = zorv_git::operation::staging::line_changes(
      std::move(selection), staged ? LineAction::Unstage : LineAction::Stage,
      zorv_git::operation::staging::move_to_trash);
  return {std::move(request), std::move(done_text)};
}

// Field by field: what a frozen diff is compared with.
bool same_diff(const WorkingFileDiff& a, const WorkingFileDiff& b) {
  return a.path == b.path && a.original_path == b.original_path && a.staged == b.staged && a.exact == b.exact &&
         a.old_mode == b.old_mode && a.new_mode == b.new_mode && a.diff == b.diff;
}

}  // namespace

// Entries can be cut short while the counts go on: 1 entry against a total of 700 is not complete.
// Only a complete status proves that an unlisted file has no change.
bool status_complete(const WorkingStatus& status) {
  const uint64_t total = status.staged + status.unstaged + status.untracked + status.conflicted;
  return status.loaded && !status.error && status.entries.size() >= total;
}

bool WorkingDiff::shows(const std::string& path, bool staged) const {
  return open_ && open_->request.staged == staged && open_->request.path == path;
}

Effects WorkingDiff::open_file(const StatusEntry& entry) {
  if (shows(entry.path, entry.staged)) return {};
  source_->request_diff(entry);
  // Replaces the whole state, so the previous pick, watcher, message and stale mark go together
  // and the new diff starts as Loading.
  open_.emplace();
  open_->request = entry;
  return kChanged;
}

Effects WorkingDiff::close() {
  if (!open_) return {};
  open_.reset();
  return kChanged;
}

Effects WorkingDiff::apply_result(const zorv_git::diff::WorkingDiffAnswer& answer) {
  // A late answer for a file or side left behind ends here. The kind is not compared, since a
  // newer status may have updated it meanwhile.
  if (!open_ || answer.request.staged != open_->request.staged || answer.request.path != open_->request.path)
    return {};
  OpenWorkingDiff& open = *open_;
  if (answer.outcome) {
    const DiffPtr& fresh = *answer.outcome;
    if (!open.watch) {
      open.diff = {DiffLoad::Kind::Loaded, fresh, nullptr};
    } else if (const WorkingFileDiff* shown = open.loaded(); shown && fresh.get() != shown && !same_diff(*fresh, *shown)) {
      // An equal diff leaves the picked rows valid, so only a real difference counts.
      open.stale = true;
    }
  } else if (!open.watch) {
    open.diff = {DiffLoad::Kind::Failed, nullptr, std::make_shared<const std::string>(answer.outcome.error().message())};
  } else {
    ZORV_DEBUG(kTarget, "the frozen file could not be read again", zorv_base::log::display("error", answer.outcome.error()));
    open.stale = true;
  }
  return kNotify;
}

Effects WorkingDiff::follow_status(const StatusPtr& status) {
  if (!open_) {
    last_status_ = status;
    return {};
  }
  Effects effects;
  // Asked before the status is looked at, so a change on disk is noticed even when the status is
  // null or already handled.
  if (!open_->stale && open_->watch && open_->watch->is_stale()) {
    open_->stale = true;
    effects = kNotify;
  }
  // Compares pointers, so each status value leads to at most one new diff request.
  if (!status || status == last_status_) return effects;
  last_status_ = status;
  for (const StatusEntry& entry : status->entries) {
    if (entry.staged == open_->request.staged && entry.path == open_->request.path) {
      open_->request = entry;
      // Asked again even if the entry is equal, because the file's content may have changed under
      // the same kind.
      source_->request_diff(entry);
      return effects;
    }
  }
  if (!status_complete(*status)) return effects;
  if (open_->watch) {
    open_->stale = true;
    return effects |= kNotify;
  }
  return effects |= close();
}

Effects WorkingDiff::press_row(uint32_t row, bool shift) {
  if (!open_ || !open_->loaded() || !open_->pick.press(*open_->loaded(), row, shift)) return {};
  return picks_changed();
}

Effects WorkingDiff::drag_to_row(uint32_t row) {
  if (!open_ || !open_->loaded() || !open_->pick.drag_to(*open_->loaded(), row)) return {};
  return picks_changed();
}

// Keeps the watcher in step with the pick. Letting go of the last row of a stale diff also runs
// the refresh that the pick had held back.
Effects WorkingDiff::picks_changed() {
  OpenWorkingDiff& open = *open_;
  if (open.pick.picked.empty()) {
    open.watch.reset();
    if (open.stale) return refresh_diff();
  } else if (!open.watch) {
    open.watch = source_->watch_path(open.request.path);
  }
  return kNotify;
}

Effects WorkingDiff::refresh_diff() {
  if (!open_) return {};
  open_->pick.clear();
  // Without the watcher, apply_result may replace the diff; the old one stays visible until the
  // answer comes.
  open_->watch.reset();
  open_->stale = false;
  open_->message.reset();
  source_->request_diff(open_->request);
  return kNotify;
}

Effects WorkingDiff::dismiss() {
  if (open_ && !open_->pick.picked.empty()) {
    open_->pick.clear();
    return picks_changed();
  }
  return close();
}

std::optional<LineRequest> WorkingDiff::hunk_request(size_t hunk) const {
  if (!open_ || !open_->loaded()) return std::nullopt;
  const bool staged = open_->request.staged;
  return line_request(hunk_selection(open_->diff.diff, hunk), staged, hunk_done_text(staged, open_->request.path));
}

std::optional<LineRequest> WorkingDiff::picked_request() const {
  if (!open_ || !open_->loaded() || open_->pick.picked.empty()) return std::nullopt;
  const bool staged = open_->request.staged;
  const RowSet& picked = open_->pick.picked;
  return line_request(picked_selection(open_->diff.diff, picked), staged,
                      lines_done_text(staged, picked.size(), open_->request.path));
}

std::optional<LineRequest> WorkingDiff::selection_request(bool wanted_staged) const {
  if (!open_ || open_->request.staged != wanted_staged) return std::nullopt;
  return picked_request();
}

Effects WorkingDiff::line_failed(const zorv_git::operation::OperationError& error, std::string details) {
  if (!open_) return {};
  open_->message = std::make_shared<const std::string>(std::move(details));
  // Other failures say nothing about the shown lines, so they only set the message.
  if (const auto* selection = error.as<zorv_git::operation::OperationError::Selection>();
      selection && selection->error.as<SelectionError::ChangedSinceShown>())
    open_->stale = true;
  return kNotify;
}

}  // namespace zorv_app::changes
