#pragma once

// Stand-ins for the window shell's open repository and for the kit's notice until those land:
// just what the staging side reads of them. The repository entity notifies whenever its status
// is replaced; the notice keeps the state and text of its last report.

#include <filesystem>
#include <memory>
#include <string>

#include "zorv_git/coalesce/changes.h"
#include "zorv_git/operation/runner.h"
#include "zorv_git/status/working_status.h"
#include "zorv_git/workers.h"

namespace zorv_app::changes {

struct RepoStandIn {
  std::filesystem::path path;
  std::shared_ptr<const zorv_git::status::WorkingStatus> status;
  std::shared_ptr<zorv_git::operation::OperationRunner> runner;
  zorv_git::RepoWorkers workers;
  std::shared_ptr<zorv_git::coalesce::PathWatchers> watchers;
};

struct NoticeStandIn {
  enum class State : uint8_t { Idle, Working, Succeeded, Failed };
  State state = State::Idle;
  std::string text;

  void start(std::string t) {
    state = State::Working;
    text = std::move(t);
  }
  void succeed(std::string t) {
    state = State::Succeeded;
    text = std::move(t);
  }
  void fail(std::string t) {
    state = State::Failed;
    text = std::move(t);
  }
  void clear() {
    state = State::Idle;
    text.clear();
  }
};

}  // namespace zorv_app::changes
