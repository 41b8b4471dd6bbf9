#pragma once

// The words of a finished branch or stash operation: where a checkout took HEAD, what became
// of the uncommitted changes, how a branch stands against its remote branch, and which kind
// of ending a stash operation had.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "zorv_git/operation/branches/checkout_target.h"
#include "zorv_git/operation/runner/error.h"
#include "zorv_git/operation/runner/request.h"
#include "zorv_git/operation/runner/runner.h"

namespace zorv_app::refs {

using zorv_git::operation::AutostashOutcome;
using zorv_git::operation::CheckoutTarget;

// "1 {noun}", or "{n} {noun}s".
std::string count_text(uint64_t n, std::string_view noun);

// A checkout of `target` with `changed` distinct changed paths when it was asked.
std::string checkout_text(const CheckoutTarget& target, uint64_t changed, const std::optional<AutostashOutcome>& carry);

// The local branch's upstream when the update was asked.
struct UpstreamThen {
  enum class Kind : uint8_t { None, Same, Other };
  Kind kind = Kind::None;
  std::string name;  // Other
};
struct CheckoutAndUpdate {
  std::string local;
  std::string remote_branch;  // "{remote}/{branch}"
  UpstreamThen upstream;
  bool was_current = false;
  uint64_t changed = 0;
};
std::string checkout_and_update_text(const CheckoutAndUpdate& asked, const std::optional<AutostashOutcome>& carry,
                                     const std::optional<std::pair<uint32_t, uint32_t>>& ahead_behind);

// How a stash operation ended.
enum class StashEnd : uint8_t { Done, NothingToStash, Cancelled, StoppedOnConflicts, Failed };
StashEnd stash_end(const zorv_git::operation::OperationHandle::Result& result);

}  // namespace zorv_app::refs
