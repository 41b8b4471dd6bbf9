#pragma once

// The options with which an opened repository sets up its model: the refresh loop's interval
// and whether it watches, and the commit-graph upkeep's retry delay, threshold and attempts.

#include <chrono>
#include <cstdint>
#include <memory>

#include "zorv_git/operation/runner/command_log.h"

namespace zorv_git {

struct OpenOptions {
  std::chrono::nanoseconds refresh_interval = std::chrono::milliseconds(250);
  bool watch = true;
  std::chrono::nanoseconds commit_graph_delay = std::chrono::seconds(1);
  uint64_t commit_graph_threshold = 2000;  // commits outside the commit-graph
  uint32_t commit_graph_attempts = 8;
  std::shared_ptr<operation::CommandLog> command_log;  // none: the model makes its own
};

}  // namespace zorv_git
