#pragma once

// Shared by the tests of the runner and of what runs through it: a runner over a throw-away
// repository, with its command log and the change flags it reported.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/git_repo.h"
#include "zorv_git/operation/runner.h"
#include "zorv_git/workers.h"

namespace zorv_git::operation::testing {

class RunnerFixture {
 public:
  explicit RunnerFixture(std::chrono::nanoseconds lock_wait = kLockWait,
                         std::chrono::nanoseconds kill_grace = std::chrono::milliseconds(200)) {
    runner = OperationRunner::create(repo.path(), log, pool_.first, lock_wait, kill_grace, [this](uint8_t changes) {
      std::lock_guard guard(lock_);
      reported_.push_back(changes);
    });
  }

  // Runs one request to its end.
  OperationHandle::Result run(OperationRequest request) { return runner->submit(std::move(request)).wait_outcome(); }

  std::vector<uint8_t> reported() {
    std::lock_guard guard(lock_);
    return reported_;
  }

  zorv_testing::GitRepo repo;
  std::shared_ptr<CommandLog> log = CommandLog::create(1000);
  std::shared_ptr<OperationRunner> runner;

 private:
  std::pair<RepoWorkers, TaskReceiver> pool_ = RepoWorkers::channel();
  std::mutex lock_;
  std::vector<uint8_t> reported_;
};

// A request of one step.
inline OperationRequest git_request(std::string label, std::vector<std::string> args) {
  return OperationRequest(std::move(label)).with_step(std::move(args));
}

}  // namespace zorv_git::operation::testing
