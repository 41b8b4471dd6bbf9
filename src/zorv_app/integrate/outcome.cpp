/*
 * Turns the end of an integrate operation into the words shown to the user, and words the question
 * a hard reset asks. word_outcome reads the result together with the state left afterwards,
 * because the same git failure means a stop on conflicts when an operation is still in progress
 * and a plain failure when none is. Plain failures take their details from failure_details. The
 * functions work from their arguments alone and keep no state.
 */
#include "zorv_app/integrate/outcome.h"

#include <fmt/format.h>

#include "zorv_base/text.h"
#include "zorv_base/utf8.h"

namespace zorv_app::integrate {

using zorv_git::operation::OperationError;

std::optional<std::string> failure_details(const OperationError& error) {
  if (const auto* git = error.as<OperationError::Git>()) {
    // Git's output need not be valid UTF-8, so it is converted before it is used as display text.
    const std::string text = zorv_base::lossy_utf8(git->stderr_text);
    std::string out;
    // Trimming comes before the tabs are widened, so a tab at either end is dropped and one inside
    // becomes four spaces.
    for (char c : zorv_base::trim(text)) {
      if (c == '\t')
        out += "    ";
      else
        out += c;
    }
    if (out.empty()) return std::nullopt;
    return out;
  }
  return error.message();
}

OutcomeReport word_outcome(const zorv_git::operation::OperationHandle::Result& result, const std::string& label,
                           const std::string& done_text, bool stops_for_conflicts, const InProgressState& after) {
  using Kind = OutcomeReport::Kind;
  using Event = OutcomeReport::Event;
  // An operation in progress counts as a stop only for runs that can stop. A reset passes false,
  // so a merge that was already under way is not taken for its result.
  const bool stopped = stops_for_conflicts && after.operation.has_value();
  if (!result) {
    const OperationError& error = *result.error();
    // Tested before `stopped`: a cancelled run may also leave an operation in progress, and it
    // must clear the report instead of asking for conflicts to be resolved.
    if (error.as<OperationError::Cancelled>() != nullptr) return {Kind::Clear, {}, std::nullopt, Event::None};
    if (stopped)
      return {Kind::Fail, fmt::format("{} stopped on conflicts: resolve them, then press Continue", label),
              std::nullopt, Event::StoppedOnConflicts};
    return {Kind::FailWithDetails, fmt::format("{} failed", label), failure_details(error), Event::None};
  }
  const auto& output = **result;
  std::string text;
  // Tested before `stopped` and done_text, because a run that had nothing to do also ends in
  // success and would otherwise claim, say, "Merged feature into main".
  if (output.stdout_text.find("Already up to date") != std::string::npos ||
      output.stdout_text.find("is up to date.") != std::string::npos ||
      output.stderr_text.find("is up to date.") != std::string::npos)
    text = "Already up to date";
  else if (stopped)
    text = fmt::format(
        "The {} stopped at a commit to edit: change and stage what you want in it, then press Continue",
        operation_word(*after.operation));
  else
    text = done_text;
  return {Kind::Succeed, std::move(text), std::nullopt, Event::Succeeded};
}

HardResetQuestion hard_reset_question(const std::string& branch, const Oid& commit, std::optional<uint64_t> lost,
                                      uint64_t changes) {
  const std::string id = commit.short_hex();
  std::string first;
  // An unknown count is kept apart from zero: without a number the text says that commits after
  // the target go, while zero states that none does.
  if (!lost)
    first = fmt::format("Commits after {} will no longer be on {}.", id, branch);
  else if (*lost == 0)
    first = fmt::format("No commit leaves {}.", branch);
  else if (*lost == 1)
    first = fmt::format("1 commit will no longer be on {}; unless another branch has it, only the reflog does.", branch);
  else
    first = fmt::format("{} commits will no longer be on {}; those no other branch has are left to the reflog.", *lost,
                        branch);
  std::string second;
  if (changes == 0)
    second = "There are no uncommitted changes to tracked files.";
  else if (changes == 1)
    second = "1 uncommitted change to a tracked file is discarded for good.";
  else
    second = fmt::format("{} uncommitted changes to tracked files are discarded for good.", changes);
  return {fmt::format("Hard reset {} to {}?", branch, id), fmt::format("{} {} (git reset --hard {})", first, second, id)};
}

}  // namespace zorv_app::integrate
