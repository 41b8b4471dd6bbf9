#pragma once

// The operation runner: the serial executor of one repository's operations. Requests run one
// at a time, strictly in submission order, on a "zorv-git-op" thread that exists while the
// queue is not empty; each publishes its progress, live output and outcome, and the runner
// keeps the undo record of the last operation that changed something.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zorv_base/waker.h"
#include "zorv_git/cli/cancel.h"
#include "zorv_git/refresh/result_cell.h"
#include "zorv_git/operation/runner/command_log.h"
#include "zorv_git/operation/runner/live_output.h"
#include "zorv_git/operation/runner/request.h"
#include "zorv_git/workers.h"

namespace zorv_git::operation {

inline constexpr std::chrono::seconds kLockWait{10};
inline constexpr std::chrono::seconds kKillGrace{2};

// What submission gives back. Dropping it does not cancel the request.
class OperationHandle {
 public:
  using Result = std::expected<OperationOutputPtr, OperationErrorPtr>;

  cli::CancelSender cancel;
  std::shared_ptr<const std::string> label;
  refresh::ResultReader<OperationProgress> progress;
  refresh::ResultReader<LiveOutput> output;
  refresh::ResultReader<OperationOutcome> outcome;

  // One step of waiting for the outcome, for a task: the result, or nothing yet (the waker
  // is woken at the next change). A cell that closed without a result gives NoResult.
  std::optional<Result> poll_outcome(const zorv_base::Waker& waker);
  // Blocks the calling thread until the outcome is known.
  Result wait_outcome();
};

class OperationRunner : public std::enable_shared_from_this<OperationRunner> {
 public:
  using OnFinished = std::function<void(uint8_t changes)>;
  using OnFailure = std::function<void(const OperationError& error)>;

  static std::shared_ptr<OperationRunner> create(std::filesystem::path work_tree, std::shared_ptr<CommandLog> log,
                                                 RepoWorkers pool, std::chrono::nanoseconds lock_wait,
                                                 std::chrono::nanoseconds kill_grace, OnFinished on_finished,
                                                 OnFailure on_failure = {});

  // A runner for any folder (a clone's parent), with the repository runners' lock wait and
  // kill grace and a change callback that does nothing.
  static std::shared_ptr<OperationRunner> for_folder(std::filesystem::path folder, std::shared_ptr<CommandLog> log,
                                                     RepoWorkers pool, OnFailure on_failure);

  OperationRunner(const OperationRunner&) = delete;
  OperationRunner& operator=(const OperationRunner&) = delete;

  // Queues the request; never waits for a running operation.
  OperationHandle submit(OperationRequest request);

  // The label of the operation that runs now, none between operations.
  std::optional<std::string> running_label() const;
  // Cancels the operation that runs now (the queued ones stay); false when none runs.
  bool cancel_running();

  // The last published undo record (nothing before the first).
  refresh::ResultReader<std::optional<UndoRecord>> undo() const { return undo_.reader(); }

  const std::filesystem::path& work_tree() const { return work_tree_; }
  const std::shared_ptr<CommandLog>& log() const { return log_; }

  // The worker loop: runs queued requests until the queue is empty.
  void work();

 private:
  struct Queued;

  OperationRunner(std::filesystem::path work_tree, std::shared_ptr<CommandLog> log, RepoWorkers pool,
                  std::chrono::nanoseconds lock_wait, std::chrono::nanoseconds kill_grace, OnFinished on_finished,
                  OnFailure on_failure);
  void start_worker();
  void run(Queued& queued);

  std::filesystem::path work_tree_;
  std::shared_ptr<CommandLog> log_;
  RepoWorkers pool_;
  std::chrono::nanoseconds lock_wait_;
  std::chrono::nanoseconds kill_grace_;
  OnFinished on_finished_;
  OnFailure on_failure_;
  refresh::ResultCell<std::optional<UndoRecord>> undo_;

  mutable std::mutex lock_;
  std::deque<std::unique_ptr<Queued>> queue_;
  bool worker_running_ = false;
  struct Running {
    std::string label;
    cli::CancelSender cancel;
  };
  std::optional<Running> running_;
};

namespace detail {
// How the runner starts its worker thread; tests replace it to see the fallbacks.
using SpawnThread = bool (*)(std::string name, std::function<void()> body);
void set_spawn_thread_for_test(SpawnThread spawn);
}  // namespace detail

}  // namespace zorv_git::operation
