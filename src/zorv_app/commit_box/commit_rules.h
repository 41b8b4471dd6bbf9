#pragma once

// When the commit box may commit, what its controls read, and what a commit's outcome leaves
// behind. While a merge, rebase, cherry-pick, revert or patch application is in progress the
// box continues that operation instead; a bisect counts as no operation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorv_git/operation/integrate/in_progress.h"
#include "zorv_git/refs_view/snapshot.h"

namespace zorv_app::commit_box {

using zorv_git::operation::InProgressOperation;

// The operation the commit button continues, or nothing (none, or a bisect).
std::optional<InProgressOperation> continuing(std::optional<InProgressOperation> in_progress);

struct CommitGate {
  std::optional<InProgressOperation> in_progress;
  bool integrate_running = false;
  bool busy = false;
  bool amend = false;
  std::string_view summary;
  uint64_t staged = 0;
  uint64_t conflicted = 0;
};
bool can_commit(const CommitGate& gate);

// The message a continue carries: nothing when the summary is blank.
std::optional<std::string> continue_message(std::string_view summary, std::string_view description);

// "Continue {}" with the operation's name, or "Amend" or "Commit".
std::string commit_button_label(bool amend, std::optional<InProgressOperation> continuing);
// Every operation but a merge can skip its current step.
bool can_skip(InProgressOperation operation);

// "Amending…" or "Committing…".
std::string commit_progress_label(bool amend);
// "Amended: {}" or "Committed: {}".
std::string commit_done_text(bool amend, std::string_view summary);

// What a failed commit keeps as its output: the live output when its cleaned text is the
// failure's, else the failure details.
std::string failure_output(const std::optional<std::string>& live_output, const std::string& details);

// The live output worth keeping: nothing while blank, else trimmed at its end.
std::optional<std::string> live_output(std::string_view text);

// The upstream HEAD's branch is already on (ahead by nothing), for the amend warning.
std::optional<std::string> pushed_upstream(const zorv_git::refs_view::RefsSnapshot& refs);
// "HEAD is already on {}. Amending rewrites a commit that has been pushed."
std::string amend_warning(const std::string& upstream);

inline constexpr float kDefaultMessageHeight = 116.0f;
// The description's height from the layout slot: clamped to 64..10000, 116 without one.
float message_height(std::optional<float> slot);

}  // namespace zorv_app::commit_box
