#pragma once

// The status job keeps an open repository's working-tree status: each request (an entry
// limit) reads it on a worker and publishes a WorkingStatus. A failed read keeps the previous
// entries and counts beside the new error.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "zorv_git/refresh/job.h"
#include "zorv_git/repo.h"
#include "zorv_git/status/working_status.h"
#include "zorv_git/workers.h"

namespace zorv_git::status {

// The limit of the first read, and the step by which the staging panel raises it.
inline constexpr uint64_t kStatusLimitStep = 500;

class StatusJob {
 public:
  class Handler final : public refresh::JobHandler<uint64_t> {
   public:
    Handler(refresh::ResultCell<WorkingStatus> cell, std::filesystem::path path);
    refresh::JobOutcome run(uint64_t limit, const refresh::SupersedeToken& token) override;
    // Published as a read that failed.
    refresh::JobOutcome failed(const uint64_t& limit, const std::string& what) override;

   private:
    std::expected<WorkingStatus, GitError> read(uint64_t limit, const refresh::SupersedeToken& token);
    void publish(std::expected<WorkingStatus, GitError> status, std::chrono::steady_clock::time_point start);

    refresh::ResultCell<WorkingStatus> cell_;
    std::filesystem::path path_;
    std::optional<GitRepo> repo_;  // opened by the first run that succeeds in opening it
    std::shared_ptr<const WorkingStatus> current_;
    StatusCache cache_;
  };

  // Reads of the repository at `path`; the cell starts empty, nothing is submitted.
  static StatusJob create(std::filesystem::path path, const RepoWorkers& workers);

  void submit(uint64_t limit) const { job_.submit(limit); }
  std::shared_ptr<const WorkingStatus> latest() const { return job_.latest(); }
  refresh::ResultReader<WorkingStatus>& reader() { return job_.reader(); }

 private:
  explicit StatusJob(refresh::Job<uint64_t, WorkingStatus> job) : job_(std::move(job)) {}
  refresh::Job<uint64_t, WorkingStatus> job_;
};

}  // namespace zorv_git::status
