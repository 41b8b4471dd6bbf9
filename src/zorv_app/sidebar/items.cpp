#include "zorv_app/sidebar/items.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "zorv_app/fuzzy/score.h"
#include "zorv_app/repo/display_name.h"
#include "zorv_app/repo/short_id.h"
#include "zorv_base/utf8.h"

namespace zorv_app::sidebar {

namespace {

using zorv_git::refs_view::BranchEntry;
using zorv_git::refs_view::WorktreeEntry;
using Kind = SectionKey::Kind;

frame::SharedString shared(std::string text) { return frame::SharedString(std::move(text)); }

// A run of rows a later build can take over: what it was made from, and where its rows are.
struct Part {
  enum class Kind : uint8_t { Branches, Remote, Tags };
  Kind kind = Kind::Branches;
  std::string key;   // the folder's path, the lone branch's or the remote's name, the first tag's
  bool open = true;  // a filter was typed (every folder open) or no folder of it is folded
  std::vector<const BranchEntry*> branches;
  std::vector<uint8_t> present;  // of each branch: its upstream is listed
  std::vector<const zorv_git::refs_view::RemoteBranchEntry*> remote_branches;
  std::vector<const zorv_git::refs_view::TagEntry*> tags;
  size_t begin = 0, count = 0;

  // Same entries, matched and folded alike: the same rows.
  bool same_inputs(const Part& o) const {
    auto same = [](const auto& a, const auto& b) {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !(*a[i] == *b[i])) return false;
      return true;
    };
    return kind == o.kind && key == o.key && open == o.open && present == o.present && same(branches, o.branches) &&
           same(remote_branches, o.remote_branches) && same(tags, o.tags);
  }
  std::string id() const { return std::string(1, static_cast<char>('0' + static_cast<int>(kind))) + key; }
};

// The new rows as runs: rows taken over from the old list, or rows made now (kept in `made`).
struct Out {
  struct Segment {
    bool old = false;
    size_t from = 0;  // in the old rows, or in `made`
    size_t count = 0;
    size_t part = 0;  // old: the old part it takes over
  };
  std::vector<Segment> segments;
  std::vector<SidebarItem> made;
  size_t count = 0;
  bool last_gap = false;

  void push(SidebarItem row) {
    last_gap = std::holds_alternative<item::Gap>(row);
    if (segments.empty() || segments.back().old) segments.push_back({false, made.size(), 0, 0});
    ++segments.back().count;
    made.push_back(std::move(row));
    ++count;
  }
  void take(const Part& old, size_t part) {
    segments.push_back({true, old.begin, old.count, part});
    count += old.count;
    last_gap = false;
  }
  void pop_gap() {
    made.pop_back();
    --count;
    if (--segments.back().count == 0) segments.pop_back();
    last_gap = false;
  }
};

// What the last build of a SidebarRows left for the next.
struct Kept {
  std::shared_ptr<const RefsSnapshot> refs;
  std::string filter;
  std::set<std::string> collapsed;
  std::optional<frame::SharedString> notice;
  std::vector<Part> parts;
  std::unordered_map<std::string, size_t> by_id;
};

struct Build {
  Out out;
  std::string_view filter;  // trimmed
  bool active = false;       // a filter is typed
  std::optional<fuzzy::Pattern> query;
  const std::set<std::string>* collapsed = nullptr;
  const Kept* old = nullptr;          // parts that may be taken over
  std::vector<uint8_t> taken;         // of each old part: taken over already
  std::vector<Part>* made = nullptr;  // where this build's parts are noted

  bool filtering() const { return active; }
  bool passes(std::string_view text) const { return !filtering() || query->matches(text); }
  bool folded(const SectionKey& key) const { return collapsed != nullptr && collapsed->contains(key.fold_id()); }
  // Whether a folded id begins with `prefix`.
  bool any_folded(const std::string& prefix) const {
    if (collapsed == nullptr) return false;
    auto it = collapsed->lower_bound(prefix);
    return it != collapsed->end() && std::string_view(*it).starts_with(prefix);
  }
  // A section's header, when it is shown; true when its rows follow.
  bool header(Kind kind, const char* title, uint64_t count, bool shown_when_empty) {
    if (count == 0 && (filtering() || !shown_when_empty)) return false;
    const SectionKey key = SectionKey::of(kind);
    const bool open = filtering() || !folded(key);
    out.push(item::Header{key, frame::SharedString(std::string_view(title)), count, open});
    return open && count > 0;
  }
  void gap() {
    if (out.count > 0 && !out.last_gap) out.push(item::Gap{});
  }
  // The rows of `part`: the old ones when an old part had the same inputs, else `make`'s.
  template <class Make>
  void part(Part part, Make make) {
    part.begin = out.count;
    const Part* reused = nullptr;
    if (old != nullptr) {
      taken.resize(old->parts.size());
      auto found = old->by_id.find(part.id());
      if (found != old->by_id.end() && !taken[found->second] && old->parts[found->second].same_inputs(part)) {
        taken[found->second] = 1;
        reused = &old->parts[found->second];
        out.take(*reused, found->second);
      }
    }
    if (reused == nullptr) make();
    part.count = out.count - part.begin;
    if (made != nullptr) made->push_back(std::move(part));
  }
};

item::Entry entry(EntryTarget target, std::string label, std::optional<std::string> detail, IconName icon,
                  uint64_t depth = 0, bool current = false) {
  item::Entry e;
  e.target = std::move(target);
  e.title = shared(std::move(label));
  e.label = e.title;
  if (detail) e.detail = shared(std::move(*detail));
  e.depth = depth;
  e.current = current;
  e.icon = icon;
  return e;
}

// The run of names from `i` that share the segment after `prefix` (a folder when at least
// two do), or the name at `i` alone.
template <class Name>
std::pair<size_t, bool> next_group(const Name& name, size_t i, size_t to, size_t prefix) {
  const std::string_view first = name(i);
  const std::string_view rest = first.substr(std::min(prefix, first.size()));
  const size_t slash = rest.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view path = first.substr(0, prefix + slash);
    size_t count = 0;
    while (i + count < to) {
      const std::string_view n = name(i + count);
      if (n.size() <= path.size() + 1 || !n.starts_with(path) || n[path.size()] != '/') break;
      ++count;
    }
    if (count >= 2) return {count, true};
  }
  return {1, false};
}

void tree(Build& b, std::vector<TreeItem>& items, size_t from, size_t to, const std::optional<std::string>& remote,
          size_t prefix, size_t depth) {
  auto name = [&](size_t i) { return items[i].name; };
  for (size_t i = from; i < to;) {
    const auto [count, is_folder] = next_group(name, i, to, prefix);
    const std::string_view rest = items[i].name.substr(std::min(prefix, items[i].name.size()));
    if (is_folder) {
      const size_t slash = rest.find('/');
      const std::string_view path = items[i].name.substr(0, prefix + slash);
      SectionKey key = SectionKey::folder(std::string(path), remote);
      const bool open = b.filtering() || !b.folded(key);
      b.out.push(item::Folder{std::move(key), shared(std::string(rest.substr(0, slash))), depth, count, open});
      if (open) tree(b, items, i, i + count, remote, path.size() + 1, depth + 1);
      i += count;
      continue;
    }
    item::Entry e = std::move(items[i].entry);
    // Outside a folder the label is the whole name, which the title already holds.
    if (rest.size() != e.title.size()) e.label = frame::SharedString(rest);
    e.depth = depth;
    b.out.push(std::move(e));
    ++i;
  }
}

std::string head_text(const zorv_git::refs_view::HeadState& head) {
  using HK = zorv_git::refs_view::HeadState::Kind;
  if (head.kind == HK::Detached) return std::string(repo::short_id(head.id).view());
  return head.name;
}

}  // namespace

std::string SectionKey::fold_id() const {
  switch (kind) {
    case Kind::Branches: return "branches";
    case Kind::Remotes: return "remotes";
    case Kind::Remote: return "remote:" + name;
    case Kind::Tags: return "tags";
    case Kind::Stashes: return "stashes";
    case Kind::Worktrees: return "worktrees";
    case Kind::Submodules: return "submodules";
    case Kind::Folder: return remote ? "folder:" + *remote + ":" + name : "folder:" + name;
  }
  return {};
}

bool WorktreeTarget::operator==(const WorktreeTarget& other) const {
  return zorv_git::refs_view::same_path(path, other.path) && branch == other.branch && tip == other.tip;
}

bool RepoCard::operator==(const RepoCard& other) const {
  const bool same_path = path.has_value() == other.path.has_value() &&
                         (!path || zorv_git::refs_view::same_path(*path, *other.path));
  return same_path && accent == other.accent && title == other.title && detail == other.detail &&
         listed == other.listed;
}

bool selectable(const SidebarItem& row) {
  return std::holds_alternative<item::Header>(row) || std::holds_alternative<item::Folder>(row) ||
         std::holds_alternative<item::Entry>(row);
}

std::string_view trimmed_filter(std::string_view text) { return zorv_base::trim_white_space(text); }

std::optional<std::string> ahead_behind_text(const zorv_git::refs_view::AheadBehind& c) {
  if (c.ahead > 0 && c.behind > 0) return fmt::format("↑{} ↓{}", c.ahead, c.behind);
  if (c.ahead > 0) return fmt::format("↑{}", c.ahead);
  if (c.behind > 0) return fmt::format("↓{}", c.behind);
  return std::nullopt;
}

namespace {
bool upstream_present(const std::string& upstream, const RefsSnapshot& refs) {
  for (const auto& remote : refs.remotes) {
    if (upstream.size() <= remote.name.size() + 1 || !upstream.starts_with(remote.name) ||
        upstream[remote.name.size()] != '/')
      continue;
    const std::string_view branch = std::string_view(upstream).substr(remote.name.size() + 1);
    for (const auto& b : remote.branches)
      if (b.name == branch) return true;
  }
  for (const auto& b : refs.branches)
    if (b.name == upstream) return true;
  return false;
}
}  // namespace

namespace {
std::optional<std::string> tracking_text_of(const BranchEntry& branch, bool present) {
  if (!branch.upstream) return std::nullopt;
  if (!present) return std::string("gone");
  if (!branch.ahead_behind) return std::nullopt;
  return ahead_behind_text(*branch.ahead_behind);
}

// The short names an upstream can have, gathered once for a build with many branches.
struct UpstreamNames {
  std::unordered_set<std::string> names;
  explicit UpstreamNames(const RefsSnapshot& refs) {
    for (const auto& remote : refs.remotes)
      for (const auto& b : remote.branches) names.insert(remote.name + "/" + b.name);
    for (const auto& b : refs.branches) names.insert(b.name);
  }
};
}  // namespace

std::optional<std::string> tracking_text(const BranchEntry& branch, const RefsSnapshot& refs) {
  return tracking_text_of(branch, branch.upstream && upstream_present(*branch.upstream, refs));
}

std::string worktree_label(const WorktreeEntry& worktree) {
  std::string name = repo::display_name(worktree.path);
  using HK = zorv_git::refs_view::HeadState::Kind;
  if (worktree.head.kind == HK::Branch || worktree.head.kind == HK::Unborn || worktree.head.kind == HK::Detached)
    return name + " · " + head_text(worktree.head);
  return name;
}

std::optional<std::string> worktree_detail(const WorktreeEntry& worktree) {
  std::vector<std::string> pieces;
  if (worktree.locked) pieces.emplace_back("locked");
  if (worktree.dirty == zorv_git::refs_view::DirtyState::Changed) pieces.emplace_back("●");
  if (worktree.ahead_behind)
    if (auto counts = ahead_behind_text(*worktree.ahead_behind)) pieces.push_back(std::move(*counts));
  if (pieces.empty()) return std::nullopt;
  std::string out = pieces.front();
  for (size_t i = 1; i < pieces.size(); ++i) out += " " + pieces[i];
  return out;
}

WorktreeTarget worktree_target(const WorktreeEntry& worktree, const RefsSnapshot& refs) {
  WorktreeTarget target{worktree.path, std::nullopt, {}};
  if (!worktree.head.is_branch()) return target;
  for (const auto& b : refs.branches) {
    if (b.name != worktree.head.name) continue;
    target.branch = b.name;
    target.tip = b.tip;
    break;
  }
  return target;
}

void folder_tree(std::vector<SidebarItem>& rows, std::vector<TreeItem>& items, const std::optional<std::string>& remote,
                 size_t depth, bool filtering, const std::set<std::string>* collapsed) {
  Build b;
  b.active = filtering;
  b.collapsed = collapsed;
  tree(b, items, 0, items.size(), remote, 0, depth);
  for (auto& row : b.out.made) rows.push_back(std::move(row));
}

namespace {

// Tags and the branches between folders go in runs that end where a name's hash says so, so
// that a name added or removed changes only its own run.
bool ends_run(std::string_view name) { return std::hash<std::string_view>{}(name) % 32 == 0; }

// The rows of the branches [from, to) whose names share their first `prefix` bytes, as a tree
// at `depth`. Folder rows are made each time; the entries between them go in runs that end
// where a name's hash says so (or at a folder), so that a branch that moves in a folder of
// thousands makes its own run again and the others are taken over.
void branch_rows(Build& b, const std::vector<const BranchEntry*>& branches, const std::vector<uint8_t>& present,
                 size_t from, size_t to, size_t prefix, size_t depth) {
  auto name = [&](size_t i) { return std::string_view(branches[i]->name); };
  for (size_t i = from; i < to;) {
    const auto [count, is_folder] = next_group(name, i, to, prefix);
    if (is_folder) {
      const std::string_view rest = name(i).substr(prefix);
      const size_t slash = rest.find('/');
      const std::string_view path = name(i).substr(0, prefix + slash);
      SectionKey key = SectionKey::folder(std::string(path), std::nullopt);
      const bool open = b.filtering() || !b.folded(key);
      b.out.push(item::Folder{std::move(key), shared(std::string(rest.substr(0, slash))), depth, count, open});
      if (open) branch_rows(b, branches, present, i, i + count, path.size() + 1, depth + 1);
      i += count;
      continue;
    }
    size_t end = i + 1;  // the run ends after the name that ends it, or before a folder
    while (end < to && !ends_run(name(end - 1)) && !next_group(name, end, to, prefix).second) ++end;
    Part part;
    part.kind = Part::Kind::Branches;
    // Where the run lies in the tree is part of what its rows are made from.
    part.key = fmt::format("{}:{}:{}", prefix, depth, name(i));
    part.branches.assign(branches.begin() + static_cast<long>(i), branches.begin() + static_cast<long>(end));
    part.present.assign(present.begin() + static_cast<long>(i), present.begin() + static_cast<long>(end));
    b.part(std::move(part), [&] {
      for (size_t k = i; k < end; ++k) {
        const BranchEntry& branch = *branches[k];
        item::Entry e = entry(RefTarget{RefKind::LocalBranch, branch.name, branch.tip}, branch.name,
                              tracking_text_of(branch, present[k]), IconName::Branch, depth, branch.is_head);
        // Outside a folder the label is the whole name, which the title already holds.
        if (prefix > 0) e.label = frame::SharedString(name(k).substr(prefix));
        b.out.push(std::move(e));
      }
    });
    i = end;
  }
}

void build(Build& b, const SidebarInputs& in) {
  b.filter = trimmed_filter(in.filter);
  b.active = !b.filter.empty();
  if (b.active) b.query.emplace(b.filter);
  b.collapsed = in.collapsed;
  if (const RefsSnapshot* refs = in.refs) {
    // Branches, in runs of one folder or one lone branch.
    std::vector<const BranchEntry*> branches;
    std::vector<uint8_t> present;
    std::optional<UpstreamNames> upstreams;
    for (const auto& branch : refs->branches) {
      if (!b.passes(branch.name)) continue;
      if (branch.upstream && !upstreams) upstreams.emplace(*refs);
      branches.push_back(&branch);
      present.push_back(branch.upstream && upstreams->names.contains(*branch.upstream));
    }
    if (b.header(Kind::Branches, "Branches", branches.size(), true))
      branch_rows(b, branches, present, 0, branches.size(), 0, 0);
    b.gap();

    // Remotes, each a folder of its branches.
    struct Listed {
      const zorv_git::refs_view::RemoteEntry* remote;
      std::vector<const zorv_git::refs_view::RemoteBranchEntry*> branches;
    };
    std::vector<Listed> remotes;
    std::string full;
    for (const auto& remote : refs->remotes) {
      Listed listed{&remote, {}};
      for (const auto& branch : remote.branches) {
        full.assign(remote.name).append("/").append(branch.name);
        if (b.passes(full)) listed.branches.push_back(&branch);
      }
      if (b.filtering() && listed.branches.empty()) continue;
      remotes.push_back(std::move(listed));
    }
    if (b.header(Kind::Remotes, "Remotes", remotes.size(), true)) {
      for (auto& listed : remotes) {
        const std::string& name = listed.remote->name;
        Part part;
        part.kind = Part::Kind::Remote;
        part.key = name;
        part.open = b.filtering() || (!b.folded(SectionKey::remote_of(name)) && !b.any_folded("folder:" + name + ":"));
        part.remote_branches = listed.branches;
        b.part(std::move(part), [&] {
          SectionKey key = SectionKey::remote_of(name);
          const bool open = b.filtering() || !b.folded(key);
          b.out.push(item::Folder{std::move(key), shared(name), 0, listed.branches.size(), open});
          if (!open) return;
          std::vector<TreeItem> items;
          items.reserve(listed.branches.size());
          for (const auto* branch : listed.branches) {
            std::string shown = name + "/" + branch->name;
            items.push_back({branch->name, entry(RefTarget{RefKind::RemoteBranch, shown, branch->tip}, shown,
                                                 std::nullopt, IconName::Branch, 1)});
          }
          tree(b, items, 0, items.size(), name, 0, 1);
        });
      }
    }
    b.gap();

    // Tags, in runs.
    std::vector<const zorv_git::refs_view::TagEntry*> tags;
    for (const auto& tag : refs->tags)
      if (b.passes(tag.name)) tags.push_back(&tag);
    if (b.header(Kind::Tags, "Tags", tags.size(), true)) {
      for (size_t i = 0; i < tags.size();) {
        size_t end = i + 1;  // the run ends after the tag that ends it
        while (end < tags.size() && !ends_run(tags[end - 1]->name)) ++end;
        Part part;
        part.kind = Part::Kind::Tags;
        part.key = tags[i]->name;
        part.tags.assign(tags.begin() + static_cast<long>(i), tags.begin() + static_cast<long>(end));
        b.part(std::move(part), [&] {
          for (size_t k = i; k < end; ++k)
            b.out.push(entry(RefTarget{RefKind::Tag, tags[k]->name, tags[k]->target}, tags[k]->name, std::nullopt,
                             IconName::Tag));
        });
        i = end;
      }
    }
    b.gap();

    // The small flat sections, made anew each time.
    auto flat = [&](Kind kind, const char* title, std::vector<item::Entry> entries, bool shown_when_empty) {
      if (b.header(kind, title, entries.size(), shown_when_empty))
        for (auto& e : entries) b.out.push(std::move(e));
      b.gap();
    };
    std::vector<item::Entry> stashes;
    for (const auto& stash : refs->stashes)
      if (b.passes(stash.message))
        stashes.push_back(entry(StashTarget{stash.id, stash.base}, stash.message, std::nullopt, IconName::Stash));
    flat(Kind::Stashes, "Stashes", std::move(stashes), true);

    std::vector<item::Entry> worktrees;
    for (const auto& worktree : refs->worktrees) {
      std::string label = worktree_label(worktree);
      if (b.passes(label))
        worktrees.push_back(entry(worktree_target(worktree, *refs), std::move(label), worktree_detail(worktree),
                                  IconName::Folder));
    }
    flat(Kind::Worktrees, "Worktrees", std::move(worktrees), true);

    std::vector<item::Entry> submodules;
    for (const auto& submodule : refs->submodules) {
      std::string label = zorv_base::lossy_utf8(submodule.path.native());
      if (b.passes(label)) submodules.push_back(entry(std::monostate{}, std::move(label), std::nullopt, IconName::Folder));
    }
    flat(Kind::Submodules, "Submodules", std::move(submodules), false);

    if (b.out.last_gap) b.out.pop_gap();
    if (b.out.count == 0 && b.filtering())
      b.out.push(item::Hint{shared(fmt::format("Nothing matches “{}”", b.filter))});
  }
  if (in.notice) b.out.push(item::Notice{*in.notice});
}

}  // namespace

std::vector<SidebarItem> sections(const SidebarInputs& in) {
  Build b;
  build(b, in);
  return std::move(b.out.made);
}

struct SidebarRows::Memo : Kept {};

SidebarRows::SidebarRows() = default;
SidebarRows::~SidebarRows() = default;
SidebarRows::SidebarRows(SidebarRows&&) noexcept = default;
SidebarRows& SidebarRows::operator=(SidebarRows&&) noexcept = default;

Splice SidebarRows::update(const SidebarInputs& in, std::shared_ptr<const RefsSnapshot> refs) {
  const std::set<std::string> no_folds;
  const std::set<std::string>& collapsed = in.collapsed ? *in.collapsed : no_folds;
  // Nothing the rows are made from changed.
  if (memo_ && memo_->refs.get() == in.refs && memo_->filter == in.filter && memo_->collapsed == collapsed &&
      memo_->notice == in.notice)
    return {rows_.size(), rows_.size(), 0};

  Build b;
  std::vector<Part> parts;
  b.made = &parts;
  // Folds change which folders are open everywhere: nothing is taken over across them.
  if (memo_ && memo_->collapsed == collapsed) b.old = memo_.get();
  build(b, in);

  const std::vector<Out::Segment>& segments = b.out.segments;
  std::vector<SidebarItem>& made = b.out.made;
  const size_t old_size = rows_.size();
  const size_t new_size = b.out.count;
  auto row = [&](const Out::Segment& seg, size_t k) -> const SidebarItem& {
    return seg.old ? rows_[seg.from + k] : made[seg.from + k];
  };

  // The rows equal from the front: a run taken over in its old place is equal as a whole.
  size_t prefix = 0;
  for (const Out::Segment& seg : segments) {
    if (seg.old && seg.from == prefix) {
      prefix += seg.count;
      continue;
    }
    size_t k = 0;
    while (k < seg.count && prefix < old_size && rows_[prefix] == row(seg, k)) ++k, ++prefix;
    if (k < seg.count) break;
  }
  // And from the back, never into the rows counted from the front.
  const size_t limit = std::min(old_size, new_size) - prefix;
  size_t suffix = 0;
  for (auto seg = segments.rbegin(); seg != segments.rend() && suffix < limit; ++seg) {
    if (seg->old && old_size - (seg->from + seg->count) == suffix) {
      suffix = std::min(suffix + seg->count, limit);
      continue;
    }
    size_t k = seg->count;
    while (k > 0 && suffix < limit && rows_[old_size - 1 - suffix] == row(*seg, k - 1)) --k, ++suffix;
    if (k > 0) break;
  }

  // The new rows between them, placed in one of three ways:
  // - only rows made now fall there: they are one run of `made` and move straight into place;
  // - the range is most of the list: every row moves once into a new list (each old run is
  //   taken over at most once, so each old row moves at most once);
  // - else they are gathered first, moved out of the old rows where a run is taken over, then
  //   moved into place.
  const size_t middle_size = new_size - prefix - suffix;
  bool only_made = true;
  std::optional<size_t> made_from;
  for (size_t seg = 0, at = 0; seg < segments.size() && only_made; at += segments[seg++].count) {
    if (at + segments[seg].count <= prefix || at >= new_size - suffix) continue;
    only_made = !segments[seg].old;
    if (only_made && !made_from) made_from = segments[seg].from + (std::max(at, prefix) - at);
  }
  if (!only_made && new_size < 2 * middle_size + suffix) {
    std::vector<SidebarItem> next;
    next.reserve(new_size);
    for (const Out::Segment& seg : segments) {
      auto from = (seg.old ? rows_.begin() : made.begin()) + static_cast<long>(seg.from);
      next.insert(next.end(), std::make_move_iterator(from),
                  std::make_move_iterator(from + static_cast<long>(seg.count)));
    }
    rows_ = std::move(next);
  } else {
    std::vector<SidebarItem> middle;
    if (!only_made) {
      middle.reserve(middle_size);
      std::vector<uint8_t> moved(memo_ ? memo_->parts.size() : 0, 0);
      size_t at = 0;
      for (const Out::Segment& seg : segments) {
        const size_t begin = std::max(at, prefix), end = std::min(at + seg.count, new_size - suffix);
        // Old rows can move when they lie inside the replaced range and no other run took them.
        const bool movable =
            seg.old && !moved[seg.part] && seg.from >= prefix && seg.from + seg.count <= old_size - suffix;
        if (seg.old && movable) moved[seg.part] = 1;
        for (size_t i = begin; i < end; ++i) {
          const size_t k = seg.from + (i - at);
          if (!seg.old)
            middle.push_back(std::move(made[k]));
          else if (movable)
            middle.push_back(std::move(rows_[k]));
          else
            middle.push_back(rows_[k]);
        }
        at += seg.count;
      }
    }
    auto source = only_made ? made.begin() + static_cast<long>(made_from.value_or(0)) : middle.begin();
    const auto first = rows_.begin() + static_cast<long>(prefix);
    if (middle_size == old_size - prefix - suffix) {
      std::move(source, source + static_cast<long>(middle_size), first);
    } else {
      rows_.erase(first, rows_.end() - static_cast<long>(suffix));
      rows_.insert(rows_.begin() + static_cast<long>(prefix), std::make_move_iterator(source),
                   std::make_move_iterator(source + static_cast<long>(middle_size)));
    }
  }

  // Runs point into the snapshot: they are kept only while `refs` keeps it.
  if (in.refs != nullptr && refs.get() != in.refs) {
    memo_.reset();
    return {prefix, old_size - suffix, new_size - prefix - suffix};
  }
  auto next = std::make_unique<Memo>();
  next->refs = std::move(refs);
  next->filter = std::string(in.filter);
  next->collapsed = collapsed;
  next->notice = in.notice;
  next->parts = std::move(parts);
  for (size_t i = 0; i < next->parts.size(); ++i) next->by_id.emplace(next->parts[i].id(), i);
  memo_ = std::move(next);
  return {prefix, old_size - suffix, new_size - prefix - suffix};
}

RepoCard repo_card(const CardInputs& in) {
  RepoCard card;
  if (!in.path) return card;
  card.path = in.path;
  card.title = repo::display_name(*in.path);
  card.listed = in.listed;
  if (in.listed && in.profile_accent && *in.profile_accent != kNoAccent) card.accent = in.profile_accent;
  std::optional<std::string> head;
  using HK = zorv_git::refs_view::HeadState::Kind;
  if (in.refs != nullptr && in.refs->head.kind != HK::Unreadable) {
    head = head_text(in.refs->head);
    for (const auto& branch : in.refs->branches) {
      if (!branch.is_head) continue;
      if (branch.upstream && branch.ahead_behind && upstream_present(*branch.upstream, *in.refs))
        if (auto counts = ahead_behind_text(*branch.ahead_behind)) *head += " · " + *counts;
      break;
    }
  } else if (in.history_head) {
    head = in.history_head;
  } else if (in.recorded_head) {
    head = in.recorded_head;
  }
  std::optional<std::string> owner;
  if (in.owner_elsewhere) owner = "owned by " + *in.owner_elsewhere;
  if (head && owner)
    card.detail = *head + " · " + *owner;
  else if (head)
    card.detail = head;
  else
    card.detail = owner;
  return card;
}

Splice splice_range(const std::vector<SidebarItem>& old_rows, const std::vector<SidebarItem>& new_rows) {
  size_t prefix = 0;
  while (prefix < old_rows.size() && prefix < new_rows.size() && old_rows[prefix] == new_rows[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < old_rows.size() - prefix && suffix < new_rows.size() - prefix &&
         old_rows[old_rows.size() - 1 - suffix] == new_rows[new_rows.size() - 1 - suffix])
    ++suffix;
  return {prefix, old_rows.size() - suffix, new_rows.size() - prefix - suffix};
}

std::optional<size_t> reseat_selection(const std::vector<SidebarItem>& rows, std::optional<size_t> selected) {
  if (!selected || rows.empty()) return std::nullopt;
  const size_t start = std::min(*selected, rows.size() - 1);
  for (size_t i = start; i < rows.size(); ++i)
    if (selectable(rows[i])) return i;
  for (size_t i = start; i-- > 0;)
    if (selectable(rows[i])) return i;
  return std::nullopt;
}

}  // namespace zorv_app::sidebar
