#pragma once

// Shared by the tests of the runner and of what runs through it: a runner over a throw-away
// repository, with its command log and the change flags it reported, and the state of a
// repository as git sees it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/git_repo.h"
#include "zorv_git/operation/runner/runner.h"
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

  // The last published undo record, if any.
  std::optional<UndoRecord> record() const { return *runner->undo().latest(); }

  // The argument lists of the git commands that ran since the last forget_commands, without
  // the runner's photographs of the index.
  std::vector<std::vector<std::string>> commands() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& record : log->records()) {
      if (record->id > forgotten_ && record->args != std::vector<std::string>{"write-tree"}) {
        out.push_back(record->args);
      }
    }
    return out;
  }
  void forget_commands() {
    auto records = log->records();
    if (!records.empty()) forgotten_ = records.back()->id;
  }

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
  uint64_t forgotten_ = 0;
};

// What an undo must bring back, as git and the file system tell it: every ref, HEAD, the
// index, the work tree's files, the branches' settings and the stash list.
inline std::string repo_state(const zorv_testing::GitRepo& repo) {
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", repo.path().string()});
    return zorv_testing::run(args).out;
  };
  std::string head = git({"symbolic-ref", "-q", "HEAD"});
  if (head.empty()) head = git({"rev-parse", "HEAD"});
  std::string files;
  std::vector<std::filesystem::path> paths;
  for (auto it = std::filesystem::recursive_directory_iterator(repo.path());
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    files += std::filesystem::relative(path, repo.path()).string();
    if (std::filesystem::is_symlink(path)) {
      files += " -> " + std::filesystem::read_symlink(path).string();
    } else if (std::filesystem::is_regular_file(path)) {
      files += ": " + zorv_testing::read_file(path);
    }
    files += "\n";
  }
  return "refs:\n" + git({"for-each-ref", "--format=%(refname) %(objectname)"}) + "HEAD: " + head + "index:\n" +
         git({"ls-files", "--stage"}) + "files:\n" + files + "config:\n" +
         git({"config", "--get-regexp", "^branch\\."}) + "stashes:\n" + git({"stash", "list", "--format=%H %gs"});
}

using Args = std::vector<std::vector<std::string>>;

// The argument lists of a request's own steps.
inline Args step_args(const OperationRequest& request) {
  Args out;
  for (const auto& step : request.steps) out.push_back(step.args);
  return out;
}

// What a builder is expected to make.
struct Built {
  OperationRequest request;
  std::string label;
  Args steps;
  std::vector<std::string> refs;
  uint8_t changes;
  UndoKind undo;
};

inline void expect_built(const Built& c) {
  EXPECT_EQ(c.request.label, c.label);
  EXPECT_EQ(step_args(c.request), c.steps) << c.label;
  EXPECT_EQ(c.request.refs, c.refs) << c.label;
  EXPECT_EQ(c.request.changes, c.changes) << c.label;
  EXPECT_EQ(c.request.undo_kind, c.undo) << c.label;
}

// An object id of 40 times the digit, and its hexadecimal text.
inline Oid repeated_id(char digit) { return *Oid::from_hex(std::string(40, digit)); }
inline std::string repeated_hex(char digit) { return std::string(40, digit); }

// A request of one step.
inline OperationRequest git_request(std::string label, std::vector<std::string> args) {
  return OperationRequest(std::move(label)).with_step(std::move(args));
}

}  // namespace zorv_git::operation::testing
