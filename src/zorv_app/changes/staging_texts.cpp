/*
 * Turns the state and the outcome of staging operations into the words and codes that the panel,
 * its toasts and its menu show. The functions keep no state and work only from their arguments. An
 * empty optional means that there is nothing to say, or, for a menu entry, that it is enabled.
 */
#include "zorv_app/changes/staging_texts.h"

#include <fmt/format.h>

#include "zorv_app/notice/outcome_text.h"
#include "zorv_base/error.h"

namespace zorv_app::changes {

using zorv_git::operation::OperationError;
using zorv_git::status::StatusKind;

std::optional<std::string> status_failure(const zorv_git::status::WorkingStatus& status) {
  if (!status.error) return std::nullopt;
  return zorv_base::message_chain(*status.error);
}

std::string progress_text(const std::string& label, bool waiting) {
  return waiting ? std::string(kWaitingText) : label + "…";
}

std::optional<std::string> failure_toast(const std::string& label, const OperationError& error,
                                         const std::string& details) {
  if (error.kind() == OperationError::Kind::Cancelled) return std::nullopt;
  // A refusal's details are already a full sentence for the user, so no label goes in front.
  if (error.kind() == OperationError::Kind::Selection) return details;
  // Details of "fatal: first" and a second line, with the label "Stage a.txt", give "Stage a.txt
  // failed: fatal: first".
  return fmt::format("{} failed: {}", label, notice::reason_line(details));
}

DiscardTexts discard_texts(const std::vector<StatusEntry>& entries) {
  // Only a single entry is named. Any other number is counted, so an empty list would read "0
  // files".
  if (entries.size() == 1)
    return {fmt::format("Discard the changes to {}?", entries[0].path), "Discard",
            fmt::format("Discarded the changes to {}", entries[0].path)};
  return {fmt::format("Discard the changes to {} files?", entries.size()), "Discard all",
          fmt::format("Discarded the changes to {} files", entries.size())};
}

uint8_t row_status(StatusKind kind) {
  switch (kind) {
    case StatusKind::Added:
      return 0;
    case StatusKind::Modified:
    case StatusKind::TypeChanged:
      return 1;
    case StatusKind::Deleted:
      return 2;
    case StatusKind::Renamed:
    case StatusKind::Copied:
      return 3;
    case StatusKind::Untracked:
      return 4;
    case StatusKind::Conflicted:
      return 5;
  }
  // A value that matches no case is shown as modified.
  return 1;
}

std::vector<StatusEntry> discardable(const zorv_git::status::WorkingStatus& status) {
  std::vector<StatusEntry> out;
  for (const StatusEntry& entry : status.entries)
    if (!entry.staged && entry.kind != StatusKind::Conflicted) out.push_back(entry);
  return out;
}

std::vector<ChangeMenuEntry> change_menu(const StatusEntry& entry, bool has_conflict_actions, bool has_open_in) {
  using A = ChangeMenuEntry::Action;
  const bool conflicted = entry.kind == StatusKind::Conflicted;
  std::vector<ChangeMenuEntry> menu;
  menu.push_back({A::Open, conflicted ? "Resolve conflict" : "Open diff", std::nullopt});
  if (conflicted && has_conflict_actions) menu.push_back({A::MergeTool, "Open in merge tool", std::nullopt});
  menu.push_back({A::Stage,
                  conflicted     ? "Mark resolved as it is on disk"
                  : entry.staged ? "Unstage"
                                 : "Stage",
                  std::nullopt});
  // A default entry is a separator.
  menu.push_back({});
  std::optional<std::string> reason;
  // The conflict is tested first, so a conflicted entry gets this reason even when it is staged.
  // The entry stays in the menu and is disabled by its reason.
  if (conflicted)
    reason = "Resolve the conflict first";
  else if (entry.staged)
    reason = "Unstage it first";
  menu.push_back({A::Discard, "Discard changes…", reason});
  menu.push_back({});
  if (has_open_in) {
    menu.push_back({A::OpenInEditor, "Open in editor", std::nullopt});
    menu.push_back({A::ShowInFileManager, "Show in file manager", std::nullopt});
  }
  menu.push_back({A::CopyPath, "Copy path", std::nullopt});
  return menu;
}

}  // namespace zorv_app::changes
