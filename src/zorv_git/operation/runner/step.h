#pragma once

// Step execution: one git step of a request on the runner's worker thread, with the child's
// environment, live output and progress, cancellation, and waiting for a lock file that
// another git process holds.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/cli/cancel.h"
#include "zorv_git/refresh/result_cell.h"
#include "zorv_git/operation/runner/command_log.h"
#include "zorv_git/operation/runner/live_output.h"
#include "zorv_git/operation/runner/request.h"

namespace zorv_git::operation {

// Everything the steps of one request share.
struct StepContext {
  const std::filesystem::path& work_tree;
  CommandLog& log;
  std::chrono::nanoseconds lock_wait;
  std::chrono::nanoseconds kill_grace;
  const OperationRequest& request;
  cli::CancelToken& token;
  refresh::ResultCell<OperationProgress>& progress;
  refresh::ResultCell<LiveOutput>& output;
  LiveOutputWriter live;              // standard error of every step so far
  std::optional<UndoRecord> journal;  // until the first step succeeds: the state to keep while waiting
};

namespace runner {

// The environment pairs of every git child of the request, in order.
cli::EnvPairs child_env(const OperationRequest& request);

// Runs one step, retrying while a lock file is held (up to the runner's lock wait).
StepResult run_step(StepContext& context, const std::vector<std::string>& args,
                    const std::optional<std::string>& stdin_bytes);

// Hands one standard-error chunk to the live output and the progress parser.
void on_stderr_chunk(StepContext& context, ProgressParser& parser, std::string_view chunk);

// The lock file git failed to create, from its standard error.
std::optional<std::string> lock_path(std::string_view stderr_text);

// The object id that "write-tree" printed.
std::optional<Oid> tree_id(std::string_view stdout_text);

// The index tree by "write-tree". An ordinary git failure (an index with conflicts) only
// leaves it unknown; a cancel, a git that cannot start or a lock that stayed are failures.
std::expected<std::optional<Oid>, StepFailure> write_tree(StepContext& context);

// Whether git's standard error says a lock file is held.
bool mentions_held_lock(std::string_view stderr_text);

// The next poll interval while waiting for a lock file: doubling from 25 ms, at most 500 ms.
std::chrono::milliseconds next_lock_interval(std::chrono::milliseconds interval);

inline constexpr std::chrono::milliseconds kFirstLockInterval{25};
inline constexpr std::chrono::milliseconds kMaxLockInterval{500};

}  // namespace runner

}  // namespace zorv_git::operation
