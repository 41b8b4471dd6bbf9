#include "zorv_app/sidebar/items.h"

#include <fmt/format.h>

#include <algorithm>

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

struct Build {
  std::vector<SidebarItem> rows;
  std::string_view filter;  // trimmed
  bool active = false;       // a filter is typed
  const std::set<std::string>* collapsed = nullptr;

  bool filtering() const { return active; }
  bool passes(std::string_view text) const { return !filtering() || fuzzy::score(filter, text).has_value(); }
  bool folded(const SectionKey& key) const { return collapsed != nullptr && collapsed->contains(key.fold_id()); }
  // A section's header, when it is shown; true when its rows follow.
  bool header(Kind kind, const char* title, uint64_t count, bool shown_when_empty) {
    if (count == 0 && (filtering() || !shown_when_empty)) return false;
    const SectionKey key = SectionKey::of(kind);
    const bool open = filtering() || !folded(key);
    rows.push_back(item::Header{key, frame::SharedString(std::string_view(title)), count, open});
    return open && count > 0;
  }
  void gap() {
    if (!rows.empty() && !std::holds_alternative<item::Gap>(rows.back())) rows.push_back(item::Gap{});
  }
};

item::Entry entry(EntryTarget target, std::string label, std::optional<std::string> detail, IconName icon,
                  uint64_t depth = 0, bool current = false) {
  item::Entry e;
  e.target = std::move(target);
  e.title = shared(label);
  e.label = e.title;
  if (detail) e.detail = shared(std::move(*detail));
  e.depth = depth;
  e.current = current;
  e.icon = icon;
  return e;
}

void tree(Build& b, std::vector<TreeItem>& items, size_t from, size_t to, const std::optional<std::string>& remote,
          size_t prefix, size_t depth) {
  for (size_t i = from; i < to;) {
    const std::string_view rest = items[i].name.substr(std::min(prefix, items[i].name.size()));
    const size_t slash = rest.find('/');
    if (slash != std::string_view::npos) {
      const std::string_view path = items[i].name.substr(0, prefix + slash);
      size_t count = 0;
      while (i + count < to && items[i + count].name.size() > path.size() + 1 &&
             items[i + count].name.starts_with(path) && items[i + count].name[path.size()] == '/')
        ++count;
      if (count >= 2) {
        SectionKey key = SectionKey::folder(std::string(path), remote);
        const bool open = b.filtering() || !b.folded(key);
        b.rows.push_back(item::Folder{std::move(key), shared(std::string(rest.substr(0, slash))), depth, count, open});
        if (open) tree(b, items, i, i + count, remote, path.size() + 1, depth + 1);
        i += count;
        continue;
      }
    }
    item::Entry e = std::move(items[i].entry);
    e.label = shared(std::string(rest));
    e.depth = depth;
    b.rows.push_back(std::move(e));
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

std::optional<std::string> tracking_text(const BranchEntry& branch, const RefsSnapshot& refs) {
  if (!branch.upstream) return std::nullopt;
  if (!upstream_present(*branch.upstream, refs)) return std::string("gone");
  if (!branch.ahead_behind) return std::nullopt;
  return ahead_behind_text(*branch.ahead_behind);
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
  b.rows = std::move(rows);
  b.active = filtering;
  b.collapsed = collapsed;
  tree(b, items, 0, items.size(), remote, 0, depth);
  rows = std::move(b.rows);
}

std::vector<SidebarItem> sections(const SidebarInputs& in) {
  Build b;
  b.filter = trimmed_filter(in.filter);
  b.active = !b.filter.empty();
  b.collapsed = in.collapsed;
  if (const RefsSnapshot* refs = in.refs) {
    // Branches.
    std::vector<TreeItem> branches;
    for (const auto& branch : refs->branches) {
      if (!b.passes(branch.name)) continue;
      branches.push_back({branch.name, entry(RefTarget{RefKind::LocalBranch, branch.name, branch.tip}, branch.name,
                                             tracking_text(branch, *refs), IconName::Branch, 0, branch.is_head)});
    }
    if (b.header(Kind::Branches, "Branches", branches.size(), true)) tree(b, branches, 0, branches.size(), {}, 0, 0);
    b.gap();

    // Remotes, each a folder of its branches.
    struct Listed {
      const zorv_git::refs_view::RemoteEntry* remote;
      std::vector<TreeItem> branches;
    };
    std::vector<Listed> remotes;
    for (const auto& remote : refs->remotes) {
      Listed listed{&remote, {}};
      for (const auto& branch : remote.branches) {
        std::string full = remote.name + "/" + branch.name;
        if (!b.passes(full)) continue;
        item::Entry e = entry(RefTarget{RefKind::RemoteBranch, full, branch.tip}, full, std::nullopt, IconName::Branch, 1);
        listed.branches.push_back({branch.name, std::move(e)});
      }
      if (b.filtering() && listed.branches.empty()) continue;
      remotes.push_back(std::move(listed));
    }
    if (b.header(Kind::Remotes, "Remotes", remotes.size(), true)) {
      for (auto& listed : remotes) {
        SectionKey key = SectionKey::remote_of(listed.remote->name);
        const bool open = b.filtering() || !b.folded(key);
        b.rows.push_back(item::Folder{std::move(key), shared(listed.remote->name), 0, listed.branches.size(), open});
        if (open) tree(b, listed.branches, 0, listed.branches.size(), listed.remote->name, 0, 1);
      }
    }
    b.gap();

    // The flat sections.
    auto flat = [&](Kind kind, const char* title, std::vector<item::Entry> entries, bool shown_when_empty) {
      if (b.header(kind, title, entries.size(), shown_when_empty))
        for (auto& e : entries) b.rows.push_back(std::move(e));
      b.gap();
    };
    std::vector<item::Entry> tags;
    for (const auto& tag : refs->tags)
      if (b.passes(tag.name))
        tags.push_back(entry(RefTarget{RefKind::Tag, tag.name, tag.target}, tag.name, std::nullopt, IconName::Tag));
    flat(Kind::Tags, "Tags", std::move(tags), true);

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

    if (!b.rows.empty() && std::holds_alternative<item::Gap>(b.rows.back())) b.rows.pop_back();
    if (b.rows.empty() && b.filtering())
      b.rows.push_back(item::Hint{shared(fmt::format("Nothing matches “{}”", b.filter))});
  }
  if (in.notice) b.rows.push_back(item::Notice{*in.notice});
  return std::move(b.rows);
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
