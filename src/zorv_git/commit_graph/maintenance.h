#pragma once

// Commit-graph upkeep. History loads are fast for commits the commit-graph file covers and
// slow for the others, so after each load the history job says how many loaded commits lie
// outside it; once that number has grown by the threshold since the last rewrite, the
// "zorv-commit-graph" thread runs `git commit-graph write --reachable --split` at low priority,
// waiting (with a growing delay) while another git process holds one of the repository's
// locks. Nothing is written before the graph pane first painted rows.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "zorv_git/refresh/result_cell.h"
#include "zorv_git/open_options.h"
#include "zorv_git/operation/runner/command_log.h"
#include "zorv_git/repo.h"

namespace zorv_git::commit_graph {

struct CommitGraphStatus {
  enum class Kind : uint32_t {
    Idle = 0,
    Skipped = 1,  // a write was asked for while writing is not enabled; it stays asked for
    Running = 2,  // git is about to run
    Waiting = 3,  // a git lock is held; `attempt` found it
    Written = 4,
    GaveUp = 5,       // the last attempt still found a lock
    WriteFailed = 6,  // git failed otherwise, or the writer could not start
  };
  Kind kind = Kind::Idle;
  uint32_t attempt = 0;  // Waiting: from 1
  bool operator==(const CommitGraphStatus&) const = default;
};

// The wait after attempt `attempt` (from 1) found a lock: doubling from `base`, at most the
// larger of `base` and 30 s.
std::chrono::nanoseconds retry_delay(std::chrono::nanoseconds base, uint32_t attempt);

// Whether git's standard error says that it found one of its lock files taken.
bool says_lock_taken(std::string_view stderr_text);

class CommitGraphMaintenance : public std::enable_shared_from_this<CommitGraphMaintenance> {
 public:
  // `folder` is the repository path as opened; without the options' command log a log of
  // 1000 records is made.
  static std::shared_ptr<CommitGraphMaintenance> create(std::filesystem::path folder, const OpenOptions& options);

  CommitGraphMaintenance(const CommitGraphMaintenance&) = delete;
  CommitGraphMaintenance& operator=(const CommitGraphMaintenance&) = delete;

  // The number of successful writes; the history job reads it just before a load.
  uint64_t generation() const;
  // After a successful load that started at `generation`: `outside` loaded commits are not in
  // the commit-graph.
  void note_load(uint64_t generation, uint64_t outside, const GitRepo& repo);
  // Allows writing (the graph pane has painted) and starts a write that was asked for.
  void enable_writing();
  // Ends upkeep: a sleeping writer ends at once; a running git is not interrupted.
  void close();
  // Called after each successful write; set once.
  void set_on_written(std::function<void()> on_written);

  refresh::ResultReader<CommitGraphStatus> reader() const { return cell_.reader(); }
  std::shared_ptr<const CommitGraphStatus> latest() const { return cell_.latest(); }
  const std::shared_ptr<operation::CommandLog>& log() const { return log_; }

 private:
  struct Request {
    std::filesystem::path git_dir;
    std::filesystem::path common_dir;
  };

  CommitGraphMaintenance(std::filesystem::path folder, const OpenOptions& options);
  // Entered with the lock held; releases it.
  void start_writer(std::unique_lock<std::mutex>& guard);
  void writer_loop();
  // One write of `request`, over its attempts.
  void write(const Request& request);
  void publish(CommitGraphStatus status) { cell_.publish(status); }

  const std::filesystem::path folder_;
  const std::chrono::nanoseconds base_delay_;
  const uint64_t threshold_;
  const uint32_t attempts_;
  const std::shared_ptr<operation::CommandLog> log_;
  refresh::ResultCell<CommitGraphStatus> cell_;

  mutable std::mutex lock_;
  std::condition_variable sleep_;
  std::optional<Request> request_;
  uint64_t generation_ = 0;
  uint64_t seen_generation_ = 0;
  uint64_t baseline_ = 0;
  bool enabled_ = false;
  bool running_ = false;
  bool gave_up_ = false;
  bool closed_ = false;
  std::function<void()> on_written_;
};

namespace detail {
// How the writer thread is started; tests replace it to see a failed start.
using SpawnThread = bool (*)(std::string name, std::function<void()> body);
void set_spawn_for_test(SpawnThread spawn);
}  // namespace detail

}  // namespace zorv_git::commit_graph
