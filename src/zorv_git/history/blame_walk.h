#pragma once

// Attributing lines to the commits that last changed them, the way git's blame does: every
// line starts held by the blamed commit; a commit passes each line that is unchanged
// against a parent (same path, or the path it was renamed from) on to that parent, parents in
// order, and keeps the rest. Commits are visited newest first. A walker keeps what it learnt
// (blobs, parents, line maps) so that blaming another range of the same file reuses it.

#include <git2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zorv_git/commit_graph/commit_graph.h"
#include "zorv_git/error.h"
#include "zorv_git/history/tree_path.h"
#include "zorv_git/oid.h"
#include "zorv_git/search/bloom.h"

namespace zorv_git::history {

// A file in one commit.
struct BlameOrigin {
  Oid commit;
  std::string path;
};

// Where one line came from: an origin and the 0-based line there.
struct LineSource {
  uint32_t origin = 0;
  uint32_t line = 0;
};

class BlameWalker {
 public:
  // The file `path` of `commit`, whose blob is `blob` (a regular or executable file). The
  // commit-graph's changed-path filters, when given, pass a commit that did not change the
  // path on to its first parent without reading a tree.
  BlameWalker(git_repository* repo, const commit_graph::CommitGraph* graph, const Oid& commit, std::string path,
              const Oid& blob, uint32_t mode, search::bloom::Filters filters = {});
  ~BlameWalker();
  BlameWalker(const BlameWalker&) = delete;
  BlameWalker& operator=(const BlameWalker&) = delete;

  // The source of each line of [from, to); ContentError Cancelled once `cancelled` answers
  // true, Walk when a commit or blob on the way cannot be read.
  std::expected<std::vector<LineSource>, ContentError> blame(uint32_t from, uint32_t to,
                                                             const std::function<bool()>& cancelled);

  const BlameOrigin& origin(uint32_t index) const;

 private:
  struct Origin;
  struct Line;

  uint32_t origin_of(const Oid& commit, const std::string& path, const Oid& blob, uint32_t mode, int64_t time);
  // Reads the blob's lines; `like`, when loaded, is a version it is compared with.
  std::expected<void, ContentError> load(Origin& o, const Origin* like);
  void split_like(Origin& o, const Origin& like);
  static void drop_text(Origin& o);
  std::expected<void, ContentError> plan(uint32_t index);

  // Whether the changed-path filter proves that the commit at `position` left `path` as its
  // first parent has it.
  bool unchanged_for_first_parent(uint32_t position, const std::string& path);

  git_repository* repo_;
  TreeReader trees_;
  const commit_graph::CommitGraph* graph_;
  search::bloom::Filters filters_;
  std::string key_path_;  // the path of key_
  search::bloom::BloomKey key_;
  std::vector<std::unique_ptr<Origin>> origins_;
  std::unordered_map<std::string, uint32_t> index_;  // commit id bytes + path
  struct Interner;
  std::unique_ptr<Interner> interner_;
};

}  // namespace zorv_git::history
