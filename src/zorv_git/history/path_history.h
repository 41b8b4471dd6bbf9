#pragma once

// The commits that changed one file, newest first, following it across renames; most commits
// are ruled out by the commit-graph's changed-path Bloom filters without reading a tree. The
// list is published while it grows.

#include <git2.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorv_git/refresh/job.h"
#include "zorv_git/diff/commit_changes.h"
#include "zorv_git/diff/file_diff.h"
#include "zorv_git/error.h"
#include "zorv_git/history/local_repo.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/workers.h"

namespace zorv_git::history {

// A file at a revision of a shown history.
struct FileRequest {
  std::string path;
  std::shared_ptr<const loader::History> history;
  Oid revision;
};

// The handler of a job over a file at a revision, whose records hold the request's path and
// revision with the outcome: without a repository handle the outcome is Walk, and a run that
// threw is a failed read of `what` followed by the path ("the blame of a.txt").
template <class Record, class Work>
std::unique_ptr<refresh::JobHandler<std::optional<FileRequest>>> file_handler(
    refresh::ResultCell<std::optional<Record>> cell, Work work, std::string what) {
  return history_handler<FileRequest, Record>(
      std::move(cell), std::move(work),
      [](const FileRequest& r, GitError e) {
        return Record{r.path, r.revision,
                      std::unexpected(ContentError::Walk{r.path, zorv_base::box_error(std::move(e))})};
      },
      [what = std::move(what)](const FileRequest& r, const std::string& why) {
        return Record{r.path, r.revision, std::unexpected(ContentError::Failed{what + r.path, why})};
      });
}

struct PathCommit {
  diff::CommitSummary summary;
  diff::ChangedFile change;  // what the commit did to the followed path; no counts
};

struct PathHistory {
  std::vector<std::shared_ptr<const PathCommit>> entries;  // newest commit time first
  uint64_t visited = 0;  // commits taken from the walk
  uint64_t skipped = 0;  // ruled out by the Bloom filters
  bool complete = false;
  bool bloom = false;  // filters were available
};

// What the path-history job publishes: the request's path and revision with the history or
// the error.
struct PathHistoryRecord {
  std::string path;
  Oid revision;
  std::expected<PathHistory, ContentError> outcome;
};
using PathHistoryState = std::optional<PathHistoryRecord>;

// Walks from the request's revision and publishes into `cell`; Superseded when a newer request
// arrived (nothing more is published then).
refresh::JobOutcome collect_path_history(git_repository* repo, const FileRequest& request,
                                          refresh::ResultCell<PathHistoryState>& cell,
                                          const refresh::SupersedeToken& token);

class PathHistoryJob {
 public:
  static PathHistoryJob create(const RepoWorkers& workers);

  // The history of `path` from `revision`; nothing clears the result.
  void request(std::optional<FileRequest> request) const { job_.submit(std::move(request)); }
  std::shared_ptr<const PathHistoryState> latest() const { return job_.latest(); }
  refresh::ResultReader<PathHistoryState>& reader() { return job_.reader(); }

 private:
  explicit PathHistoryJob(refresh::Job<std::optional<FileRequest>, PathHistoryState> job) : job_(std::move(job)) {}
  refresh::Job<std::optional<FileRequest>, PathHistoryState> job_;
};

}  // namespace zorv_git::history
