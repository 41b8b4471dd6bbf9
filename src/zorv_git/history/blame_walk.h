#pragma once

// Attributing lines to the commits that last changed them, the way git's blame does: every
// line starts held by the blamed commit; a commit passes each line that is unchanged
// against a parent (same path, or the path it was renamed from) on to that parent, parents in
// order, and keeps the rest. Commits are visited newest first. A walker keeps what it learnt
// (blobs, parents, line maps) so that blaming another range of the same file reuses it.

#include <git2.h>

#include <cstdint>
#include <deque>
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
#include "zorv_git/history/rename_source.h"
#include "zorv_git/history/tree_path.h"
#include "zorv_git/oid.h"
#include "zorv_git/pack_read.h"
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
  struct Line {
    uint32_t final_line;
    uint32_t line;  // in the origin's version
  };
  struct Origin {
    BlameOrigin id;
    uint32_t path = 0;  // index into paths_
    Oid blob;
    uint32_t mode = 0;
    int64_t time = 0;
    // The commit's tree and parents, when read before it is planned.
    std::optional<CommitLinks> links;
    // The blob's lines, read when first compared; the text is dropped once planned.
    bool loaded = false;
    std::shared_ptr<const std::string> bytes;
    std::string_view text;
    std::vector<uint32_t> ids;
    std::vector<uint32_t> starts;
    // Where its lines go: all to one parent origin with the same blob, or to each parent
    // origin through a line map, in parent order.
    bool planned = false;
    std::optional<uint32_t> whole;
    std::vector<std::pair<uint32_t, std::vector<int32_t>>> parents;
    // The lines it holds in the current walk.
    std::vector<Line> held;
    bool queued = false;
  };

  uint32_t path_index(const std::string& path);
  uint32_t origin_of(const Oid& commit, uint32_t path, const Oid& blob, uint32_t mode, int64_t time);
  // Gives an origin not yet planned the links read of its commit.
  void hand_links(uint32_t index, std::optional<CommitLinks>& links);
  // The links of the i-th parent, from its commit-graph position when known.
  std::optional<CommitLinks> links_of(const Oid& commit, const std::vector<uint32_t>& positions, size_t i);
  // Reads the blob's lines; `like`, when loaded, is a version it is compared with.
  std::expected<void, ContentError> load(Origin& o, const Origin* like);
  void split_like(Origin& o, const Origin& like);
  static void drop_text(Origin& o);
  std::expected<void, ContentError> plan(uint32_t index, const std::function<bool()>& cancelled);

  // Whether the changed-path filter proves that the commit at `position` left `path` as its
  // first parent has it.
  bool unchanged_for_first_parent(uint32_t position, const std::string& path);

  git_repository* repo_;
  // Versions of the file and of its folders are read one after another: from the packs, each
  // rebuilt from the one read before it where it is stored as a delta against it.
  std::unique_ptr<PackedObjects> packs_;
  TreeReader trees_;
  RenameSearch renames_;
  const commit_graph::CommitGraph* graph_;
  search::bloom::Filters filters_;
  std::string key_path_;  // the path of key_
  search::bloom::BloomKey key_;
  std::deque<Origin> origins_;  // stays in place as it grows
  std::vector<uint32_t> slots_;  // origins by commit and path, open addressing
  std::vector<std::string> paths_;
  std::unordered_map<std::string, uint32_t> path_index_;
  struct Interner;
  std::unique_ptr<Interner> interner_;
};

}  // namespace zorv_git::history
