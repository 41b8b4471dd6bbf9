#pragma once

// The commit that last changed each line of one file at one revision. The text is published
// first, then for long files the blame of their first 200 lines, then the whole blame.

#include <git2.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorv_git/refresh/job.h"
#include "zorv_git/diff/commit_changes.h"
#include "zorv_git/diff/text/line_diff.h"
#include "zorv_git/error.h"
#include "zorv_git/history/local_repo.h"
#include "zorv_git/history/path_history.h"
#include "zorv_git/workers.h"

namespace zorv_git::history {

// A run of lines blamed on one commit.
struct BlameHunk {
  std::optional<std::string> source_path;  // the file's path in that commit, when it differs
  uint32_t commit = 0;                     // index into BlameResult::commits
  uint32_t source_start = 0;               // 0-based, in that commit's version of the file
  uint32_t start = 0;                      // 0-based, in the blamed file
  uint32_t lines = 0;
  bool operator==(const BlameHunk&) const = default;
};

struct BlameResult {
  std::vector<BlameHunk> hunks;
  std::vector<diff::CommitSummary> commits;  // in order of first use
  std::chrono::nanoseconds elapsed{0};
  std::shared_ptr<const diff::FileText> text;
  uint32_t lines_done = 0;  // end of the lines blamed so far
  bool complete = false;
};

struct BlameRecord {
  std::string path;
  Oid revision;
  std::expected<BlameResult, ContentError> outcome;
};
using BlameState = std::optional<BlameRecord>;

// Blames the request's file and publishes into `cell`; Superseded when a newer request arrived.
refresh::JobOutcome compute_blame(git_repository* repo, const FileRequest& request,
                                   refresh::ResultCell<BlameState>& cell, const refresh::SupersedeToken& token);

class BlameJob {
 public:
  static BlameJob create(const RepoWorkers& workers);

  // The blame of `path` at `revision`; nothing clears the result.
  void request(std::optional<FileRequest> request) const { job_.submit(std::move(request)); }
  std::shared_ptr<const BlameState> latest() const { return job_.latest(); }
  refresh::ResultReader<BlameState>& reader() { return job_.reader(); }

 private:
  explicit BlameJob(refresh::Job<std::optional<FileRequest>, BlameState> job) : job_(std::move(job)) {}
  refresh::Job<std::optional<FileRequest>, BlameState> job_;
};

}  // namespace zorv_git::history
