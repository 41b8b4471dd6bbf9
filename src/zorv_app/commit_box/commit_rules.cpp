/*
 * Decides from plain values whether a commit or a continue may run, which words the controls show
 * and what text remains after a failure. can_commit passes the in-progress operation through
 * continuing() first, so a bisect takes the ordinary commit path. Blankness is judged on trimmed
 * text, and the functions keep no state between calls.
 */
#include "zorv_app/commit_box/commit_rules.h"

#include <fmt/format.h>

#include <algorithm>

#include "zorv_app/commit_box/message.h"
#include "zorv_app/commit_box/terminal_output.h"
#include "zorv_base/utf8.h"

namespace zorv_app::commit_box {

std::optional<InProgressOperation> continuing(std::optional<InProgressOperation> in_progress) {
  if (!in_progress || *in_progress == InProgressOperation::Bisect) return std::nullopt;
  return in_progress;
}

bool can_commit(const CommitGate& gate) {
  // A continue needs neither a summary nor staged files, but one conflicted file is enough to hold
  // it back.
  if (continuing(gate.in_progress)) return !gate.busy && !gate.integrate_running && gate.conflicted == 0;
  if (gate.busy) return false;
  return !zorv_base::trim_white_space(gate.summary).empty() && (gate.staged > 0 || gate.amend);
}

std::optional<std::string> continue_message(std::string_view summary, std::string_view description) {
  if (zorv_base::trim_white_space(summary).empty()) return std::nullopt;
  return compose_message(summary, description);
}

std::string commit_button_label(bool amend, std::optional<InProgressOperation> continuing) {
  if (!continuing) return amend ? "Amend" : "Commit";
  // Indexed by the enum's numeric value, so the names must stand in the enumerators' order and
  // cover each of them.
  static constexpr const char* kNames[] = {"merge", "rebase", "cherry-pick", "revert", "bisect", "am"};
  return fmt::format("Continue {}", kNames[static_cast<size_t>(*continuing)]);
}

bool can_skip(InProgressOperation operation) { return operation != InProgressOperation::Merge; }

std::string commit_progress_label(bool amend) { return amend ? "Amending…" : "Committing…"; }

std::string commit_done_text(bool amend, std::string_view summary) {
  return fmt::format("{}: {}", amend ? "Amended" : "Committed", summary);
}

std::string failure_output(const std::optional<std::string>& live, const std::string& details) {
  // Cleaning and trimming serve the comparison alone; the live text is returned as it came, so its
  // colours survive.
  if (live && zorv_base::trim_white_space(terminal_output::plain_text(*live)) ==
                  zorv_base::trim_white_space(terminal_output::plain_text(details)))
    return *live;
  return details;
}

std::optional<std::string> live_output(std::string_view text) {
  if (zorv_base::trim_white_space(text).empty()) return std::nullopt;
  return std::string(trim_end_white_space(text));
}

std::optional<std::string> pushed_upstream(const zorv_git::refs_view::RefsSnapshot& refs) {
  // Being behind does not matter: ahead 0 and behind 2 still yields the upstream, while a branch
  // without counts yields nothing.
  for (const auto& branch : refs.branches)
    if (branch.is_head && branch.upstream && branch.ahead_behind && branch.ahead_behind->ahead == 0)
      return branch.upstream;
  return std::nullopt;
}

std::string amend_warning(const std::string& upstream) {
  return fmt::format("HEAD is already on {}. Amending rewrites a commit that has been pushed.", upstream);
}

float message_height(std::optional<float> slot) {
  return slot ? std::clamp(*slot, 64.0f, 10000.0f) : kDefaultMessageHeight;
}

}  // namespace zorv_app::commit_box
