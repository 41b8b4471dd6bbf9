#pragma once

// The sidebar's rows, made from the refs snapshot, the filter and the folded sections: the
// sections Branches, Remotes, Tags, Stashes, Worktrees and Submodules, names with "/" folded
// into folders, gaps between sections, a no-match hint and the profiles' notice; and the
// repository card above them. Pure: the same inputs always give the same rows.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frame/shared_string.h"
#include "zorv_git/loader/refs.h"
#include "zorv_git/oid.h"
#include "zorv_git/refs_view/snapshot.h"
#include "zorv_ui/assets.h"

namespace zorv_app::sidebar {

using zorv_git::loader::RefKind;
using zorv_git::refs_view::RefsSnapshot;
using zorv_ui::IconName;

struct SectionKey {
  enum class Kind : uint8_t { Branches, Remotes, Remote, Tags, Stashes, Worktrees, Submodules, Folder };
  Kind kind = Kind::Branches;
  std::string name;                   // Remote: its name; Folder: the slash-joined path
  std::optional<std::string> remote;  // Folder: the remote it lies under

  static SectionKey of(Kind kind) { return {kind, {}, std::nullopt}; }
  static SectionKey remote_of(std::string name) { return {Kind::Remote, std::move(name), std::nullopt}; }
  static SectionKey folder(std::string path, std::optional<std::string> remote) {
    return {Kind::Folder, std::move(path), std::move(remote)};
  }
  // What the repository's collapsed sections store: "branches", "remote:origin",
  // "folder:feature", "folder:origin:topic", ...
  std::string fold_id() const;
  bool operator==(const SectionKey&) const = default;
};

struct RefTarget {
  RefKind kind = RefKind::LocalBranch;
  std::string name;  // the branch, "{remote}/{branch}", or the tag
  zorv_git::Oid id;
  bool operator==(const RefTarget&) const = default;
};
struct StashTarget {
  zorv_git::Oid id;
  std::optional<zorv_git::Oid> base;
  bool operator==(const StashTarget&) const = default;
};
struct WorktreeTarget {
  std::filesystem::path path;
  std::optional<std::string> branch;  // checked out there and listed among the local branches
  zorv_git::Oid tip;                  // that branch's tip; zero without one
  bool operator==(const WorktreeTarget& other) const;
};
// What an entry stands for; submodules stand for nothing.
using EntryTarget = std::variant<std::monostate, RefTarget, StashTarget, WorktreeTarget>;

namespace item {
struct Header {
  SectionKey key;
  frame::SharedString title;
  uint64_t count = 0;
  bool open = false;
  bool operator==(const Header&) const = default;
};
struct Folder {
  SectionKey key;
  frame::SharedString label;
  uint64_t depth = 0;
  uint64_t count = 0;
  bool open = false;
  bool operator==(const Folder&) const = default;
};
struct Entry {
  EntryTarget target;
  frame::SharedString label;  // shortened inside folders
  frame::SharedString title;  // the full name
  std::optional<frame::SharedString> detail;
  uint64_t depth = 0;
  bool current = false;
  IconName icon = IconName::Branch;
  bool operator==(const Entry&) const = default;
};
struct Gap {
  bool operator==(const Gap&) const = default;
};
struct Hint {
  frame::SharedString text;
  bool operator==(const Hint&) const = default;
};
struct Notice {
  frame::SharedString text;
  bool operator==(const Notice&) const = default;
};
}  // namespace item

using SidebarItem = std::variant<item::Header, item::Folder, item::Entry, item::Gap, item::Hint, item::Notice>;

// Headers, folders and entries take the keyboard selection; gaps, hints and notices do not.
bool selectable(const SidebarItem& row);

struct SidebarInputs {
  std::string_view filter;                        // the field's text, untrimmed
  const RefsSnapshot* refs = nullptr;             // null until the first read is published
  const std::set<std::string>* collapsed = nullptr;  // the repository's folded sections
  std::optional<frame::SharedString> notice;      // the profiles' notice
};

// The filter as the rows use it: the text trimmed of Unicode white space.
std::string_view trimmed_filter(std::string_view text);

// "↑{} ↓{}", "↑{}", "↓{}", or none for 0 and 0.
std::optional<std::string> ahead_behind_text(const zorv_git::refs_view::AheadBehind& counts);
// A local branch's detail: none without an upstream, "gone" when the upstream is not in the
// snapshot, else its ahead/behind text.
std::optional<std::string> tracking_text(const zorv_git::refs_view::BranchEntry& branch, const RefsSnapshot& refs);

std::string worktree_label(const zorv_git::refs_view::WorktreeEntry& worktree);
std::optional<std::string> worktree_detail(const zorv_git::refs_view::WorktreeEntry& worktree);
WorktreeTarget worktree_target(const zorv_git::refs_view::WorktreeEntry& worktree, const RefsSnapshot& refs);

// Every row of the list.
std::vector<SidebarItem> sections(const SidebarInputs& in);

// The repository card above the rows.
struct RepoCard {
  std::optional<std::filesystem::path> path;  // none: no current repository
  std::optional<uint32_t> accent;             // 0xRRGGBB of the initial's tile
  std::string title;
  std::optional<std::string> detail;
  bool listed = false;
  bool operator==(const RepoCard& other) const;
};
struct CardInputs {
  std::optional<std::filesystem::path> path;
  std::optional<uint32_t> profile_accent;      // the shown profile's accent
  bool listed = false;                         // the shown profile lists the repository
  const RefsSnapshot* refs = nullptr;          // once loaded
  std::optional<std::string> history_head;     // the loaded history's HEAD text
  std::optional<std::string> recorded_head;    // the HEAD the profiles recorded for the path
  std::optional<std::string> owner_elsewhere;  // the other profile that owns it
};
inline constexpr uint32_t kNoAccent = 0x451220;
RepoCard repo_card(const CardInputs& in);

// The row index range [begin, end) of the old rows that a splice replaces, with the count of
// new rows in its place: the rows before and after it are equal in both lists.
struct Splice {
  size_t begin = 0;
  size_t end = 0;
  size_t count = 0;
};
Splice splice_range(const std::vector<SidebarItem>& old_rows, const std::vector<SidebarItem>& new_rows);

// The rows of the last build as the list keeps them: the rows `sections` makes from the same
// inputs, of which the entries of branches, remote branches and tags are made only when they
// are asked for (the rows in view), and a folded section holds none. Rows compare with the
// last build's through what they are made of, so a rebuild makes no entry either.
class SidebarRows {
 public:
  SidebarRows();
  ~SidebarRows();
  SidebarRows(SidebarRows&&) noexcept;
  SidebarRows& operator=(SidebarRows&&) noexcept;
  // Rows given whole.
  static SidebarRows of(std::vector<SidebarItem> rows);

  // Brings the rows up to `in`, whose snapshot `refs` owns (or none: the rows keep a copy).
  // The splice is the one `splice_range` gives for the rows before and after.
  Splice update(const SidebarInputs& in, std::shared_ptr<const RefsSnapshot> refs);

  size_t size() const;
  SidebarItem row(size_t i) const;
  // Without making the row: whether it is an entry, whether the keyboard can select it.
  bool is_entry(size_t i) const;
  bool selectable(size_t i) const;
  // The row when it is kept made (every row but the entries of branches, remote branches and
  // tags), else null.
  const SidebarItem* made(size_t i) const;
  // Every row, made.
  std::vector<SidebarItem> all() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
  bool built_ = false;  // `state_` is of an update, not given whole
};
// The selection after a rebuild: the first selectable row at or after the old index (clamped
// to the last row), else the nearest selectable one before it, else none.
std::optional<size_t> reseat_selection(const SidebarRows& rows, std::optional<size_t> selected);
std::optional<size_t> reseat_selection(const std::vector<SidebarItem>& rows, std::optional<size_t> selected);

}  // namespace zorv_app::sidebar
