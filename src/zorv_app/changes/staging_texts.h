#pragma once

// The words of the staging operations: their notices, the discard confirmation, the status
// letters of the rows and the entries of a change's context menu.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zorv_git/operation/runner/error.h"
#include "zorv_git/status/working_status.h"

namespace zorv_app::changes {

using zorv_git::status::StatusEntry;

inline constexpr const char* kWaitingText = "Waiting for another Git process…";
inline constexpr const char* kUnreadableChanges = "Could not read the changes";
inline constexpr const char* kDiscardMessage =
    "Tracked files go back to what is staged, or else to the last commit (git restore). That cannot be undone. "
    "Untracked files are moved to the Trash.";

// How a submitted staging operation reports: quietly (files), with its own toasts (discard), or
// quietly with the open diff following the outcome (lines and hunks).
enum class StagingMode : uint8_t { Quiet = 0, Discard = 1, Lines = 2 };

// The progress toast: the waiting text while another Git process holds the lock, else the
// label and "…".
std::string progress_text(const std::string& label, bool waiting);

// The failure toast: a refusal's own text, else the label, " failed: " and the line of the
// details that says why (notice::reason_line); nothing for a cancelled operation.
std::optional<std::string> failure_toast(const std::string& label, const zorv_git::operation::OperationError& error,
                                         const std::string& details);

struct DiscardTexts {
  std::string title;
  std::string confirm;
  std::string done;
};
DiscardTexts discard_texts(const std::vector<StatusEntry>& entries);

// The row's status for the file row: 0 "A", 1 "M", 2 "D", 3 "R", 4 "U", 5 "!".
uint8_t row_status(zorv_git::status::StatusKind kind);

// Why the changes cannot be listed: the latest status read's error with its causes; nothing
// after a read that worked.
std::optional<std::string> status_failure(const zorv_git::status::WorkingStatus& status);

// The unstaged changes that "Discard all" hands over: listed, unstaged, not conflicted.
std::vector<StatusEntry> discardable(const zorv_git::status::WorkingStatus& status);

// One entry of a change's context menu, or a separator.
struct ChangeMenuEntry {
  enum class Action : uint8_t { Separator, Open, MergeTool, Stage, Discard, OpenInEditor, ShowInFileManager, CopyPath };
  Action action = Action::Separator;
  std::string label;
  std::optional<std::string> disabled_reason;
  bool operator==(const ChangeMenuEntry&) const = default;
};
std::vector<ChangeMenuEntry> change_menu(const StatusEntry& entry, bool has_conflict_actions, bool has_open_in);

}  // namespace zorv_app::changes
