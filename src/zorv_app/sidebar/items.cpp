/*
 * Turns a refs snapshot, a filter and a set of folds into the flat list of sidebar rows, and works
 * out which part of that list changed. One path builds whole rows through Build. The other fills
 * RowSlot records through RowSlotBuild and makes branch, remote branch and tag rows when asked.
 * Both share next_group for folders and small_sections for the last three sections, and they must
 * emit the same rows in the same order. An update builds a new State beside the old one, compares
 * the two from both ends, and only then swaps them. The repository card and the reseating of the
 * selection stand apart from the builds.
 */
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

// The rows of a full build.
struct Out {
  // `count` moves in step with the size of `made`, and `last_gap` tells whether the newest row is
  // a gap, so add and remove rows through the methods only.
  std::vector<SidebarItem> made;
  size_t count = 0;
  bool last_gap = false;

  void push(SidebarItem row) {
    last_gap = std::holds_alternative<item::Gap>(row);
    made.push_back(std::move(row));
    ++count;
  }
  // Call it only while `last_gap` is true. Clearing the flag is right because gap() never puts two
  // gaps in a row, so the row now last is not a gap.
  void pop_gap() {
    made.pop_back();
    --count;
    last_gap = false;
  }
};

// The state of one full build. While a filter is active, folds are ignored so that matches inside
// folded sections still show; the fold set itself is not touched.
struct Build {
  Out out;
  std::string_view filter;  // trimmed
  bool active = false;       // a filter is typed
  // Holds a pattern only while `active` is true, which is why passes() tests the filter before it
  // dereferences this.
  std::optional<fuzzy::Pattern> query;
  const std::set<std::string>* collapsed = nullptr;
  bool filtering() const { return active; }
  bool passes(std::string_view text) const { return !filtering() || query->matches(text); }
  bool folded(const SectionKey& key) const { return collapsed != nullptr && collapsed->contains(key.fold_id()); }
  // A section's header, when it is shown; true when its rows follow.
  bool header(Kind kind, const char* title, uint64_t count, bool shown_when_empty) {
    // A filter hides a section without matches, even one that is otherwise shown when empty. That
    // is what lets the build end with no rows at all and show the hint.
    if (count == 0 && (filtering() || !shown_when_empty)) return false;
    const SectionKey key = SectionKey::of(kind);
    const bool open = filtering() || !folded(key);
    out.push(item::Header{key, frame::SharedString(std::string_view(title)), count, open});
    // An open section with a count of 0 still gets its header but returns false, so the caller
    // adds nothing below it.
    return open && count > 0;
  }
  // Asking for a gap after a hidden section is harmless: nothing is added at the top of the list
  // or after another gap. Callers can therefore ask after each section without checking whether it
  // was shown.
  void gap() {
    if (out.count > 0 && !out.last_gap) out.push(item::Gap{});
  }
};

// Label and title start out as the same text; the callers shorten the label afterwards for rows
// inside folders and under remotes.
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
  // With "feature/a", "feature/b", "fix" and prefix 0, the slash is at 7, the path is "feature"
  // and two names match, so the result is {2, true}. Called again inside that folder with prefix
  // 8, "a" has no slash and gives {1, false}.
  const std::string_view first = name(i);
  const std::string_view rest = first.substr(std::min(prefix, first.size()));
  const size_t slash = rest.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view path = first.substr(0, prefix + slash);
    size_t count = 0;
    while (i + count < to) {
      const std::string_view n = name(i + count);
      // The size test comes first because it keeps the index in range, and it also demands at
      // least one byte after the slash. Only neighbouring names are counted, so a list that is out
      // of order can give the same folder twice.
      if (n.size() <= path.size() + 1 || !n.starts_with(path) || n[path.size()] != '/') break;
      ++count;
    }
    // A folder for a single name would only add a level, so a lone "feature/a" stays one row with
    // its full name.
    if (count >= 2) return {count, true};
  }
  // Never 0, even when the first name itself fails the test above (a name ending in its slash).
  // The callers advance by this count and would loop forever otherwise.
  return {1, false};
}

// One entry of a full build and the slash-separated name it is folded by.
struct TreeItem {
  // Views the name inside the snapshot, not inside `entry`, so it stays valid after tree() has
  // moved the entry out. The snapshot must outlive the build.
  std::string_view name;
  item::Entry entry;
};

// Emits items [from, to) depth first. `prefix` is the number of leading bytes the enclosing
// folders already show, trailing slash included. The entries are moved out, so a range can be
// walked once.
void tree(Build& b, std::vector<TreeItem>& items, size_t from, size_t to, const std::optional<std::string>& remote,
          size_t prefix, size_t depth) {
  auto name = [&](size_t i) { return items[i].name; };
  for (size_t i = from; i < to;) {
    const auto [count, is_folder] = next_group(name, i, to, prefix);
    const std::string_view rest = items[i].name.substr(std::min(prefix, items[i].name.size()));
    if (is_folder) {
      const size_t slash = rest.find('/');
      // The path runs from the start of the name, not from the prefix, so that folders with the
      // same last segment in different places keep separate fold keys.
      const std::string_view path = items[i].name.substr(0, prefix + slash);
      SectionKey key = SectionKey::folder(std::string(path), remote);
      const bool open = b.filtering() || !b.folded(key);
      b.out.push(item::Folder{std::move(key), shared(std::string(rest.substr(0, slash))), depth, count, open});
      // The added 1 steps over the slash: inside "feature" (7 bytes) the prefix is 8, and
      // "feature/a" is labelled "a". A folded folder still reports its count but adds no rows.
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

// A detached head has no branch to show, so its shortened commit id stands in; the other kinds use
// the name as it is.
std::string head_text(const zorv_git::refs_view::HeadState& head) {
  using HK = zorv_git::refs_view::HeadState::Kind;
  if (head.kind == HK::Detached) return std::string(repo::short_id(head.id).view());
  return head.name;
}

}  // namespace

// These strings are the keys looked up in the collapsed set, so changing one makes folds stored
// under the old text stop matching. The remote is part of a folder's key, which lets "topic" under
// origin fold apart from a local "topic".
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

// Written out instead of defaulted because paths are compared with same_path, not with the path
// type's own operator.
bool WorktreeTarget::operator==(const WorktreeTarget& other) const {
  return zorv_git::refs_view::same_path(path, other.path) && branch == other.branch && tip == other.tip;
}

bool RepoCard::operator==(const RepoCard& other) const {
  // Both sides must agree on having a path before either is dereferenced; two cards without one
  // count as equal here.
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
// Scans the lists directly, which suits a single lookup. The builds, which ask for many branches,
// use UpstreamNames or SidebarUpstreams and must give the same answer.
bool upstream_present(const std::string& upstream, const RefsSnapshot& refs) {
  for (const auto& remote : refs.remotes) {
    // The size test keeps the index below in range and requires a branch name after the slash. For
    // "origin/main" and the remote "origin", byte 6 is the slash and "main" is looked up. A miss
    // goes on to the next remote, since a remote's name may itself contain a slash.
    if (upstream.size() <= remote.name.size() + 1 || !upstream.starts_with(remote.name) ||
        upstream[remote.name.size()] != '/')
      continue;
    const std::string_view branch = std::string_view(upstream).substr(remote.name.size() + 1);
    for (const auto& b : remote.branches)
      if (b.name == branch) return true;
  }
  // An upstream can also be a local branch, which is listed under its plain name with no remote in
  // front.
  for (const auto& b : refs.branches)
    if (b.name == upstream) return true;
  return false;
}
}  // namespace

namespace {
std::optional<std::string> tracking_text_of(const BranchEntry& branch, bool present) {
  if (!branch.upstream) return std::nullopt;
  // Tested before the counts, so a branch whose upstream has vanished says "gone" even if it still
  // carries ahead and behind numbers.
  if (!present) return std::string("gone");
  if (!branch.ahead_behind) return std::nullopt;
  return ahead_behind_text(*branch.ahead_behind);
}

// The short names an upstream can have, gathered once for a build with many branches.
struct UpstreamNames {
  // Remote branches are stored joined as "origin/main" and local ones plain, so one lookup of the
  // upstream's text covers both cases.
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
  // For example "app · main" for a worktree in a directory shown as "app" with main checked out.
  // Other head kinds have no text worth adding, so the name stands alone.
  if (worktree.head.kind == HK::Branch || worktree.head.kind == HK::Unborn || worktree.head.kind == HK::Detached)
    return name + " · " + head_text(worktree.head);
  return name;
}

// Pieces are joined in a fixed order: lock, changes, counts. A locked worktree with changes that
// is two commits ahead gives "locked ● ↑2"; counts of 0 and 0 add no piece.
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
  // Without a branch, or with one that is not among the local branches, the target keeps just its
  // path, with no branch and a default tip. Callers can tell the cases apart by `branch`.
  if (!worktree.head.is_branch()) return target;
  for (const auto& b : refs.branches) {
    if (b.name != worktree.head.name) continue;
    target.branch = b.name;
    target.tip = b.tip;
    break;
  }
  return target;
}

namespace {

// Stashes, worktrees and submodules: small, made anew each time.
void small_sections(Build& b, const RefsSnapshot& refs) {
  auto flat = [&](Kind kind, const char* title, std::vector<item::Entry> entries, bool shown_when_empty) {
    if (b.header(kind, title, entries.size(), shown_when_empty))
      for (auto& e : entries) b.out.push(std::move(e));
    b.gap();
  };
  std::vector<item::Entry> stashes;
  for (const auto& stash : refs.stashes)
    if (b.passes(stash.message))
      stashes.push_back(entry(StashTarget{stash.id, stash.base}, stash.message, std::nullopt, IconName::Stash));
  flat(Kind::Stashes, "Stashes", std::move(stashes), true);

  std::vector<item::Entry> worktrees;
  for (const auto& worktree : refs.worktrees) {
    // The filter sees the label as shown, so a worktree is found by its directory name as well as
    // by its branch or short id.
    std::string label = worktree_label(worktree);
    if (b.passes(label))
      worktrees.push_back(
          entry(worktree_target(worktree, refs), std::move(label), worktree_detail(worktree), IconName::Folder));
  }
  flat(Kind::Worktrees, "Worktrees", std::move(worktrees), true);

  std::vector<item::Entry> submodules;
  for (const auto& submodule : refs.submodules) {
    // A path need not be valid UTF-8, while labels and the filter work on text, so the bytes are
    // converted first.
    std::string label = zorv_base::lossy_utf8(submodule.path.native());
    if (b.passes(label)) submodules.push_back(entry(std::monostate{}, std::move(label), std::nullopt, IconName::Folder));
  }
  // Submodules are the one section left out entirely when empty; the others keep a header with a
  // count of 0 while no filter is typed.
  flat(Kind::Submodules, "Submodules", std::move(submodules), false);
}

// `b.filter` is a view into the text of `in`, so `in` must stay alive until the build is done.
// Sections are pushed in display order, and build_row_slots has to follow any change made here.
void build(Build& b, const SidebarInputs& in) {
  b.filter = trimmed_filter(in.filter);
  b.active = !b.filter.empty();
  if (b.active) b.query.emplace(b.filter);
  b.collapsed = in.collapsed;
  if (const RefsSnapshot* refs = in.refs) {
    // Gathered at the first listed branch that has an upstream, so a snapshot without any pays
    // nothing for the set.
    std::optional<UpstreamNames> upstreams;
    std::vector<TreeItem> items;
    for (const auto& branch : refs->branches) {
      if (!b.passes(branch.name)) continue;
      if (branch.upstream && !upstreams) upstreams.emplace(*refs);
      const bool present = branch.upstream && upstreams->names.contains(*branch.upstream);
      items.push_back({branch.name, entry(RefTarget{RefKind::LocalBranch, branch.name, branch.tip}, branch.name,
                                          tracking_text_of(branch, present), IconName::Branch, 0, branch.is_head)});
    }
    if (b.header(Kind::Branches, "Branches", items.size(), true)) tree(b, items, 0, items.size(), std::nullopt, 0, 0);
    b.gap();

    std::vector<std::pair<const zorv_git::refs_view::RemoteEntry*, std::vector<TreeItem>>> remotes;
    for (const auto& remote : refs->remotes) {
      std::vector<TreeItem> listed;
      for (const auto& branch : remote.branches) {
        // The filter is matched against "origin/main", the full title, although the row is
        // labelled "main" under its remote. Typing a remote's name therefore can find its
        // branches.
        std::string shown = remote.name + "/" + branch.name;
        if (!b.passes(shown)) continue;
        listed.push_back({branch.name, entry(RefTarget{RefKind::RemoteBranch, shown, branch.tip}, shown, std::nullopt,
                                             IconName::Branch, 1)});
      }
      // While filtering, a remote without matches disappears and is not counted. Without a filter
      // an empty remote keeps its row with a count of 0.
      if (b.filtering() && listed.empty()) continue;
      remotes.emplace_back(&remote, std::move(listed));
    }
    // The count is of remotes, not of their branches; each remote's own row carries its branch
    // count.
    if (b.header(Kind::Remotes, "Remotes", remotes.size(), true)) {
      for (auto& [remote, listed] : remotes) {
        SectionKey key = SectionKey::remote_of(remote->name);
        const bool open = b.filtering() || !b.folded(key);
        b.out.push(item::Folder{std::move(key), shared(remote->name), 0, listed.size(), open});
        // The prefix starts at 0 because the items are named without the remote, while depth
        // starts at 1 because the remote's row takes level 0.
        if (open) tree(b, listed, 0, listed.size(), remote->name, 0, 1);
      }
    }
    b.gap();

    std::vector<item::Entry> tags;
    for (const auto& tag : refs->tags)
      if (b.passes(tag.name))
        tags.push_back(entry(RefTarget{RefKind::Tag, tag.name, tag.target}, tag.name, std::nullopt, IconName::Tag));
    if (b.header(Kind::Tags, "Tags", tags.size(), true))
      for (auto& e : tags) b.out.push(std::move(e));
    b.gap();

    small_sections(b, *refs);
    // The last section also asked for a gap, which would trail the list. It has to go before the
    // hint and the notice are added.
    if (b.out.last_gap) b.out.pop_gap();
    if (b.out.count == 0 && b.filtering())
      b.out.push(item::Hint{shared(fmt::format("Nothing matches “{}”", b.filter))});
  }
  // Outside the snapshot block, so the notice is shown even before any refs are loaded.
  if (in.notice) b.out.push(item::Notice{*in.notice});
}

}  // namespace

std::vector<SidebarItem> sections(const SidebarInputs& in) {
  Build b;
  build(b, in);
  // The explicit move is needed: a member of a local object is not moved by a plain return, and
  // the rows would be copied.
  return std::move(b.out.made);
}

// ---- Rows made on demand

namespace {

// One row as the list keeps it: made already (headers, folders, gaps, the hint, the notice,
// the small sections' entries), or an entry of the snapshot's branches, remote branches or
// tags, made when it is asked for.
struct RowSlot {
  enum class Kind : uint8_t { Made, Branch, RemoteBranch, Tag };
  Kind kind = Kind::Made;
  // Worked out when the slot is built, so that making the row or comparing it needs no search for
  // the upstream.
  bool present = false;  // Branch: its upstream is listed
  uint32_t remote = 0;   // RemoteBranch: the remote's index
  uint32_t depth = 0;
  uint32_t prefix = 0;   // the bytes of the name its folders take
  uint32_t index = 0;    // Made: into the made rows; else into the snapshot's list
  // Equal slots mean equal rows only for on-demand kinds of one and the same snapshot, since the
  // indices say nothing across two of them.
  bool operator==(const RowSlot&) const = default;
};

// Whether an upstream is listed, by binary search in the snapshot's lists (by name), or
// through a set of every name when a list is out of order.
class SidebarUpstreams {
 public:
  explicit SidebarUpstreams(const RefsSnapshot& refs) : refs_(refs) {}
  bool present(const std::string& upstream) {
    // The order is checked once, on the first lookup, and kept. If even one list is out of order,
    // the set answers for all of them, because a binary search there could miss a listed name.
    if (!sorted_) {
      auto by_name = [](const auto& a, const auto& b) { return a.name < b.name; };
      bool sorted = std::is_sorted(refs_.branches.begin(), refs_.branches.end(), by_name);
      for (const auto& remote : refs_.remotes)
        sorted = sorted && std::is_sorted(remote.branches.begin(), remote.branches.end(), by_name);
      sorted_ = sorted;
      if (!sorted) names_.emplace(refs_);
    }
    if (names_) return names_->names.contains(upstream);
    auto listed = [](const auto& list, std::string_view name) {
      auto it = std::lower_bound(list.begin(), list.end(), name,
                                 [](const auto& e, std::string_view n) { return std::string_view(e.name) < n; });
      return it != list.end() && it->name == name;
    };
    for (const auto& remote : refs_.remotes) {
      if (upstream.size() <= remote.name.size() + 1 || !upstream.starts_with(remote.name) ||
          upstream[remote.name.size()] != '/')
        continue;
      if (listed(remote.branches, std::string_view(upstream).substr(remote.name.size() + 1))) return true;
    }
    return listed(refs_.branches, upstream);
  }

 private:
  // Held by reference, so the snapshot must outlive this object and must not change after the
  // first lookup.
  const RefsSnapshot& refs_;
  std::optional<bool> sorted_;
  std::optional<UpstreamNames> names_;
};

}  // namespace

// One build with the inputs it was made from. The slots index into `refs` and `made`, so these
// three belong together and are replaced as a whole. The filter is kept untrimmed, as given.
struct SidebarRows::State {
  std::shared_ptr<const RefsSnapshot> refs;
  std::string filter;
  std::set<std::string> collapsed;
  std::optional<frame::SharedString> notice;
  std::vector<RowSlot> slots;
  std::vector<SidebarItem> made;
};

namespace {

// The filter and the folds as a build of slots sees them.
struct RowSlotBuild {
  explicit RowSlotBuild(SidebarRows::State& state) : s(state) {}
  SidebarRows::State& s;
  std::string_view filter;
  bool active = false;
  std::optional<fuzzy::Pattern> query;
  bool last_gap = false;

  bool passes(std::string_view text) const { return !active || query->matches(text); }
  bool folded(const SectionKey& key) const { return s.collapsed.contains(key.fold_id()); }
  // The slot takes the index the row is about to get, so it must be added before the row is. Gaps
  // only enter through here, which is why the other push can simply clear `last_gap`.
  void push(SidebarItem row) {
    last_gap = std::holds_alternative<item::Gap>(row);
    s.slots.push_back({RowSlot::Kind::Made, false, 0, 0, 0, static_cast<uint32_t>(s.made.size())});
    s.made.push_back(std::move(row));
  }
  void push(RowSlot slot) {
    last_gap = false;
    s.slots.push_back(slot);
  }
  bool header(Kind kind, const char* title, uint64_t count, bool shown_when_empty) {
    if (count == 0 && (active || !shown_when_empty)) return false;
    const SectionKey key = SectionKey::of(kind);
    const bool open = active || !folded(key);
    push(item::Header{key, frame::SharedString(std::string_view(title)), count, open});
    return open && count > 0;
  }
  void gap() {
    if (!s.slots.empty() && !last_gap) push(item::Gap{});
  }
  // The folders and entries of the names [from, to); `place` makes the slot of entry i.
  template <class Name, class Place>
  void tree(const Name& name, size_t from, size_t to, const std::optional<std::string>& remote, size_t prefix,
            size_t depth, const Place& place) {
    // The same walk as the free tree(), but it works on names by position and never builds an
    // entry. `place` turns position i into a slot.
    for (size_t i = from; i < to;) {
      const auto [count, is_folder] = next_group(name, i, to, prefix);
      const std::string_view first = name(i);
      const std::string_view rest = first.substr(std::min(prefix, first.size()));
      if (is_folder) {
        const size_t slash = rest.find('/');
        const std::string_view path = first.substr(0, prefix + slash);
        SectionKey key = SectionKey::folder(std::string(path), remote);
        const bool open = active || !folded(key);
        push(item::Folder{std::move(key), shared(std::string(rest.substr(0, slash))), depth, count, open});
        if (open) tree(name, i, i + count, remote, path.size() + 1, depth + 1, place);
        i += count;
        continue;
      }
      // The difference is the number of bytes the folders took: for "feature/a" inside "feature"
      // it is 9 - 1 = 8, which is where the label starts when the row is made.
      push(place(i, static_cast<uint32_t>(first.size() - rest.size()), static_cast<uint32_t>(depth)));
      ++i;
    }
  }
};

// The indices of a list's items that pass the filter: all of them without one.
template <class List, class Text>
std::vector<uint32_t> passing_indices(const RowSlotBuild& b, const List& list, const Text& text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < list.size(); ++i)
    if (b.passes(text(list[i]))) out.push_back(static_cast<uint32_t>(i));
  return out;
}

// Fills the slots in the same order as build(). It needs the state's `refs` and `collapsed` to be
// set beforehand, since it reads those and not the ones in `in`.
void build_row_slots(RowSlotBuild& b, const SidebarInputs& in) {
  b.filter = trimmed_filter(in.filter);
  b.active = !b.filter.empty();
  if (b.active) b.query.emplace(b.filter);
  const RefsSnapshot* refs = b.s.refs.get();
  if (refs != nullptr) {
    // Without a filter a section's count is its size, and a folded section makes no slots.
    auto index = [&](const std::vector<uint32_t>& passed, size_t i) {
      // Maps a position in the listed names to an index in the snapshot. If the filter passes
      // items 2 and 5, position 1 is index 5; without a filter the two are the same and `passed`
      // stays empty.
      return b.active ? passed[i] : static_cast<uint32_t>(i);
    };
    std::vector<uint32_t> passed;
    if (b.active) passed = passing_indices(b, refs->branches, [](const BranchEntry& e) -> std::string_view { return e.name; });
    const size_t branch_count = b.active ? passed.size() : refs->branches.size();
    if (b.header(Kind::Branches, "Branches", branch_count, true)) {
      // Created only when the section is open and has branches, so a folded section costs no
      // upstream lookups.
      SidebarUpstreams upstreams(*refs);
      auto name = [&](size_t i) { return std::string_view(refs->branches[index(passed, i)].name); };
      b.tree(name, 0, branch_count, std::nullopt, 0, 0, [&](size_t i, uint32_t prefix, uint32_t depth) {
        const uint32_t at = index(passed, i);
        const BranchEntry& branch = refs->branches[at];
        const bool present = branch.upstream && upstreams.present(*branch.upstream);
        return RowSlot{RowSlot::Kind::Branch, present, 0, depth, prefix, at};
      });
    }
    b.gap();

    struct Listed {
      uint32_t remote;
      std::vector<uint32_t> passed;
      size_t count;
    };
    std::vector<Listed> remotes;
    // One buffer reused for each joined name. The view returned below is good only until the next
    // call, which is enough because passing_indices matches it at once.
    std::string full;
    for (size_t r = 0; r < refs->remotes.size(); ++r) {
      const auto& remote = refs->remotes[r];
      Listed listed{static_cast<uint32_t>(r), {}, remote.branches.size()};
      if (b.active) {
        listed.passed = passing_indices(b, remote.branches, [&](const auto& branch) -> std::string_view {
          full.assign(remote.name).append("/").append(branch.name);
          return full;
        });
        listed.count = listed.passed.size();
        // Leaves out a remote with no match before it can be counted in the header.
        if (listed.count == 0) continue;
      }
      remotes.push_back(std::move(listed));
    }
    if (b.header(Kind::Remotes, "Remotes", remotes.size(), true)) {
      for (const Listed& listed : remotes) {
        const auto& remote = refs->remotes[listed.remote];
        SectionKey key = SectionKey::remote_of(remote.name);
        const bool open = b.active || !b.folded(key);
        b.push(item::Folder{std::move(key), shared(remote.name), 0, listed.count, open});
        if (!open) continue;
        auto name = [&](size_t i) { return std::string_view(remote.branches[index(listed.passed, i)].name); };
        b.tree(name, 0, listed.count, remote.name, 0, 1, [&](size_t i, uint32_t prefix, uint32_t depth) {
          return RowSlot{RowSlot::Kind::RemoteBranch, false, listed.remote, depth, prefix, index(listed.passed, i)};
        });
      }
    }
    b.gap();

    passed.clear();
    if (b.active)
      passed = passing_indices(b, refs->tags, [](const zorv_git::refs_view::TagEntry& e) -> std::string_view { return e.name; });
    const size_t tag_count = b.active ? passed.size() : refs->tags.size();
    if (b.header(Kind::Tags, "Tags", tag_count, true))
      for (size_t i = 0; i < tag_count; ++i) b.push(RowSlot{RowSlot::Kind::Tag, false, 0, 0, 0, index(passed, i)});
    b.gap();

    // The small sections, made as a full build makes them.
    Build small;
    small.filter = b.filter;
    small.active = b.active;
    if (b.active) small.query.emplace(b.filter);
    small.collapsed = &b.s.collapsed;
    small_sections(small, *refs);
    // Gaps are requested again instead of copied, so the rule against doubled gaps holds across
    // the join with the rows already placed.
    for (auto& row : small.out.made) {
      if (std::holds_alternative<item::Gap>(row))
        b.gap();
      else
        b.push(std::move(row));
    }
    // A gap is a made row, and being the newest it is last in both lists; removing it from both
    // keeps the slot indices right.
    if (b.last_gap) {
      b.s.slots.pop_back();
      b.s.made.pop_back();
      b.last_gap = false;
    }
    // Only a filter can leave no slots here, because without one several headers are shown even
    // when empty. The hint therefore never appears beside a section.
    if (b.s.slots.empty() && b.active) b.push(item::Hint{shared(fmt::format("Nothing matches “{}”", b.filter))});
  }
  if (in.notice) b.push(item::Notice{*in.notice});
}

// Must give the row build() would give for the same entry. The result is a fresh value each time,
// and nothing is cached in the state.
SidebarItem make_sidebar_row(const SidebarRows::State& s, const RowSlot& slot) {
  if (slot.kind == RowSlot::Kind::Made) return s.made[slot.index];
  const RefsSnapshot& refs = *s.refs;
  switch (slot.kind) {
    case RowSlot::Kind::Made: break;
    case RowSlot::Kind::Branch: {
      const BranchEntry& branch = refs.branches[slot.index];
      item::Entry e = entry(RefTarget{RefKind::LocalBranch, branch.name, branch.tip}, branch.name,
                            tracking_text_of(branch, slot.present), IconName::Branch, slot.depth, branch.is_head);
      // At prefix 0 the label is already the whole name, so it is left as it is.
      if (slot.prefix > 0) e.label = frame::SharedString(std::string_view(branch.name).substr(slot.prefix));
      return e;
    }
    case RowSlot::Kind::RemoteBranch: {
      const auto& remote = refs.remotes[slot.remote];
      const auto& branch = remote.branches[slot.index];
      std::string shown = remote.name + "/" + branch.name;
      item::Entry e =
          entry(RefTarget{RefKind::RemoteBranch, shown, branch.tip}, shown, std::nullopt, IconName::Branch, slot.depth);
      // Set even at prefix 0, since the title starts with the remote's name and the label must
      // not: "origin/main" is shown as "main".
      e.label = frame::SharedString(std::string_view(branch.name).substr(slot.prefix));
      return e;
    }
    case RowSlot::Kind::Tag: {
      const auto& tag = refs.tags[slot.index];
      return entry(RefTarget{RefKind::Tag, tag.name, tag.target}, tag.name, std::nullopt, IconName::Tag);
    }
  }
  return item::Gap{};
}

// Whether row `i` of `a` and row `j` of `b` are equal rows, told from what they are made of
// where that decides it.
bool same_sidebar_row(const SidebarRows::State& a, size_t i, const SidebarRows::State& b, size_t j) {
  const RowSlot& x = a.slots[i];
  const RowSlot& y = b.slots[j];
  // An entry made on demand is of a kind no kept row has.
  if (x.kind != y.kind) return false;
  // The same entry of the same snapshot, placed alike.
  if (x.kind != RowSlot::Kind::Made && a.refs == b.refs && x == y) return true;
  // For on-demand rows the prefix decides the label and the depth the indent. Made slots have 0 in
  // both, so this never tells two of them apart.
  if (x.depth != y.depth || x.prefix != y.prefix) return false;
  switch (x.kind) {
    case RowSlot::Kind::Made: return a.made[x.index] == b.made[y.index];
    case RowSlot::Kind::Branch: {
      // On-demand slots are pushed only when there is a snapshot, so `refs` is not null in either
      // state here.
      const BranchEntry& p = a.refs->branches[x.index];
      const BranchEntry& q = b.refs->branches[y.index];
      if (p.name != q.name || p.tip != q.tip || p.is_head != q.is_head) return false;
      // Equal ingredients settle it without formatting text. Unequal ones can still show the same
      // detail, for example two different upstreams that are both gone, so the texts are compared
      // last.
      if (x.present == y.present && p.upstream == q.upstream && p.ahead_behind == q.ahead_behind) return true;
      return tracking_text_of(p, x.present) == tracking_text_of(q, y.present);
    }
    case RowSlot::Kind::RemoteBranch: {
      const auto& p = a.refs->remotes[x.remote].branches[x.index];
      const auto& q = b.refs->remotes[y.remote].branches[y.index];
      // The remotes' names are compared, not their indices, because a remote can move within the
      // list between snapshots while its rows stay the same.
      return p.name == q.name && p.tip == q.tip && a.refs->remotes[x.remote].name == b.refs->remotes[y.remote].name;
    }
    case RowSlot::Kind::Tag: {
      const auto& p = a.refs->tags[x.index];
      const auto& q = b.refs->tags[y.index];
      return p.name == q.name && p.target == q.target;
    }
  }
  return false;
}

}  // namespace

// Starts with an empty state rather than none, so the other methods can dereference it without a
// check. A moved-from object has no state: only assign to it or destroy it.
SidebarRows::SidebarRows() : state_(std::make_unique<State>()) {}
SidebarRows::~SidebarRows() = default;
SidebarRows::SidebarRows(SidebarRows&&) noexcept = default;
SidebarRows& SidebarRows::operator=(SidebarRows&&) noexcept = default;

SidebarRows SidebarRows::of(std::vector<SidebarItem> rows) {
  SidebarRows out;
  out.state_->slots.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    out.state_->slots.push_back({RowSlot::Kind::Made, false, 0, 0, 0, static_cast<uint32_t>(i)});
  out.state_->made = std::move(rows);
  // Tells update() that these rows came from no inputs, so its shortcut for unchanged inputs does
  // not apply and the first update does a real build.
  out.built_ = false;
  return out;
}

size_t SidebarRows::size() const { return state_->slots.size(); }

// `i` must be below size(); neither this nor the other lookups by index check it.
SidebarItem SidebarRows::row(size_t i) const { return make_sidebar_row(*state_, state_->slots[i]); }

// The pointer leads into the current state and dies with the next update, which replaces that
// state.
const SidebarItem* SidebarRows::made(size_t i) const {
  const RowSlot& slot = state_->slots[i];
  return slot.kind == RowSlot::Kind::Made ? &state_->made[slot.index] : nullptr;
}

bool SidebarRows::is_entry(size_t i) const {
  // A null pointer means the row is made on demand, and only entries are, so null answers yes here
  // and in selectable().
  const SidebarItem* row = made(i);
  return row == nullptr || std::holds_alternative<item::Entry>(*row);
}

bool SidebarRows::selectable(size_t i) const {
  const SidebarItem* row = made(i);
  return row == nullptr || sidebar::selectable(*row);
}

std::vector<SidebarItem> SidebarRows::all() const {
  std::vector<SidebarItem> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.push_back(row(i));
  return out;
}

Splice SidebarRows::update(const SidebarInputs& in, std::shared_ptr<const RefsSnapshot> refs) {
  const std::set<std::string> no_folds;
  const std::set<std::string>& collapsed = in.collapsed ? *in.collapsed : no_folds;
  // Refers into `state_`, so it is valid only until the new state is moved in below. The snapshot
  // test further down goes by address; since the state keeps its snapshot alive, another one
  // cannot turn up at the same address.
  const State& old = *state_;
  // Nothing the rows are made from changed.
  if (built_ && old.refs.get() == in.refs && old.filter == in.filter && old.collapsed == collapsed &&
      old.notice == in.notice)
    return {size(), size(), 0};

  // When `refs` is not the owner of `in.refs`, the snapshot is copied. The copy has its own
  // address, so the shortcut above will not match next time and the rows are compared by content
  // instead.
  auto next = std::make_unique<State>();
  // The rows point into the snapshot: they keep it.
  if (in.refs != nullptr) next->refs = refs.get() == in.refs ? std::move(refs) : std::make_shared<const RefsSnapshot>(*in.refs);
  next->filter = std::string(in.filter);
  next->collapsed = collapsed;
  next->notice = in.notice;
  RowSlotBuild b(*next);
  build_row_slots(b, in);

  // Both sizes are read before the states are swapped, because `next` is empty and `old` is gone
  // by the time the result is returned.
  const size_t old_size = old.slots.size(), new_size = next->slots.size();
  size_t prefix = 0;
  while (prefix < old_size && prefix < new_size && same_sidebar_row(old, prefix, *next, prefix)) ++prefix;
  size_t suffix = 0;
  // The suffix may not reach into the prefix, or repeated rows would be counted twice. Growing
  // from two equal rows to three gives prefix 2 and suffix 0, so the splice is {2, 2, 1}: one row
  // inserted at index 2.
  while (suffix < old_size - prefix && suffix < new_size - prefix &&
         same_sidebar_row(old, old_size - 1 - suffix, *next, new_size - 1 - suffix))
    ++suffix;
  state_ = std::move(next);
  built_ = true;
  return {prefix, old_size - suffix, new_size - prefix - suffix};
}

RepoCard repo_card(const CardInputs& in) {
  RepoCard card;
  // Without a path the card stays at its defaults, and the other inputs are ignored.
  if (!in.path) return card;
  card.path = in.path;
  card.title = repo::display_name(*in.path);
  card.listed = in.listed;
  // The accent is taken only from a profile that lists the repository, and the kNoAccent value
  // counts as having none.
  if (in.listed && in.profile_accent && *in.profile_accent != kNoAccent) card.accent = in.profile_accent;
  std::optional<std::string> head;
  using HK = zorv_git::refs_view::HeadState::Kind;
  // The head's text comes from the first source that has one: the snapshot unless its head is
  // unreadable, then the loaded history, then the recorded head. Only the snapshot can add counts.
  if (in.refs != nullptr && in.refs->head.kind != HK::Unreadable) {
    head = head_text(in.refs->head);
    for (const auto& branch : in.refs->branches) {
      if (!branch.is_head) continue;
      // Counts are shown only while the upstream is still listed. With an owner as well, the
      // detail can read "main · ↑2 ↓1 · owned by work".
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

// Takes the longest equal run at the front first, then the longest at the back among the rows
// left. Equal lists of n rows give {n, n, 0}, an empty splice at the end.
Splice splice_range(const std::vector<SidebarItem>& old_rows, const std::vector<SidebarItem>& new_rows) {
  size_t prefix = 0;
  while (prefix < old_rows.size() && prefix < new_rows.size() && old_rows[prefix] == new_rows[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < old_rows.size() - prefix && suffix < new_rows.size() - prefix &&
         old_rows[old_rows.size() - 1 - suffix] == new_rows[new_rows.size() - 1 - suffix])
    ++suffix;
  return {prefix, old_rows.size() - suffix, new_rows.size() - prefix - suffix};
}

std::optional<size_t> reseat_selection(const SidebarRows& rows, std::optional<size_t> selected) {
  if (!selected || rows.size() == 0) return std::nullopt;
  // The empty list was ruled out above, so the subtraction cannot wrap around.
  const size_t start = std::min(*selected, rows.size() - 1);
  for (size_t i = start; i < rows.size(); ++i)
    if (rows.selectable(i)) return i;
  // The test lowers `i` before the body runs, so the search goes from start - 1 down to 0 without
  // the unsigned index wrapping. With a header, an entry, a gap and a notice, a selection of 7 is
  // clamped to 3, finds nothing ahead and lands on 1.
  for (size_t i = start; i-- > 0;)
    if (rows.selectable(i)) return i;
  return std::nullopt;
}

std::optional<size_t> reseat_selection(const std::vector<SidebarItem>& rows, std::optional<size_t> selected) {
  // Copies the rows into a temporary list so that both overloads follow one rule.
  return reseat_selection(SidebarRows::of(rows), selected);
}

}  // namespace zorv_app::sidebar
