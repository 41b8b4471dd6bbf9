#pragma once

// The changed files of one commit against one of its parents, with the commit's header and
// per-file line counts, published in three growing stages; and the one-line commit record of
// the commit lists.

#include <git2.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorv_git/refresh/request_slot.h"
#include "zorv_git/refresh/result_cell.h"
#include "zorv_git/diff/file_diff.h"
#include "zorv_git/error.h"
#include "zorv_git/history/row_details.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/oid.h"

namespace zorv_git::diff {

struct CommitChanges {
  std::string summary;  // the title as one line
  std::string body;     // after the title's blank line, trailing white space removed
  history::Signature author;
  history::Signature committer;
  std::vector<Oid> parents;
  Oid id;
  std::vector<ChangedFile> changes;  // sorted by path bytes; empty until changes_ready
  uint32_t parent = 0;               // the parent the changes are computed against
  bool changes_ready = false;
  bool counts_ready = false;

  // The header of `id`, with the requested parent index clamped to the last parent.
  static std::expected<CommitChanges, ContentError> load_header(git_repository* repo, const Oid& id,
                                                                uint32_t requested_parent);
};

struct CommitDiffRequest {
  std::shared_ptr<const loader::History> history;
  Oid id;
  uint32_t parent = 0;
};

// What the commit-diff job publishes: the request's commit and parent index with the changes
// or the error.
struct CommitDiffRecord {
  Oid id;
  uint32_t parent = 0;
  std::expected<CommitChanges, ContentError> outcome;
};
using CommitDiffState = std::optional<CommitDiffRecord>;

// Publishes the header, then the changes, then the counts; answers Superseded (and publishes
// nothing more) when a newer request arrived.
refresh::JobOutcome load_commit_changes(git_repository* repo, const Oid& id, uint32_t parent,
                                         refresh::ResultCell<CommitDiffState>& cell,
                                         const refresh::SupersedeToken& token);

// One line of a commit list.
struct CommitSummary {
  std::string summary;
  std::string author_name;
  int64_t author_time = 0;  // seconds since the epoch; 0 when it does not parse
  Oid id;
  bool operator==(const CommitSummary&) const = default;

  static std::expected<CommitSummary, ContentError> load(git_repository* repo, const Oid& id);
};

}  // namespace zorv_git::diff
