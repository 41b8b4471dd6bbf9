#pragma once

// What the user is told when an integrate operation ends, and the question a hard reset asks.

#include <cstdint>
#include <optional>
#include <string>

#include "zorv_app/integrate/requests.h"
#include "zorv_git/operation/runner/runner.h"

namespace zorv_app::integrate {

struct OutcomeReport {
  enum class Kind : uint8_t { Clear, Succeed, Fail, FailWithDetails };
  enum class Event : uint8_t { None, Succeeded, StoppedOnConflicts };
  Kind kind = Kind::Clear;
  std::string text;
  std::optional<std::string> details;  // FailWithDetails: git's answer, when it said anything
  Event event = Event::None;

  bool operator==(const OutcomeReport&) const = default;
};

// The report of a finished run labelled `label`, given what is in progress afterwards.
OutcomeReport word_outcome(const zorv_git::operation::OperationHandle::Result& result, const std::string& label,
                           const std::string& done_text, bool stops_for_conflicts, const InProgressState& after);

// Git's error output trimmed, tabs as four spaces; nothing when it is empty. Other errors: their
// display text.
std::optional<std::string> failure_details(const zorv_git::operation::OperationError& error);

struct HardResetQuestion {
  std::string title;
  std::string message;
};
// `lost`: the commits the branch would no longer hold, when they could be counted; `changes`:
// the staged, unstaged and conflicted entries of the working status.
HardResetQuestion hard_reset_question(const std::string& branch, const Oid& commit, std::optional<uint64_t> lost,
                                      uint64_t changes);

}  // namespace zorv_app::integrate
