/*
 * Reads a repository's working-tree status for each requested limit and publishes the outcome as a
 * new shared snapshot. The open repository and the status cache carry over from one run to the
 * next, and current_ holds the last snapshot as the base for a failed one. After failed() both are
 * dropped, so the next run opens the repository again.
 */
#include "zorv_git/status/status_job.h"

#include <chrono>

namespace zorv_git::status {

StatusJob::Handler::Handler(refresh::ResultCell<WorkingStatus> cell, std::filesystem::path path)
    : cell_(std::move(cell)), path_(std::move(path)), current_(cell_.latest()) {}

refresh::JobOutcome StatusJob::Handler::run(uint64_t limit, const refresh::SupersedeToken& token) {
  const auto start = std::chrono::steady_clock::now();
  auto status = read(limit, token);
  // A superseded read leaves current_ and the cell as they were, a previous error included.
  if (!status && status.error().kind() == GitError::Kind::Cancelled) return refresh::JobOutcome::Superseded;
  publish(std::move(status), start);
  return refresh::JobOutcome::Done;
}

refresh::JobOutcome StatusJob::Handler::failed(const uint64_t& /*limit*/, const std::string& what) {
  // Taken before repo_ is reset below, as the git directory comes from the open handle.
  const std::filesystem::path path = repo_ ? repo_->git_dir() : path_;
  // What the broken read left half made is not taken again: the next one starts afresh.
  cache_ = StatusCache{};
  repo_.reset();
  publish(std::unexpected(GitError::Status{path, zorv_base::error_text(what)}), std::chrono::steady_clock::now());
  return refresh::JobOutcome::Done;
}

void StatusJob::Handler::publish(std::expected<WorkingStatus, GitError> status,
                                 std::chrono::steady_clock::time_point start) {
  WorkingStatus next;
  if (status) {
    next = std::move(*status);
  } else {
    // The copy keeps the entries, counts and loaded flag; only error and took change.
    next = *current_;
    next.error = std::make_shared<const GitError>(std::move(status.error()));
  }
  next.took = std::chrono::steady_clock::now() - start;
  current_ = std::make_shared<const WorkingStatus>(std::move(next));
  cell_.publish(current_);
}

std::expected<WorkingStatus, GitError> StatusJob::Handler::read(uint64_t limit, const refresh::SupersedeToken& token) {
  // A failed open leaves repo_ empty, so the next run tries again.
  if (!repo_) {
    auto opened = GitRepo::open(path_);
    if (!opened) return std::unexpected(std::move(opened.error()));
    repo_ = std::move(*opened);
  }
  auto local = repo_->local();
  if (!local) return std::unexpected(std::move(local.error()));
  return WorkingStatus::collect(local->get(), limit, token, &cache_);
}

StatusJob StatusJob::create(std::filesystem::path path, const RepoWorkers& workers) {
  return StatusJob(refresh::Job<uint64_t, WorkingStatus>::create(
      workers, WorkingStatus{}, [&](refresh::ResultCell<WorkingStatus> cell) {
        // Moves from a path captured by reference, so this may run only once and before create
        // returns.
        return std::make_unique<Handler>(std::move(cell), std::move(path));
      }));
}

}  // namespace zorv_git::status
