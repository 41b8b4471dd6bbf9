#pragma once

// Comparing two revisions: the commits only on each side (at most 2000 each) and the files
// that differ from their merge base (or directly) to the second one, with line counts.

#include <git2.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zorv_git/refresh/job.h"
#include "zorv_git/diff/commit_changes.h"
#include "zorv_git/diff/file_diff.h"
#include "zorv_git/error.h"
#include "zorv_git/history/local_repo.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/loader/refs.h"
#include "zorv_git/workers.h"

namespace zorv_git::compare {

// One side as picked: a commit, a ref by short name and kind (HEAD ignores the name), or a
// revision named by text as git reads it (a branch, a tag, a commit id).
struct CompareTarget {
  struct Commit {
    Oid id;
    bool operator==(const Commit&) const = default;
  };
  struct Ref {
    std::string name;
    loader::RefKind kind = loader::RefKind::Head;
    bool operator==(const Ref&) const = default;
  };
  struct Named {
    std::string text;
    bool operator==(const Named&) const = default;
  };
  std::variant<Commit, Ref, Named> value;

  // The revision text that resolves it.
  std::string revision() const;
  // How a failure names it: the ref's name, or the 40-digit id.
  std::string what() const;
  bool operator==(const CompareTarget&) const = default;
};

struct CompareRequest {
  CompareTarget a;
  CompareTarget b;
  std::shared_ptr<const loader::History> history;
  bool direct = false;  // the files of a against b, not from their merge base
};

// Commits listed per side at most.
inline constexpr size_t kSideLimit = 2000;

struct Comparison {
  Oid a_id;
  Oid b_id;
  std::optional<Oid> merge_base;
  Oid base;  // the files are counted from here: a when direct or without a merge base
  std::vector<diff::CommitSummary> only_a;
  bool only_a_more = false;
  std::vector<diff::CommitSummary> only_b;
  bool only_b_more = false;
  std::vector<diff::ChangedFile> files;
  bool counts_done = false;
};

struct CompareResult {
  CompareTarget a;
  CompareTarget b;
  bool direct = false;
  std::expected<Comparison, ContentError> outcome;
};
using CompareState = std::optional<CompareResult>;

// Publishes the comparison with its files, then again with their line counts; Superseded when
// a newer request arrived (nothing more is published then).
refresh::JobOutcome compute(git_repository* repo, const CompareRequest& request,
                             refresh::ResultCell<CompareState>& cell, const refresh::SupersedeToken& token);

class CompareJob {
 public:
  static CompareJob create(const RepoWorkers& workers);

  // Nothing clears the result.
  void request(std::optional<CompareRequest> request) const { job_.submit(std::move(request)); }
  std::shared_ptr<const CompareState> latest() const { return job_.latest(); }
  refresh::ResultReader<CompareState>& reader() { return job_.reader(); }

 private:
  explicit CompareJob(refresh::Job<std::optional<CompareRequest>, CompareState> job) : job_(std::move(job)) {}
  refresh::Job<std::optional<CompareRequest>, CompareState> job_;
};

}  // namespace zorv_git::compare
