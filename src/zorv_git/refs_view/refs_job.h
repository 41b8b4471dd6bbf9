#pragma once

// The refs job rebuilds an open repository's RefsSnapshot on a worker when asked. Requests OR
// their ChangeFlags into one pending byte, so requests made before a run collapse into one
// run with the union of their flags.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <variant>

#include "zorv_git/loader/refs.h"
#include "zorv_git/refresh/job.h"
#include "zorv_git/refs_view/snapshot.h"
#include "zorv_git/repo.h"
#include "zorv_git/workers.h"

namespace zorv_git::refs_view {

// The value of the refs cell: the latest snapshot (empty, with HEAD unreadable, before the
// first build) and the error of the latest build.
struct RefsState {
  std::shared_ptr<const RefsSnapshot> snapshot;
  std::shared_ptr<const GitError> error;
};

// The flags byte shared by the requesters and the handler.
struct PendingFlags {
  std::mutex lock;
  uint8_t flags = 0;
};

// One entry of a repository's configuration: its name and value.
struct ConfigEntry {
  std::string name;
  std::string value;
  bool operator==(const ConfigEntry&) const;
};

// What the refs job keeps between runs (owned by its handler).
struct RefsJobState {
  std::filesystem::path path;                // the work tree the repository is opened from
  std::optional<GitRepo> repo;               // reused by runs that do not re-read the refs
  std::shared_ptr<const RefsState> current;  // published last
  bool has_result = false;
  std::shared_ptr<PendingFlags> pending;
  refresh::ResultCell<RefsState> cell;
  CountsCache counts_cache;  // exactly the pairs of the current branches
  std::shared_ptr<loader::SharedRefs> listing;  // the repository's listing, shared with its history loads
  // What the branches, tags and remotes of the current snapshot were made from: the listing's
  // version and the configuration; `next_built_from` is the build's own until it is kept.
  struct BuiltFrom {
    uint64_t version = 0;
    std::vector<ConfigEntry> config;
  };
  std::optional<BuiltFrom> built_from;
  std::optional<BuiltFrom> next_built_from;
};

class RefsJob {
 public:
  // A job for the work tree at `path` with an empty snapshot; nothing is submitted.
  static RefsJob create(std::filesystem::path path, const RepoWorkers& workers);

  // Adds `flags` to the pending ones and asks for a run.
  void request(uint8_t flags) const;

  std::shared_ptr<const RefsState> latest() const { return job_.latest(); }
  refresh::ResultReader<RefsState>& reader() { return job_.reader(); }

 private:
  RefsJob(refresh::Job<std::monostate, RefsState> job, std::shared_ptr<PendingFlags> pending)
      : job_(std::move(job)), pending_(std::move(pending)) {}

  refresh::Job<std::monostate, RefsState> job_;
  std::shared_ptr<PendingFlags> pending_;
};

}  // namespace zorv_git::refs_view
