#pragma once

// The working diff that is open: which change it shows, its load state, the picked lines,
// and how it follows new statuses and new diff results. While lines are picked the shown diff
// is held still, so that the picked rows keep meaning what the user saw; whatever would have
// replaced it marks it stale instead.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zorv_app/changes/picking.h"
#include "zorv_git/refresh/changes.h"
#include "zorv_git/diff/jobs.h"
#include "zorv_git/operation/runner/error.h"
#include "zorv_git/operation/runner/request.h"
#include "zorv_git/status/working_status.h"

namespace zorv_app::changes {

using zorv_git::status::StatusEntry;
using zorv_git::status::WorkingStatus;
using StatusPtr = std::shared_ptr<const WorkingStatus>;

// Whether a status lists every change it counts, from a read that succeeded.
bool status_complete(const WorkingStatus& status);

struct DiffLoad {
  enum class Kind : uint8_t { Loading, Loaded, Failed };
  Kind kind = Kind::Loading;
  DiffPtr diff;                              // Loaded
  std::shared_ptr<const std::string> error;  // Failed
};

struct OpenWorkingDiff {
  StatusEntry request;  // path, rename source, side and kind of the change shown
  std::shared_ptr<const std::string> message;  // the details of the last failed line operation
  DiffLoad diff;
  Pick pick;
  std::shared_ptr<zorv_git::refresh::PathWatcher> watch;  // exactly while lines are picked
  bool stale = false;

  const WorkingFileDiff* loaded() const {
    return diff.kind == DiffLoad::Kind::Loaded ? diff.diff.get() : nullptr;
  }
};

// What the open diff asks of its repository.
class DiffSource {
 public:
  virtual ~DiffSource() = default;
  // Asks the working-diff job for the change's diff; a pending request is replaced.
  virtual void request_diff(const StatusEntry& entry) = 0;
  virtual std::shared_ptr<zorv_git::refresh::PathWatcher> watch_path(const std::string& path) = 0;
};

// What a step asks the owner to do: redraw, and tell that the open diff was opened, replaced
// or closed.
struct Effects {
  bool notify = false;
  bool changed = false;
  Effects& operator|=(Effects o) {
    notify |= o.notify;
    changed |= o.changed;
    return *this;
  }
  bool operator==(const Effects&) const = default;
};

// A line or hunk request with its label's done text.
struct LineRequest {
  zorv_git::operation::OperationRequest request;
  std::string done_text;
};

class WorkingDiff {
 public:
  explicit WorkingDiff(DiffSource& source) : source_(&source) {}

  const std::optional<OpenWorkingDiff>& open() const { return open_; }
  // Whether the change shown is `entry`'s path on its side.
  bool shows(const std::string& path, bool staged) const;

  // Opens the change unless it is already open on the same side (the pick stays then).
  Effects open_file(const StatusEntry& entry);
  Effects close();
  Effects apply_result(const zorv_git::diff::WorkingDiffAnswer& answer);
  Effects follow_status(const StatusPtr& status);

  Effects press_row(uint32_t row, bool shift);
  Effects drag_to_row(uint32_t row);
  // Lets go of the pick and asks for the diff again.
  Effects refresh_diff();
  // Lets go of the pick, or closes the diff when nothing is picked.
  Effects dismiss();

  std::optional<LineRequest> hunk_request(size_t hunk) const;
  std::optional<LineRequest> picked_request() const;
  // The picked lines' request when the open diff is of the wanted side.
  std::optional<LineRequest> selection_request(bool wanted_staged) const;

  // A failed line operation: its details shown over the diff, stale when the lines changed.
  Effects line_failed(const zorv_git::operation::OperationError& error, std::string details);

 private:
  Effects picks_changed();

  DiffSource* source_;
  std::optional<OpenWorkingDiff> open_;
  StatusPtr last_status_;
};

}  // namespace zorv_app::changes
