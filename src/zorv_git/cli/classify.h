#pragma once

// What kind of failure a failed git run was, read from its standard error, so that the views
// can word their notices by kind and show git's own text under them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "zorv_git/operation/runner/error.h"

namespace zorv_git::cli {

enum class GitFailureKind : uint8_t {
  Rejected = 0,    // not a fast-forward, or the remote needs a fetch first
  StaleInfo,       // a forced push found the remote-tracking information stale
  RemoteRejected,  // a hook or a protection rule on the remote refused it
  Divergent,       // divergent branches and no way to reconcile them configured
  NoUpstream,
  LocalChanges,  // local changes or untracked files would be overwritten
  Authentication,
  Network,
  Other,
};

// The kind of a git failure from its standard error (case-sensitive substring rules, the
// first matching rule wins).
GitFailureKind classify_stderr(std::string_view stderr_text);

// The kind of an operation failure; absent unless it is a failed git run.
std::optional<GitFailureKind> classify_git_failure(const operation::OperationError& error);

}  // namespace zorv_git::cli
