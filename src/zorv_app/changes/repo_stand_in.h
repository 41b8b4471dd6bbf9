#pragma once

// A stand-in for the window shell's open repository until it lands: just what the staging side
// reads of it. The repository entity notifies whenever its status is replaced.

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

}  // namespace zorv_app::changes
