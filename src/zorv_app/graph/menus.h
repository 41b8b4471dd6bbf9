#pragma once

// The graph's context menus and palette entries: what a right click on a commit row, a ref
// chip, a stash row or the work-in-progress row offers, the "View" submenu of filters, the
// header's column menu, and the entries the command palette takes from the pane. The entries
// of the branch, integrate, stash and undo actions come from builders the repository's view
// set hands the pane; a builder left empty gives nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "frame/app.h"
#include "zorv_app/graph/filters.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/oid.h"
#include "zorv_ui/components/menu.h"

namespace zorv_app::graph {

class GraphView;
using zorv_git::loader::RowRef;
using zorv_ui::components::menu::MenuItem;

struct CommitTarget {
  uint32_t row = 0;
};
struct RefTarget {
  std::string name;
  RefKind kind = RefKind::LocalBranch;
  uint32_t row = 0;
};
struct WipTarget {};
struct StashTarget {
  uint32_t index = 0;
  zorv_git::Oid id;
};
using MenuTarget = std::variant<std::monostate, CommitTarget, RefTarget, WipTarget, StashTarget>;

// Where the entries of other actions come from.
struct MenuBuilders {
  // A commit's entries (checkout, branch, cherry-pick, revert, reset, rebase, compare).
  std::function<std::vector<MenuItem>(const zorv_git::Oid& commit, const std::optional<zorv_git::Oid>& previous)>
      commit_menu;
  // A ref's entries; `extra` forms a section of its own after the ref's main entries.
  std::function<std::vector<MenuItem>(RefKind kind, const std::string& name, std::vector<MenuItem> extra)> ref_menu;
  // A stash row's entries.
  std::function<std::vector<MenuItem>(const zorv_git::Oid& stash)> stash_menu;
  // The "Undo {}" entry.
  std::function<std::optional<MenuItem>()> undo_item;
  // The branch switcher of the work-in-progress row's branch chip, at a window position.
  std::function<void(frame::Point<float> position, frame::Window& window, frame::App& app)> branch_switcher;
  // Checks a ref out: a double click on its chip.
  std::function<void(RefKind kind, const std::string& name, frame::App& app)> checkout_ref;

  std::vector<MenuItem> commit(const zorv_git::Oid& id, const std::optional<zorv_git::Oid>& previous) const;
  std::vector<MenuItem> ref(RefKind kind, const std::string& name, std::vector<MenuItem> extra) const;
  std::vector<MenuItem> stash(const zorv_git::Oid& id) const;
  std::optional<MenuItem> undo() const;
};

// `list` followed by `section`, a separator between them when both hold entries.
std::vector<MenuItem> with_section(std::vector<MenuItem> list, std::vector<MenuItem> section);
size_t entry_count(const std::vector<MenuItem>& items);

// The list unchanged when it holds at most min(room, 4) items; otherwise the first ones that
// fit and a "More refs" submenu of the rest.
std::vector<MenuItem> fold_extra_refs(std::vector<MenuItem> items, size_t room);

// An entry that hands `filter` to the pane's repository when chosen.
MenuItem filter_menu_item(frame::WeakEntity<GraphView> pane, std::string label, HistoryFilter filter);
std::vector<MenuItem> filter_items(frame::WeakEntity<GraphView> pane, const std::vector<FilterChoice>& choices);
// A ref's submenu, titled with its name and marked with its kind's icon; none when empty.
std::optional<MenuItem> ref_submenu(const MenuBuilders& builders, frame::WeakEntity<GraphView> pane,
                                    const HistoryFilter& filter, RefKind kind, const std::string& name);

}  // namespace zorv_app::graph
