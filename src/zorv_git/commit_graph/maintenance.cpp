/*
 * Decides when the commit-graph is due for a rewrite and runs that rewrite on a detached thread,
 * at most one per object. note_load turns a load's count into a request, start_writer spawns the
 * thread if none runs and writing is enabled, and writer_loop takes requests one by one and hands
 * them to write, which retries around git's locks. The mutex guards the request, the flags and the
 * generation; it is released before a status is published, git runs or the callback is called.
 */
#include "zorv_git/commit_graph/maintenance.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>

#include "zorv_base/thread.h"
#include "zorv_git/cli/run_git.h"
#include "zorv_git/fs_path.h"

namespace zorv_git::commit_graph {

namespace {

std::atomic<detail::SpawnThread> g_spawn{&zorv_base::spawn_detached};

// The lock files of other git processes that a rewrite must not run beside: first those of
// the common folder, then those of the git folder.
std::optional<std::filesystem::path> held_lock(const std::filesystem::path& git_dir,
                                               const std::filesystem::path& common_dir) {
  static constexpr std::array<const char*, 5> kCommon = {"packed-refs.lock", "config.lock", "shallow.lock",
                                                         "objects/info/commit-graph.lock",
                                                         "objects/info/commit-graphs/commit-graph-chain.lock"};
  static constexpr std::array<const char*, 2> kOwn = {"index.lock", "HEAD.lock"};
  std::error_code ec;
  for (const char* name : kCommon) {
    // The error_code overload returns false when the check itself fails, so a path that cannot be
    // examined counts as not locked.
    if (std::filesystem::exists(common_dir / name, ec)) return common_dir / name;
  }
  for (const char* name : kOwn) {
    if (std::filesystem::exists(git_dir / name, ec)) return git_dir / name;
  }
  return std::nullopt;
}

}  // namespace

void detail::set_spawn_for_test(SpawnThread spawn) { g_spawn = spawn ? spawn : &zorv_base::spawn_detached; }

std::chrono::nanoseconds retry_delay(std::chrono::nanoseconds base, uint32_t attempt) {
  using Rep = std::chrono::nanoseconds::rep;
  const Rep cap = std::max(base, std::chrono::nanoseconds(std::chrono::seconds(30))).count();
  // Attempt 1 doubles nothing, and stopping at 16 keeps the shift in range. A base of 1 s at
  // attempt 6 gives 1 s << 5 = 32 s, which the cap cuts to 30 s.
  const uint32_t doublings = std::min<uint32_t>(attempt > 0 ? attempt - 1 : 0, 16);
  const Rep factor = Rep(1) << doublings;
  // Dividing first detects an overflow without multiplying, since signed overflow is undefined.
  const Rep delay =
      base.count() > std::numeric_limits<Rep>::max() / factor ? std::numeric_limits<Rep>::max() : base.count() * factor;
  return std::chrono::nanoseconds(std::min(delay, cap));
}

bool says_lock_taken(std::string_view stderr_text) {
  return stderr_text.find(".lock") != std::string_view::npos &&
         stderr_text.find("File exists") != std::string_view::npos;
}

// Zero settings are raised to 1: with 0 attempts the loop in write would end without trying git or
// publishing a status.
CommitGraphMaintenance::CommitGraphMaintenance(std::filesystem::path folder, const OpenOptions& options)
    : folder_(std::move(folder)),
      base_delay_(options.commit_graph_delay),
      threshold_(std::max<uint64_t>(options.commit_graph_threshold, 1)),
      attempts_(std::max<uint32_t>(options.commit_graph_attempts, 1)),
      log_(options.command_log ? options.command_log : operation::CommandLog::create(1000)),
      cell_(refresh::ResultCell<CommitGraphStatus>::create(CommitGraphStatus{}).first) {}

std::shared_ptr<CommitGraphMaintenance> CommitGraphMaintenance::create(std::filesystem::path folder,
                                                                       const OpenOptions& options) {
  return std::shared_ptr<CommitGraphMaintenance>(new CommitGraphMaintenance(std::move(folder), options));
}

uint64_t CommitGraphMaintenance::generation() const {
  std::lock_guard guard(lock_);
  return generation_;
}

void CommitGraphMaintenance::set_on_written(std::function<void()> on_written) {
  std::lock_guard guard(lock_);
  if (!on_written_) on_written_ = std::move(on_written);
}

void CommitGraphMaintenance::note_load(uint64_t generation, uint64_t outside, const GitRepo& repo) {
  std::unique_lock guard(lock_);
  if (generation != generation_) return;  // a write finished during the load: `outside` is stale
  // The first load after a write sets what that write left outside as the new zero point. With a
  // threshold of 1 and 7 commits outside, 7 asks for nothing and 8 asks for a write.
  if (generation != seen_generation_) {
    seen_generation_ = generation;
    baseline_ = outside;
  }
  if (gave_up_ || closed_) return;
  // The first test keeps the unsigned subtraction from wrapping to a huge number when fewer
  // commits lie outside than at the baseline.
  if (outside < baseline_ || outside - baseline_ < threshold_) return;
  auto local = repo.local();
  if (!local) return;
  const auto git_dir = without_trailing_slash(git_repository_path(local->get()));
  const char* common = git_repository_commondir(local->get());
  // Replaces a request not yet taken; if a writer is running, its loop picks this one up after the
  // current write.
  request_ = Request{git_dir, common ? without_trailing_slash(common) : git_dir};
  start_writer(guard);
}

void CommitGraphMaintenance::enable_writing() {
  std::unique_lock guard(lock_);
  enabled_ = true;
  start_writer(guard);
}

void CommitGraphMaintenance::start_writer(std::unique_lock<std::mutex>& guard) {
  if (!request_ || running_ || closed_ || gave_up_) {
    guard.unlock();
    return;
  }
  if (!enabled_) {
    guard.unlock();
    publish({CommitGraphStatus::Kind::Skipped, 0});
    return;
  }
  // The captured pointer keeps the object alive until the thread ends. The new thread blocks on
  // the mutex held here, so running_ is set before writer_loop can clear it.
  if (g_spawn.load()("zorv-commit-graph", [self = shared_from_this()] { self->writer_loop(); })) {
    running_ = true;
    guard.unlock();
    return;
  }
  gave_up_ = true;
  guard.unlock();
  publish({CommitGraphStatus::Kind::WriteFailed, 0});
}

void CommitGraphMaintenance::close() {
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    request_.reset();
  }
  sleep_.notify_all();
}

void CommitGraphMaintenance::writer_loop() {
  for (;;) {
    Request request;
    {
      std::lock_guard guard(lock_);
      // Finding no request and clearing running_ must share one locked section; otherwise a
      // request made in between would see a running writer and be left without a thread.
      if (!request_ || closed_) {
        request_.reset();
        running_ = false;
        return;
      }
      request = std::move(*request_);
      request_.reset();
    }
    write(request);
  }
}

void CommitGraphMaintenance::write(const Request& request) {
  const cli::GitInvocation invocation{folder_, {"commit-graph", "write", "--reachable", "--split"}, true, true};
  for (uint32_t attempt = 1; attempt <= attempts_; ++attempt) {
    {
      std::lock_guard guard(lock_);
      if (closed_) return;
    }
    bool locked = held_lock(request.git_dir, request.common_dir).has_value();
    if (!locked) {
      publish({CommitGraphStatus::Kind::Running, 0});
      auto written = cli::capture_git(invocation, *log_);
      if (written) {
        std::function<void()> on_written;
        {
          // The callback is copied out so that it runs unlocked and may call generation() without
          // deadlock.
          std::lock_guard guard(lock_);
          ++generation_;
          on_written = on_written_;
        }
        publish({CommitGraphStatus::Kind::Written, 0});
        if (on_written) on_written();
        return;
      }
      const auto* failed = written.error().as<GitError::Git>();
      // The lock may have been taken after the check above, so git's own complaint about it also
      // leads to a retry.
      locked = failed != nullptr && says_lock_taken(failed->stderr_text);
      if (!locked) {
        {
          std::lock_guard guard(lock_);
          gave_up_ = true;
        }
        publish({CommitGraphStatus::Kind::WriteFailed, 0});
        return;
      }
    }
    if (attempt == attempts_) {
      // gave_up_ stays false here, unlike after a git failure, so the next load can ask again.
      publish({CommitGraphStatus::Kind::GaveUp, 0});
      return;
    }
    publish({CommitGraphStatus::Kind::Waiting, attempt});
    const auto deadline = std::chrono::steady_clock::now() + retry_delay(base_delay_, attempt);
    std::unique_lock guard(lock_);
    // Returns true only once closed; reaching the deadline gives false and the next attempt
    // begins.
    if (sleep_.wait_until(guard, deadline, [&] { return closed_; })) return;
  }
}

}  // namespace zorv_git::commit_graph
