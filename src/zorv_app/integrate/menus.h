#pragma once

// The integrate entries of the commit and ref context menus, joined with the entries of the
// other actions that offer something for a commit or a ref. Each owner is optional: the
// entries of an absent one are left out. Entries that cannot run now stay, disabled with the
// reason.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "zorv_app/integrate/integrate_actions.h"
#include "zorv_git/loader/refs.h"
#include "zorv_ui/components/menu.h"

namespace zorv_app::integrate {

using zorv_git::loader::RefKind;
using zorv_ui::components::menu::MenuItem;

// What the branch actions offer: a commit's checkout and create entries, and a ref's four
// lists (checkout; create; rename, upstream, push and pull request; delete).
struct BranchEntries {
  std::function<std::vector<MenuItem>(const Oid& commit)> checkout_commit;
  std::function<std::vector<MenuItem>(const Oid& commit)> create_at;
  std::function<std::array<std::vector<MenuItem>, 4>(RefKind kind, const std::string& name)> ref_entries;
};
// What the worktree actions offer.
struct WorktreeEntries {
  std::function<std::vector<MenuItem>(const Oid& commit)> create_at;
  std::function<std::vector<MenuItem>(RefKind kind, const std::string& name)> create_from;
};

// What the explore view offers: a commit's comparison with the one selected before, a ref's
// comparison with a local branch.
struct CompareEntries {
  std::function<std::vector<MenuItem>(const Oid& commit, const std::optional<Oid>& previous)> with_selected;
  std::function<std::vector<MenuItem>(RefKind kind, const std::string& name)> ref_items;
};

struct MenuActions {
  std::optional<BranchEntries> branches;
  std::optional<frame::Entity<IntegrateActions>> integrate;
  std::optional<WorktreeEntries> worktrees;
  std::optional<CompareEntries> compare;
};

// What the integrate entries are built from, read when a menu opens.
struct MenuState {
  std::optional<std::string> busy;
  std::string branch;                      // the current branch's name, else "HEAD"
  std::optional<Oid> head_commit;          // HEAD's commit, when on a branch or detached
  std::optional<std::string> checked_out;  // the local branch marked as checked out
  HeadState head;
};
MenuState menu_state(const IntegrateActions& actions, frame::App& app);

// An entry that runs `request` on the actions when chosen; disabled with `reason`.
MenuItem menu_entry(std::string label, frame::WeakEntity<IntegrateActions> actions, IntegrateRequest request,
                    const std::optional<std::string>& reason);

// The integrate block of a commit's menu.
std::vector<MenuItem> commit_integrate_items(const MenuState& state, frame::WeakEntity<IntegrateActions> actions,
                                             const Oid& commit);
// The integrate entries of a ref: the main ones, then the options submenu; none for a ref
// that does not qualify.
std::vector<MenuItem> ref_integrate_items(const MenuState& state, frame::WeakEntity<IntegrateActions> actions,
                                          RefKind kind, const std::string& name);

std::vector<MenuItem> commit_menu(const MenuActions& actions, const Oid& commit, const std::optional<Oid>& previous,
                                  frame::App& app);
std::vector<MenuItem> ref_menu(const MenuActions& actions, RefKind kind, const std::string& name,
                               std::vector<MenuItem> further, frame::App& app);

// Appends the blocks in order, one separator between two non-empty ones.
std::vector<MenuItem> join_blocks(std::vector<std::vector<MenuItem>> blocks);

}  // namespace zorv_app::integrate
