// zorv-bench history <path> [--runs N]: loads the whole history of the repository at <path>
// (a work tree or a bare git folder) N times with the default filter, as the history job
// would, and prints one line per run.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>

#include "bench.h"
#include "zorv_git/loader/load.h"
#include "zorv_git/repo.h"

namespace {

// Starts a new peak for VmHWM, so that each run reports its own.
void reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

int run_history(std::span<const std::string> args) {
  auto paths = bench::positional(args);
  if (paths.size() != 1) {
    std::fprintf(stderr, "usage: zorv-bench history <path> [--runs N]\n");
    return 2;
  }
  const int runs = std::stoi(bench::option(args, "--runs", "5"));
  auto repo = zorv_git::GitRepo::open(paths[0]);
  if (!repo) {
    std::fprintf(stderr, "%s\n", repo.error().message().c_str());
    return 1;
  }
  const zorv_git::loader::HistoryFilter filter;
  const std::function<bool()> never = [] { return false; };
  for (int i = 0; i < runs; ++i) {
    reset_peak_rss();
    auto start = std::chrono::steady_clock::now();
    auto history = zorv_git::loader::load_history(*repo, filter, never);
    double ms = bench::ms_since(start);
    if (!history) {
      std::fprintf(stderr, "history failed: %s\n", history.error().message().c_str());
      return 1;
    }
    std::printf("history commits=%llu rows=%llu lanes=%u load_ms=%.1f peak_rss_mb=%.1f\n",
                static_cast<unsigned long long>(history->graph_commits + history->outside_graph.size()),
                static_cast<unsigned long long>(history->row_count), history->layout.width(), ms,
                static_cast<double>(bench::peak_rss_bytes()) / 1e6);
    std::fflush(stdout);
  }
  return 0;
}

bench::Command history_command("history", "history <path> [--runs N]", run_history);

}  // namespace
