// zorv-bench status <path> [--runs N] [--git]: reads the working-tree status of the work tree
// at <path> N times through one status job, as an open repository does (the first read opens
// the repository; later ones reuse what is unchanged), keeping the first 500 entries, and
// prints one line per run; entries is every change found, kept or not. With --git, git's own
// `git status --porcelain=v2 -uall` runs first (it also refreshes the index, as a user's git
// would) and after each read, and closing lines compare the first read and the medians of the
// later ones. The library's own start (once per process, its certificates read) is done
// before the first read: the program pays it once, whatever it opens.
#include <chrono>
#include <cstdio>

#include "bench.h"
#include "zorv_git/git2.h"
#include "zorv_git/status/status_job.h"

namespace {

int run_status(std::span<const std::string> args) {
  auto paths = bench::positional(args);
  if (paths.size() != 1) {
    std::fprintf(stderr, "usage: zorv-bench status <path> [--runs N] [--git]\n");
    return 2;
  }
  const int runs = std::stoi(bench::option(args, "--runs", "5"));
  zorv_git::git2::ensure_init();
  auto [workers, tasks] = zorv_git::RepoWorkers::channel();
  auto job = zorv_git::status::StatusJob::create(paths[0], workers);
  const bool with_git = bench::flag(args, "--git");
  const std::vector<std::string> git_status = {"status", "--porcelain=v2", "-uall"};
  std::vector<bench::Timing> ours, git;
  if (with_git && bench::time_git(paths[0], git_status).wall_ms < 0) {
    std::fprintf(stderr, "git status failed\n");
    return 1;
  }
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = bench::process_cpu_ms();
    job.submit(zorv_git::status::kStatusLimitStep);
    tasks.run_until_idle();
    const double cpu = bench::process_cpu_ms() - cpu_start;
    auto status = job.latest();
    if (status->error) {
      std::fprintf(stderr, "status failed: %s\n", zorv_base::message_chain(*status->error).c_str());
      return 1;
    }
    const uint64_t entries = status->staged + status->unstaged + status->untracked + status->conflicted;
    const double ms = std::chrono::duration<double, std::milli>(status->took).count();
    std::printf("status entries=%llu load_ms=%.1f cpu_ms=%.1f\n", static_cast<unsigned long long>(entries), ms, cpu);
    std::fflush(stdout);
    ours.push_back({ms, cpu});
    if (with_git) {
      auto g = bench::time_git(paths[0], git_status);
      std::printf("git status load_ms=%.1f cpu_ms=%.1f\n", g.wall_ms, g.cpu_ms);
      git.push_back(g);
    }
  }
  if (with_git && !ours.empty()) {
    bench::print_side_by_side("status first read", {ours.front()}, {git.front()});
    if (ours.size() > 1)
      bench::print_side_by_side("status later reads", std::vector<bench::Timing>(ours.begin() + 1, ours.end()),
                                std::vector<bench::Timing>(git.begin() + 1, git.end()));
  }
  return 0;
}

bench::Command status_command("status", "status <path> [--runs N]", run_status);

}  // namespace
