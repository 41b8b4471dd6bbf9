// zorv-bench history <path> [--runs N] [--git]: loads the whole history of the repository at
// <path> (a work tree or a bare git folder) N times with the default filter, as the history
// job would, and prints one line per run. With --git each run is followed by git's own walk of
// the same tips in topological order (`git rev-list --topo-order`), and a closing line compares
// the medians. The peak memory of a run includes the commit-graph it holds; per commit, it is
// peak_bytes_per_commit, beside held_bytes_per_commit, what the loaded history keeps (its
// commit-graph, rows and lane layout; of a mapped commit-graph, the pages it has in memory).
// load_peak_bytes_per_commit is the peak less what the process held before the run: the
// program's own code and libraries are most of that. A run after the first starts from what
// the ones before left behind.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "bench.h"
#include "zorv_git/loader/load.h"
#include "zorv_git/repo.h"

namespace {

// The resident bytes of this process's mappings of commit-graph files.
size_t mapped_graph_bytes() {
  std::ifstream smaps("/proc/self/smaps");
  size_t total = 0;
  bool graph = false;
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
        line.find(' ') > line.find('-')) {
      graph = line.find("/objects/info/commit-graph") != std::string::npos;
    } else if (graph && line.starts_with("Rss:")) {
      total += std::stoull(line.substr(4)) * 1024;
    }
  }
  return total;
}

// The bytes a loaded history keeps in its largest tables.
double held_bytes(const zorv_git::loader::History& h) {
  const size_t graph = !h.commit_graph ? 0 : h.commit_graph->mapped() ? mapped_graph_bytes() : h.commit_graph->byte_size();
  return double(graph + h.rows.capacity() * sizeof(h.rows[0]) + h.outside_graph.capacity() * sizeof(zorv_git::Oid) +
                h.layout.memory_bytes());
}

// Starts a new peak for VmHWM, so that each run reports its own.
void reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

int run_history(std::span<const std::string> args) {
  auto paths = bench::positional(args);
  if (paths.size() != 1) {
    std::fprintf(stderr, "usage: zorv-bench history <path> [--runs N] [--git]\n");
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
  const bool with_git = bench::flag(args, "--git");
  std::vector<bench::Timing> ours, git;
  for (int i = 0; i < runs; ++i) {
    reset_peak_rss();
    const size_t rss_before = bench::rss_bytes();
    auto start = std::chrono::steady_clock::now();
    const double cpu_start = bench::process_cpu_ms();
    auto history = zorv_git::loader::load_history(*repo, filter, never);
    double ms = bench::ms_since(start);
    const double cpu = bench::process_cpu_ms() - cpu_start;
    if (!history) {
      std::fprintf(stderr, "history failed: %s\n", history.error().message().c_str());
      return 1;
    }
    const uint64_t commits = history->graph_commits + history->outside_graph.size();
    auto per_commit = [&](double bytes) { return commits ? bytes / double(commits) : 0.0; };
    auto phase_ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("history commits=%llu rows=%llu lanes=%u load_ms=%.1f cpu_ms=%.1f refs_ms=%.1f walk_ms=%.1f "
                "order_ms=%.1f layout_ms=%.1f peak_rss_mb=%.1f graph_bytes_per_commit=%.1f "
                "peak_bytes_per_commit=%.1f load_peak_bytes_per_commit=%.1f held_bytes_per_commit=%.1f\n",
                static_cast<unsigned long long>(commits), static_cast<unsigned long long>(history->row_count),
                history->layout.width(), ms, cpu, phase_ms(history->refs_time), phase_ms(history->walk_time),
                phase_ms(history->order_time), phase_ms(history->layout_time),
                static_cast<double>(bench::peak_rss_bytes()) / 1e6,
                history->commit_graph && commits ? double(history->commit_graph->byte_size()) / double(commits) : 0.0,
                per_commit(bench::peak_rss_bytes()), per_commit(double(bench::peak_rss_bytes() - rss_before)),
                per_commit(held_bytes(*history)));
    std::fflush(stdout);
    ours.push_back({ms, cpu});
    if (with_git) {
      auto g = bench::time_git(paths[0], {"rev-list", "--topo-order", "--branches", "--remotes", "--tags", "HEAD"});
      if (g.wall_ms < 0) {
        std::fprintf(stderr, "git rev-list failed\n");
        return 1;
      }
      std::printf("git rev-list load_ms=%.1f cpu_ms=%.1f\n", g.wall_ms, g.cpu_ms);
      git.push_back(g);
    }
  }
  if (with_git) bench::print_side_by_side("history", ours, git);
  return 0;
}

bench::Command history_command("history", "history <path> [--runs N] [--git]", run_history);

}  // namespace
