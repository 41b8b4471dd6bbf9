// zorv-bench refresh <repo> [--runs N] [--branch NAME]: what the integrate and undo views add to
// each refresh of an open repository, on the work tree at <repo>. After every refresh the
// integrate actions read the operation in progress (and a rebase's step) and the undo actions
// re-check their record against the repository; both open the repository afresh on a worker.
// This times those two calls, N times each, on the calling thread, as a record of a merge into
// the checked-out branch (HEAD and the branch moved from its parent to its tip) would be
// re-checked. Prints what each call found, then per call the median and 95th percentile of the
// wall time and of this thread's processor time.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "zorv_git/operation/undo/undo.h"
#include "zorv_git/operation/view_jobs/view_jobs.h"

namespace {

using zorv_git::Oid;
using zorv_git::operation::UndoKind;
using zorv_git::operation::UndoRecord;
using zorv_git::operation::UndoSnapshot;

// The first line git prints for `args` in `folder`, or nothing when it fails.
std::optional<std::string> git_line(const std::string& folder, const std::string& args) {
  std::string command = "git -C '" + folder + "' " + args + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  char buffer[256] = {};
  if (!std::fgets(buffer, sizeof buffer, pipe.get())) return std::nullopt;
  std::string line(buffer);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

struct Figures {
  std::vector<double> wall, cpu;
  void print(const char* name) const {
    const bench::Spread w = bench::spread(wall), c = bench::spread(cpu);
    std::printf("refresh call=%s runs=%zu wall_median_ms=%.3f wall_p95_ms=%.3f cpu_median_ms=%.3f cpu_p95_ms=%.3f\n",
                name, wall.size(), w.median, w.p95, c.median, c.p95);
    std::fflush(stdout);
  }
};

template <class F>
Figures time_calls(int runs, F&& call) {
  Figures f;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = bench::thread_cpu_ms();
    call();
    f.cpu.push_back(bench::thread_cpu_ms() - cpu);
    f.wall.push_back(bench::ms_since(start));
  }
  return f;
}

int run_refresh(std::span<const std::string> args) {
  auto paths = bench::positional(args);
  if (paths.size() != 1) {
    std::fprintf(stderr, "usage: zorv-bench refresh <repo> [--runs N] [--branch NAME]\n");
    return 2;
  }
  const std::string repo = paths[0];
  const int runs = std::stoi(bench::option(args, "--runs", "200"));
  const std::string branch = "refs/heads/" + bench::option(args, "--branch", "main");

  auto tip = git_line(repo, "rev-parse --verify -q '" + branch + "^{commit}'");
  auto parent = git_line(repo, "rev-parse --verify -q '" + branch + "~1^{commit}'");
  auto tip_id = tip ? Oid::from_hex(*tip) : std::nullopt;
  auto parent_id = parent ? Oid::from_hex(*parent) : std::nullopt;
  auto after = UndoSnapshot::capture(repo, {branch});
  if (!tip_id || !parent_id || !after) {
    std::fprintf(stderr, "zorv-bench refresh: %s has no branch %s with a parent\n", repo.c_str(), branch.c_str());
    return 1;
  }
  // The record the runner keeps after a merge into the checked-out branch: the photograph
  // before shows the parent, the one after what is there now.
  UndoSnapshot before = *after;
  before.head_commit = parent_id;
  before.refs.front().target = parent_id;
  UndoRecord record = UndoRecord::begin(std::move(before), "Merge", UndoKind::of(UndoKind::Tag::HistoryChange));
  record.after = std::move(after);
  record.finished = true;
  if (auto refused = record.refusal()) {
    std::fprintf(stderr, "zorv-bench refresh: the record is refused outright (%s)\n", refused->message().c_str());
    return 1;
  }

  auto banner = zorv_git::operation::in_progress_banner(repo);
  auto check = record.check_now(repo);
  std::printf("refresh repo=%s in_progress=%s rebase_step=%s undo_check=%s\n", repo.c_str(),
              banner.operation ? std::to_string(static_cast<int>(*banner.operation)).c_str() : "none",
              banner.rebase ? (std::to_string(banner.rebase->step) + "/" + std::to_string(banner.rebase->total)).c_str()
                            : "none",
              check ? check->message().c_str() : "undoable");

  time_calls(runs / 10 + 1, [&] { (void)zorv_git::operation::in_progress_banner(repo); });
  time_calls(runs, [&] { (void)zorv_git::operation::in_progress_banner(repo); }).print("in_progress_banner");
  time_calls(runs / 10 + 1, [&] { (void)record.check_now(repo); });
  time_calls(runs, [&] { (void)record.check_now(repo); }).print("undo_check_now");
  return 0;
}

bench::Command refresh_command("refresh", "refresh <repo> [--runs N] [--branch NAME]", run_refresh);

}  // namespace
