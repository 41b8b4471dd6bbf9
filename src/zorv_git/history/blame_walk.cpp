#include "zorv_git/history/blame_walk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <queue>

#include "zorv_git/diff/file_diff.h"
#include "zorv_git/diff/text/line_diff.h"
#include "zorv_git/diff/git_oid.h"
#include "zorv_git/git2.h"
#include "zorv_git/history/tree_path.h"

namespace zorv_git::history {

namespace {

using diff::git_id;

constexpr uint32_t kTypeMask = 0170000;


// The length of the common start of two byte ranges.
size_t common_prefix(const char* a, const char* b, size_t n) {
  static_assert(std::endian::native == std::endian::little, "the first differing byte is the lowest one");
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + static_cast<size_t>(__builtin_ctzll(x ^ y) >> 3);
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

constexpr uint32_t kNoOriginSlot = 0xFFFFFFFFu;

size_t origin_slot_hash(const Oid& commit, uint32_t path) { return OidHash{}(commit) ^ (size_t{path} * 0x9e3779b97f4a7c15u); }

// How far from the expected line of the other version a changed line's id is looked for.
constexpr size_t kResync = 16;

}  // namespace

struct BlameWalker::Interner : diff::text::LineInterner {
  Interner() : LineInterner(true) {}
};

BlameWalker::BlameWalker(git_repository* repo, const commit_graph::CommitGraph* graph, const Oid& commit,
                         std::string path, const Oid& blob, uint32_t mode, search::bloom::Filters filters)
    : repo_(repo),
      packs_(std::make_unique<PackedObjects>(std::filesystem::path(git_repository_commondir(repo)) / "objects")),
      trees_(repo, 512, packs_.get()),
      renames_(repo, trees_, packs_.get()),
      graph_(graph), filters_(std::move(filters)), interner_(std::make_unique<Interner>()) {
  if (filters_.graph.get() != graph_) filters_ = {};
  origin_of(commit, path_index(path), blob, mode, 0);
}

bool BlameWalker::unchanged_for_first_parent(uint32_t position, const std::string& path) {
  if (!filters_.any()) return false;
  if (path != key_path_ || key_path_.empty()) {
    key_path_ = path;
    key_ = search::bloom::key(path);
  }
  return !search::bloom::might_contain(filters_.layers, position, key_);
}

BlameWalker::~BlameWalker() = default;

const BlameOrigin& BlameWalker::origin(uint32_t index) const { return origins_[index].id; }


uint32_t BlameWalker::path_index(const std::string& path) {
  auto [it, inserted] = path_index_.try_emplace(path, static_cast<uint32_t>(paths_.size()));
  if (inserted) paths_.push_back(path);
  return it->second;
}

uint32_t BlameWalker::origin_of(const Oid& commit, uint32_t path, const Oid& blob, uint32_t mode, int64_t time) {
  // Open addressing over the origins' numbers, twice as many slots as origins: commit ids are
  // spread evenly already, and most lookups end at the first slot.
  if (slots_.size() < 2 * (origins_.size() + 1)) {
    std::vector<uint32_t> grown(std::max<size_t>(1024, slots_.size() * 2), kNoOriginSlot);
    const size_t mask = grown.size() - 1;
    for (uint32_t index = 0; index < origins_.size(); ++index) {
      size_t at = origin_slot_hash(origins_[index].id.commit, origins_[index].path) & mask;
      while (grown[at] != kNoOriginSlot) at = (at + 1) & mask;
      grown[at] = index;
    }
    slots_ = std::move(grown);
  }
  const size_t mask = slots_.size() - 1;
  size_t at = origin_slot_hash(commit, path) & mask;
  for (; slots_[at] != kNoOriginSlot; at = (at + 1) & mask) {
    const Origin& o = origins_[slots_[at]];
    if (o.path == path && o.id.commit == commit) return slots_[at];
  }
  const uint32_t index = static_cast<uint32_t>(origins_.size());
  slots_[at] = index;
  Origin& o = origins_.emplace_back();
  o.id = {commit, paths_[path]};
  o.path = path;
  o.blob = blob;
  o.mode = mode;
  o.time = time;
  return index;
}

void BlameWalker::hand_links(uint32_t index, std::optional<CommitLinks>& links) {
  Origin& o = origins_[index];
  if (!o.planned && !o.links && links) o.links = std::move(links);
}

std::optional<CommitLinks> BlameWalker::links_of(const Oid& commit, const std::vector<uint32_t>& positions, size_t i) {
  if (graph_ && i < positions.size())
    if (auto links = commit_links_at(*graph_, positions[i])) return links;
  return commit_links(repo_, graph_, commit);
}

std::expected<void, ContentError> BlameWalker::load(Origin& o, const Origin* like) {
  if (o.loaded) return {};
  o.bytes = packs_->read(o.blob, PackedObjects::Type::Blob);
  if (!o.bytes && packs_->went_round()) return std::unexpected(ContentError::Damaged{o.blob, PackedObjects::kWentRound});
  if (!o.bytes) {
    git_oid oid = git_id(o.blob);
    git_blob* raw = nullptr;
    if (int rc = git_blob_lookup(&raw, repo_, &oid); rc != 0) {
      // The blamed file's history, naming the version that is missing.
      return std::unexpected(ContentError::Walk{origins_[0].id.path, git2::last_error(rc),
                                                ContentError::UnreadableObject{o.blob, o.id.path, o.id.commit}});
    }
    git2::Blob blob(raw);
    o.bytes = std::make_shared<const std::string>(static_cast<const char*>(git_blob_rawcontent(raw)),
                                                  static_cast<size_t>(git_blob_rawsize(raw)));
  }
  o.text = *o.bytes;
  o.ids.clear();
  o.starts.clear();
  if (like && like->loaded) {
    split_like(o, *like);
  } else {
    for (size_t at = 0; at < o.text.size();) {
      size_t nl = o.text.find('\n', at);
      size_t end = nl == std::string_view::npos ? o.text.size() : nl + 1;
      o.starts.push_back(static_cast<uint32_t>(at));
      o.ids.push_back(interner_->intern(o.text.substr(at, end - at)));
      at = end;
    }
  }
  o.loaded = true;
  return {};
}

// Most lines of a version are those of the version it is compared with, in runs: a run of
// lines whose bytes are the same as the other version's takes its ids as they are, and only
// the lines between runs are interned. The ids are what interning every line would give.
void BlameWalker::split_like(Origin& o, const Origin& like) {
  const std::string_view text = o.text, other = like.text;
  const size_t other_lines = like.starts.size();
  auto other_end = [&](size_t k) { return k + 1 < other_lines ? like.starts[k + 1] : other.size(); };
  size_t at = 0, j = 0;  // j: the line of `like` expected at `at`
  while (at < text.size()) {
    if (j < other_lines) {
      const size_t from = like.starts[j];
      const size_t same = common_prefix(text.data() + at, other.data() + from,
                                        std::min(text.size() - at, other.size() - from));
      // The whole lines of the common run: every line that starts inside it but the last ends
      // inside it too; a last line without its line feed is the same line only where this
      // text ends too.
      size_t k = static_cast<size_t>(std::upper_bound(like.starts.begin() + j, like.starts.end(), from + same) -
                                     like.starts.begin());
      if (k > j && (other_end(k - 1) - from > same ||
                    (other[other_end(k - 1) - 1] != '\n' && at + (other_end(k - 1) - from) != text.size())))
        --k;
      if (k > j) {
        const size_t first = o.starts.size();
        o.starts.resize(first + (k - j));
        const uint32_t shift = static_cast<uint32_t>(at - from);  // modulo 2^32, as the offsets are
        for (size_t l = j; l < k; ++l) o.starts[first + (l - j)] = like.starts[l] + shift;
        o.ids.insert(o.ids.end(), like.ids.begin() + static_cast<std::ptrdiff_t>(j),
                     like.ids.begin() + static_cast<std::ptrdiff_t>(k));
        at += other_end(k - 1) - from;
        j = k;
        continue;
      }
    }
    const size_t nl = text.find('\n', at);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    const uint32_t id = interner_->intern(text.substr(at, end - at));
    o.starts.push_back(static_cast<uint32_t>(at));
    o.ids.push_back(id);
    at = end;
    // The next line follows the other version's nearest line of the same text, if any.
    size_t next = j + 1;
    for (size_t d = 0; d <= kResync; ++d) {
      if (j + d < other_lines && like.ids[j + d] == id) {
        next = j + d + 1;
        break;
      }
      if (d > 0 && d <= j && j - d < other_lines && like.ids[j - d] == id) {
        next = j - d + 1;
        break;
      }
    }
    j = next;
  }
}

void BlameWalker::drop_text(Origin& o) {
  o.loaded = false;
  o.text = {};
  o.bytes.reset();
  o.ids = {};
  o.starts = {};
}

std::expected<void, ContentError> BlameWalker::plan(uint32_t index, const std::function<bool()>& cancelled) {
  Origin* o = &origins_[index];
  o->planned = true;
  std::optional<CommitLinks> links = std::move(o->links);
  o->links.reset();
  if (!links) links = commit_links(repo_, graph_, o->id.commit);
  if (!links) return {};  // an unreadable commit keeps its lines
  const std::string path = o->id.path;
  const uint32_t path_id = o->path;
  // Most commits leave the file alone: then its first parent has the very same blob there,
  // which is what comparing the trees would find.
  if (links->position && !links->parents.empty() && unchanged_for_first_parent(*links->position, path)) {
    if (std::optional<CommitLinks> first = links_of(links->parents[0], links->parent_positions, 0)) {
      const uint32_t parent = origin_of(links->parents[0], path_id, o->blob, o->mode, first->time);
      origins_[index].whole = parent;
      hand_links(parent, first);
      return {};
    }
  }
  const Oid commit_tree = links->tree;
  const uint32_t type = o->mode & kTypeMask;

  struct Parent {
    std::optional<CommitLinks> links;
    std::optional<uint32_t> origin;
  };
  std::vector<Parent> parents(links->parents.size());
  for (size_t i = 0; i < parents.size(); ++i) parents[i].links = links_of(links->parents[i], links->parent_positions, i);
  // What was read of the parents is theirs to plan with.
  struct Handed {
    BlameWalker& walker;
    std::vector<Parent>& parents;
    ~Handed() {
      for (Parent& p : parents)
        if (p.origin) walker.hand_links(*p.origin, p.links);
    }
  } handed{*this, parents};

  // The same path first, then the path it was renamed from; a parent with the very same blob
  // takes every line.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < parents.size(); ++i) {
      Parent& p = parents[i];
      if (p.origin || !p.links) continue;
      std::optional<std::pair<std::string, TreeEntry>> found;
      if (pass == 0) {
        std::optional<TreeEntry> entry = p.links->tree == commit_tree ? std::optional(TreeEntry{o->blob, o->mode})
                                                                      : entry_at_path(trees_, p.links->tree, path);
        if (entry && (entry->mode & kTypeMask) == type) found.emplace(path, *entry);
      } else {
        if (auto source = renames_.source_of(p.links->tree, commit_tree, path, cancelled))
          found.emplace(std::move(source->path), source->entry);
      }
      if (!found) continue;
      p.origin = origin_of(links->parents[i], found->first == path ? path_id : path_index(found->first),
                           found->second.id, found->second.mode, p.links->time);
      o = &origins_[index];
      if (found->second.id == o->blob) {
        o->whole = p.origin;
        return {};
      }
    }
  }

  std::vector<uint32_t> taken;
  for (Parent& p : parents) {
    if (!p.origin) continue;
    bool same = false;
    for (uint32_t t : taken) same |= origins_[t].blob == origins_[*p.origin].blob;
    if (same) continue;
    taken.push_back(*p.origin);
  }
  if (taken.empty()) return {};
  if (auto r = load(*o, nullptr); !r) return r;
  for (uint32_t t : taken) {
    Origin& parent = origins_[t];
    if (auto r = load(parent, o); !r) return r;
    diff::text::LineSide a{parent.text, parent.ids, parent.starts}, b{o->text, o->ids, o->starts};
    o->parents.emplace_back(t, diff::text::unchanged_line_map(a, b, interner_->size(),
                                                              interner_->indents()));
  }
  return {};
}

std::expected<std::vector<LineSource>, ContentError> BlameWalker::blame(uint32_t from, uint32_t to,
                                                                        const std::function<bool()>& cancelled) {
  std::vector<LineSource> out(to > from ? to - from : 0);
  if (out.empty()) return out;
  for (Origin& o : origins_) {
    o.held.clear();
    o.queued = false;
  }
  // Newest commit first; among equal times, the one queued first.
  struct Queued {
    int64_t time;
    uint64_t order;
    uint32_t origin;
    bool operator<(const Queued& other) const {
      return time != other.time ? time < other.time : order > other.order;
    }
  };
  std::priority_queue<Queued> queue;
  uint64_t order = 0;
  auto enqueue = [&](uint32_t index) {
    Origin& o = origins_[index];
    if (o.queued) return;
    o.queued = true;
    queue.push({o.time, order++, index});
  };
  for (uint32_t l = from; l < to; ++l) origins_[0].held.push_back({l, l});
  enqueue(0);

  while (!queue.empty()) {
    if (cancelled && cancelled()) return std::unexpected(ContentError::Cancelled{});
    uint32_t index = queue.top().origin;
    queue.pop();
    origins_[index].queued = false;
    if (origins_[index].held.empty()) continue;
    if (!origins_[index].planned) {
      if (auto r = plan(index, cancelled); !r) return std::unexpected(std::move(r.error()));
    }
    Origin& o = origins_[index];
    std::vector<Line> held = std::move(o.held);
    o.held.clear();
    if (o.whole) {
      Origin& target = origins_[*o.whole];
      if (target.held.empty()) {
        target.held = std::move(held);
      } else {
        target.held.insert(target.held.end(), held.begin(), held.end());
      }
      // The same blob: the parent takes the text this one read instead of reading it again.
      if (o.loaded && !target.loaded && target.blob == o.blob) {
        target.bytes = std::move(o.bytes);
        target.text = o.text;
        target.ids = std::move(o.ids);
        target.starts = std::move(o.starts);
        target.loaded = true;
      }
      drop_text(o);
      enqueue(*o.whole);
      continue;
    }
    for (const auto& [parent, map] : o.parents) {
      std::vector<Line> kept;
      Origin& p = origins_[parent];
      bool gave = false;
      for (const Line& l : held) {
        int32_t to_line = l.line < map.size() ? map[l.line] : -1;
        if (to_line < 0) {
          kept.push_back(l);
        } else {
          p.held.push_back({l.final_line, static_cast<uint32_t>(to_line)});
          gave = true;
        }
      }
      if (gave) enqueue(parent);
      held = std::move(kept);
      if (held.empty()) break;
    }
    for (const Line& l : held) out[l.final_line - from] = {index, l.line};
    // Planned and walked: its blob is read again only if a later child compares with it. A
    // parent given no lines is read again only if another child gives it some: most are
    // merges' other sides, and their texts would stay for the whole walk.
    drop_text(o);
    for (const auto& [parent, map] : o.parents)
      if (Origin& p = origins_[parent]; !p.queued && p.held.empty()) drop_text(p);
  }
  return out;
}

}  // namespace zorv_git::history
