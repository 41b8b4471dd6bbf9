#include "zorv_git/history/rename_source.h"

#include <algorithm>
#include <cstring>

#include "zorv_git/diff/git_oid.h"

namespace zorv_git::history {

namespace {

using diff::git_id;

// Span hashes are taken modulo this prime, as git takes them.
constexpr uint32_t kSpanHashBase = 107927;
// The longest span: a span ends at a line feed or at this many bytes.
constexpr uint32_t kLongestSpan = 64;
// Where a zero byte makes a blob binary, for which carriage returns count.
constexpr size_t kBinaryProbe = 8000;
// Of the deleted files with the followed blob, how many are weighed for their name.
constexpr int kIdenticalWeighed = 100;
constexpr size_t kKeptCounts = 8192;
// How many deleted files the likeness search compares between two looks at its cancellation.
constexpr size_t kCancelEvery = 256;

bool regular_file(uint32_t mode) { return (mode & 0170000) == 0100000; }

std::string_view base_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the two paths end in the same name.
bool same_base_name(std::string_view a, std::string_view b) {
  size_t i = a.size(), j = b.size();
  while (i && j) {
    const char x = a[--i], y = b[--j];
    if (x != y) return false;
    if (x == '/') return true;
  }
  return (!i || a[i - 1] == '/') && (!j || b[j - 1] == '/');
}

// A tree's entries in its order; false when damaged.
bool parse_tree_items(std::string_view tree, std::vector<RawTreeItem>& out) {
  out.clear();
  return for_each_tree_item(tree, [&](const RawTreeItem& item) {
    out.push_back(item);
    return true;
  });
}

// The order of entries in a tree: by name, a folder's name as if it ended in '/'.
int tree_item_order(const RawTreeItem& a, const RawTreeItem& b) {
  const size_t n = std::min(a.name.size(), b.name.size());
  if (int c = std::memcmp(a.name.data(), b.name.data(), n); c != 0) return c;
  auto next = [n](const RawTreeItem& e) -> unsigned {
    return n < e.name.size() ? static_cast<unsigned char>(e.name[n]) : (e.folder() ? '/' : 0);
  };
  const unsigned x = next(a), y = next(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

SpanCounts span_counts(std::string_view bytes) {
  SpanCounts out;
  out.size = bytes.size();
  const bool text = std::memchr(bytes.data(), 0, std::min(bytes.size(), kBinaryProbe)) == nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  spans.reserve(bytes.size() / 24 + 1);
  uint32_t accum1 = 0, accum2 = 0, n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  for (size_t i = 0; i < size; ++i) {
    const uint32_t c = p[i];
    // A carriage return before a line feed is not counted in text.
    if (text && c == '\r' && i + 1 < size && p[i + 1] == '\n') continue;
    const uint32_t old1 = accum1;
    accum1 = (accum1 << 7) ^ (accum2 >> 25);
    accum2 = (accum2 << 7) ^ (old1 >> 25);
    accum1 += c;
    if (++n < kLongestSpan && c != '\n') continue;
    spans.emplace_back((accum1 + accum2 * 0x61) % kSpanHashBase, n);
    n = accum1 = accum2 = 0;
  }
  if (n > 0) spans.emplace_back((accum1 + accum2 * 0x61) % kSpanHashBase, n);
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& s : spans) {
    if (!out.spans.empty() && out.spans.back().first == s.first) {
      out.spans.back().second += s.second;
    } else {
      out.spans.push_back(s);
    }
  }
  return out;
}

uint64_t copied_bytes(const SpanCounts& source, const SpanCounts& target) {
  uint64_t copied = 0;
  auto d = target.spans.begin();
  for (const auto& [hash, count] : source.spans) {
    while (d != target.spans.end() && d->first < hash) ++d;
    if (d == target.spans.end()) break;
    if (d->first == hash) copied += std::min(count, d->second);
  }
  return copied;
}

RenameSearch::RenameSearch(git_repository* repo, TreeReader& trees, PackedObjects* packs)
    : repo_(repo), trees_(trees), packs_(packs) {}

RenameSearch::~RenameSearch() = default;

bool RenameSearch::collect(const Oid& parent_tree, const std::optional<Oid>& tree, std::string& prefix) {
  std::shared_ptr<const std::string> old_bytes = trees_.read(parent_tree);
  if (!old_bytes) return false;
  std::vector<RawTreeItem> before, after;
  if (!parse_tree_items(*old_bytes, before)) return false;
  std::shared_ptr<const std::string> new_bytes;
  if (tree) {
    new_bytes = trees_.read(*tree);
    if (!new_bytes || !parse_tree_items(*new_bytes, after)) return false;
  }
  // Both in tree order: what only the parent has is deleted; folders on both sides whose ids
  // differ are compared inside.
  size_t j = 0;
  for (const RawTreeItem& item : before) {
    int order = 1;
    while (j < after.size() && (order = tree_item_order(item, after[j])) > 0) ++j;
    if (j < after.size() && order == 0) {
      const RawTreeItem& other = after[j++];
      if (!item.folder() || item.id == other.id) continue;
      const size_t length = prefix.size();
      prefix.append(item.name).push_back('/');
      const bool read = collect(item.id, other.id, prefix);
      prefix.resize(length);
      if (!read) return false;
      continue;
    }
    if (item.folder()) {
      const size_t length = prefix.size();
      prefix.append(item.name).push_back('/');
      const bool read = collect(item.id, std::nullopt, prefix);
      prefix.resize(length);
      if (!read) return false;
    } else {
      deleted_.push_back({prefix + std::string(item.name), TreeEntry{item.id, item.mode}});
    }
  }
  return true;
}

std::shared_ptr<const std::string> RenameSearch::blob_bytes(const Oid& blob) {
  if (packs_) {
    if (auto bytes = packs_->read(blob, PackedObjects::Type::Blob)) return bytes;
    if (packs_->went_round()) return nullptr;
  }
  git_oid oid = git_id(blob);
  git_blob* raw = nullptr;
  if (git_blob_lookup(&raw, repo_, &oid) != 0) {
    git_error_clear();
    return nullptr;
  }
  git2::Blob owned(raw);
  return std::make_shared<const std::string>(static_cast<const char*>(git_blob_rawcontent(raw)),
                                             static_cast<size_t>(git_blob_rawsize(raw)));
}

const SpanCounts* RenameSearch::counts_of(const Oid& blob) {
  if (auto it = counts_.find(blob); it != counts_.end()) return it->second.get();
  std::shared_ptr<const std::string> bytes = blob_bytes(blob);
  if (!bytes) return nullptr;
  if (counts_.size() >= kKeptCounts) counts_.clear();
  auto& slot = counts_[blob];
  slot = std::make_unique<SpanCounts>(span_counts(*bytes));
  return slot.get();
}

std::optional<uint64_t> RenameSearch::size_of(const Oid& blob) {
  if (auto it = counts_.find(blob); it != counts_.end()) return it->second->size;
  if (auto it = sizes_.find(blob); it != sizes_.end()) return it->second;
  if (!odb_opened_) {
    odb_opened_ = true;
    git_odb* raw = nullptr;
    if (git_repository_odb(&raw, repo_) == 0) odb_.reset(raw);
  }
  if (!odb_) return std::nullopt;
  if (packs_ && !packs_->header(blob) && packs_->went_round()) return std::nullopt;
  git_oid oid = git_id(blob);
  size_t size = 0;
  git_object_t type = GIT_OBJECT_INVALID;
  if (git_odb_read_header(&size, &type, odb_.get(), &oid) != 0 || type != GIT_OBJECT_BLOB) {
    git_error_clear();
    return std::nullopt;
  }
  if (sizes_.size() >= kKeptCounts) sizes_.clear();
  sizes_[blob] = size;
  return size;
}

uint32_t RenameSearch::score(const TreeEntry& source, const TreeEntry& target, uint32_t minimum) {
  // Links and submodules are followed only with the very same id.
  if (!regular_file(source.mode) || !regular_file(target.mode)) return 0;
  const std::optional<uint64_t> a = size_of(source.id), b = size_of(target.id);
  if (!a || !b) return 0;
  const uint64_t larger = std::max(*a, *b), smaller = std::min(*a, *b);
  // Too far apart in size to be alike enough.
  if (larger * (kFullScore - minimum) < (larger - smaller) * kFullScore) return 0;
  const SpanCounts* s = counts_of(source.id);
  if (!s) return 0;
  const SpanCounts* t = counts_of(target.id);
  if (!t || t->size == 0) return 0;
  return static_cast<uint32_t>(copied_bytes(*s, *t) * kFullScore / std::max(s->size, t->size));
}

std::optional<RenameSource> RenameSearch::source_of(const Oid& parent_tree, const Oid& tree, std::string_view path,
                                                    const std::function<bool()>& cancelled) {
  const std::optional<TreeEntry> target = entry_at_path(trees_, tree, path);
  if (!target || target->is_tree()) return std::nullopt;
  // A file there in the parent too was changed, not renamed, whatever its kind.
  if (auto there = entry_at_path(trees_, parent_tree, path); there && !there->is_tree()) return std::nullopt;
  deleted_.clear();
  std::string prefix;
  if (!collect(parent_tree, tree, prefix) || deleted_.empty()) return std::nullopt;
  auto found = [](const Deleted& d) { return RenameSource{d.path, d.entry}; };

  // The very same blob: of the first ones in tree order, one of the same name, else the first.
  {
    const Deleted* best = nullptr;
    int best_weight = 0;
    int weighed = 0;
    for (const Deleted& d : deleted_) {
      if (d.entry.id != target->id) continue;
      if ((!regular_file(d.entry.mode) || !regular_file(target->mode)) && d.entry.mode != target->mode) continue;
      const int weight = 1 + (same_base_name(d.path, path) ? 1 : 0);
      if (weight > best_weight) {
        best = &d;
        best_weight = weight;
        if (weight == 2) break;
      }
      if (++weighed == kIdenticalWeighed) break;
    }
    if (best) return found(*best);
  }

  // The only deleted file of the same name, when alike enough.
  {
    const std::string_view name = base_name(path);
    const Deleted* named = nullptr;
    size_t count = 0;
    for (const Deleted& d : deleted_)
      if (base_name(d.path) == name) {
        named = &d;
        ++count;
      }
    if (count == 1 && score(named->entry, *target, kSameNameScore) >= kSameNameScore) return found(*named);
  }

  if (deleted_.size() > kRenameLimit * kRenameLimit) return std::nullopt;
  // The four most alike, replacing the first of the least alike as git keeps them; then the
  // most alike, a same name before another, and among equals the one kept in the lower place.
  struct Kept {
    bool used = false;
    uint32_t score = 0;
    int same_name = 0;
    size_t source = 0;
  };
  auto order = [](const Kept& a, const Kept& b) -> int {
    if (!a.used) return b.used ? 1 : 0;
    if (!b.used) return -1;
    if (a.score == b.score) return b.same_name - a.same_name;
    return b.score > a.score ? 1 : -1;
  };
  Kept kept[4];
  for (size_t j = 0; j < deleted_.size(); ++j) {
    if (j % kCancelEvery == kCancelEvery - 1 && cancelled && cancelled()) return std::nullopt;
    const Deleted& d = deleted_[j];
    const Kept candidate{true, score(d.entry, *target, kRenameScore), same_base_name(d.path, path) ? 1 : 0, j};
    size_t worst = 0;
    for (size_t i = 1; i < 4; ++i)
      if (order(kept[i], kept[worst]) > 0) worst = i;
    if (order(kept[worst], candidate) > 0) kept[worst] = candidate;
  }
  std::stable_sort(std::begin(kept), std::end(kept), [&](const Kept& a, const Kept& b) { return order(a, b) < 0; });
  if (kept[0].used && kept[0].score >= kRenameScore) return found(deleted_[kept[0].source]);
  return std::nullopt;
}

}  // namespace zorv_git::history
