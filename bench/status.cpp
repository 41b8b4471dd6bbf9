// zorv-bench status <path> [--runs N]: reads the working-tree status of the work tree at
// <path> N times through one status job, as an open repository does (the first read opens
// the repository; later ones reuse what is unchanged), keeping the first 500 entries, and
// prints one line per run; entries is every change found, kept or not.
#include <chrono>
#include <cstdio>

#include "bench.h"
#include "zorv_git/status/status_job.h"

namespace {

int run_status(std::span<const std::string> args) {
  auto paths = bench::positional(args);
  if (paths.size() != 1) {
    std::fprintf(stderr, "usage: zorv-bench status <path> [--runs N]\n");
    return 2;
  }
  const int runs = std::stoi(bench::option(args, "--runs", "5"));
  auto [workers, tasks] = zorv_git::RepoWorkers::channel();
  auto job = zorv_git::status::StatusJob::create(paths[0], workers);
  for (int i = 0; i < runs; ++i) {
    job.submit(zorv_git::status::kStatusLimitStep);
    tasks.run_until_idle();
    auto status = job.latest();
    if (status->error) {
      std::fprintf(stderr, "status failed: %s\n", status->error->message().c_str());
      return 1;
    }
    const uint64_t entries = status->staged + status->unstaged + status->untracked + status->conflicted;
    std::printf("status entries=%llu load_ms=%.1f\n", static_cast<unsigned long long>(entries),
                std::chrono::duration<double, std::milli>(status->took).count());
    std::fflush(stdout);
  }
  return 0;
}

bench::Command status_command("status", "status <path> [--runs N]", run_status);

}  // namespace
