#pragma once

// The jobs of the commit details and the working diff pane: the changes of a commit, the
// diff of one file of a commit, and the diff of one file of the work tree.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "zorv_git/refresh/job.h"
#include "zorv_git/diff/commit_changes.h"
#include "zorv_git/diff/file_diff.h"
#include "zorv_git/history/local_repo.h"
#include "zorv_git/status/working_status.h"
#include "zorv_git/workers.h"

namespace zorv_git::diff {

class CommitDiffJob {
 public:
  static CommitDiffJob create(const RepoWorkers& workers);

  void submit(CommitDiffRequest request) const { job_.submit(std::move(request)); }
  std::shared_ptr<const CommitDiffState> latest() const { return job_.latest(); }
  refresh::ResultReader<CommitDiffState>& reader() { return job_.reader(); }

 private:
  explicit CommitDiffJob(refresh::Job<CommitDiffRequest, CommitDiffState> job) : job_(std::move(job)) {}
  refresh::Job<CommitDiffRequest, CommitDiffState> job_;
};

// Without a history, a request asks for nothing: the job publishes the empty state and lets go
// of the diff it held.
struct BlobDiffRequest {
  std::shared_ptr<const loader::History> history;
  FileSide old;
  FileSide new_;
};

struct BlobDiffAnswer {
  FileSide old;
  FileSide new_;
  std::expected<FileDiff, ContentError> outcome;
  std::chrono::nanoseconds elapsed{0};
};
using BlobDiffState = std::optional<BlobDiffAnswer>;

class BlobDiffJob {
 public:
  static BlobDiffJob create(const RepoWorkers& workers);

  void submit(BlobDiffRequest request) const { job_.submit(std::move(request)); }
  std::shared_ptr<const BlobDiffState> latest() const { return job_.latest(); }
  refresh::ResultReader<BlobDiffState>& reader() { return job_.reader(); }

 private:
  explicit BlobDiffJob(refresh::Job<BlobDiffRequest, BlobDiffState> job) : job_(std::move(job)) {}
  refresh::Job<BlobDiffRequest, BlobDiffState> job_;
};

struct WorkingDiffAnswer {
  status::StatusEntry request;
  std::expected<std::shared_ptr<const WorkingFileDiff>, ContentError> outcome;
  std::chrono::nanoseconds elapsed{0};
};
using WorkingDiffState = std::optional<WorkingDiffAnswer>;

class WorkingDiffJob {
 public:
  // Every request opens the work tree at `workdir` anew.
  static WorkingDiffJob create(const RepoWorkers& workers, std::filesystem::path workdir);

  // The diff of the entry's side: HEAD against the index when staged, else the index against
  // the work tree; a rename's old side is read at its source path.
  void request(const status::StatusEntry& entry) const { job_.submit(entry); }
  std::shared_ptr<const WorkingDiffState> latest() const { return job_.latest(); }
  refresh::ResultReader<WorkingDiffState>& reader() { return job_.reader(); }

 private:
  explicit WorkingDiffJob(refresh::Job<status::StatusEntry, WorkingDiffState> job) : job_(std::move(job)) {}
  refresh::Job<status::StatusEntry, WorkingDiffState> job_;
};

}  // namespace zorv_git::diff
