// zorv-bench refs-read <repo> [--runs N]: the refs snapshot of the repository at <repo> (read
// only, never written), as the sidebar's refs job reads it on a worker. Times, over N runs,
//   first_ms  a new job's first read (every ref listed from its files);
//   same_ms   a read asked for after a change of the refs that changed nothing (the refresh of
//             a repository whose refs did not move);
// each with its 99th percentile, the processor time of this thread (the listing's helper
// threads aside) and the number of branches, tags and remote branches read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "zorv_git/refresh/change_flags.h"
#include "zorv_git/refs_view/refs_job.h"

namespace {

double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(v.size() - 1)))];
}

int run(std::span<const std::string> args) {
  auto paths = bench::positional(args);
  if (paths.size() != 1) {
    std::fprintf(stderr, "usage: zorv-bench refs-read <repo> [--runs N]\n");
    return 2;
  }
  const int runs = std::stoi(bench::option(args, "--runs", "5"));
  using zorv_git::refresh::ChangeFlags;
  std::vector<double> first, first_cpu, same, same_cpu;
  size_t branches = 0, tags = 0, remote = 0;
  for (int r = 0; r < runs; ++r) {
    auto [workers, queue] = zorv_git::RepoWorkers::channel();
    auto job = zorv_git::refs_view::RefsJob::create(paths[0], workers);
    auto timed = [&](uint8_t flags, std::vector<double>& wall, std::vector<double>& cpu) {
      const auto started = std::chrono::steady_clock::now();
      const double c = bench::thread_cpu_ms();
      job.request(flags);
      queue.run_until_idle();
      wall.push_back(bench::ms_since(started));
      cpu.push_back(bench::thread_cpu_ms() - c);
    };
    timed(ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE, first, first_cpu);
    auto state = job.latest();
    if (state->error) {
      std::fprintf(stderr, "refs-read: %s\n", state->error->message().c_str());
      return 1;
    }
    branches = state->snapshot->branches.size();
    tags = state->snapshot->tags.size();
    remote = 0;
    for (const auto& r : state->snapshot->remotes) remote += r.branches.size();
    for (int k = 0; k < 3; ++k) timed(ChangeFlags::REFS, same, same_cpu);
    std::printf("refs-read run first_ms=%.1f same_ms=%.1f\n", first.back(), same.back());
  }
  std::printf(
      "refs-read runs=%d branches=%zu tags=%zu remote_branches=%zu first_ms=%.1f first_p99_ms=%.1f "
      "first_cpu_ms=%.1f same_ms=%.1f same_p99_ms=%.1f same_cpu_ms=%.1f\n",
      runs, branches, tags, remote, bench::median(first), p99(first), bench::median(first_cpu), bench::median(same),
      p99(same), bench::median(same_cpu));
  return 0;
}

bench::Command refs_read("refs-read", "refs-read <repo> [--runs N]", run);

}  // namespace
