/*
 * Builds the integrate entries of the commit and ref menus and joins them with the branch,
 * worktree and compare entries into whole menus. menu_state() takes a snapshot of the refs and of
 * the reason the actions are busy; the item builders turn it into labels and enabled or disabled
 * entries. Picking an enabled entry sends its request to IntegrateActions::run() with the window
 * it was picked in. commit_menu() and ref_menu() gather the entries into blocks, and join_blocks()
 * puts separators between those that have any.
 */
#include "zorv_app/integrate/menus.h"

#include <fmt/format.h>

#include "frame/window.h"
#include "zorv_app/menu/ref_folding.h"

namespace zorv_app::integrate {

// Until the refs are loaded only the busy reason is filled in, and the branch name comes from a
// default head.
MenuState menu_state(const IntegrateActions& actions, frame::App& app) {
  MenuState state;
  state.busy = actions.busy_reason();
  const sidebar::RepoRefs& refs = actions.refs().read(app);
  if (refs.loaded()) {
    const auto& snapshot = refs.snapshot();
    state.head = snapshot.head;
    for (const auto& branch : snapshot.branches)
      if (branch.is_head) {
        state.checked_out = branch.name;
        // The tip counts as the head commit only when the head is on a branch; a detached head
        // uses its own id below. Otherwise head_commit stays unset and no commit is treated as the
        // head.
        if (snapshot.head.kind == HeadState::Kind::Branch) state.head_commit = branch.tip;
      }
    if (snapshot.head.kind == HeadState::Kind::Detached) state.head_commit = snapshot.head.id;
  }
  state.branch = current_branch_name(state.head);
  return state;
}

// With a reason the entry is disabled, shows the reason as its detail and drops the request.
// Without one it holds the actions weakly, so an open menu does not keep them alive.
MenuItem menu_entry(std::string label, frame::WeakEntity<IntegrateActions> actions, IntegrateRequest request,
                    const std::optional<std::string>& reason) {
  if (reason) {
    MenuItem item = MenuItem::make_action(frame::SharedString(label));
    item.disabled = true;
    item.detail = frame::SharedString(*reason);
    return item;
  }
  return MenuItem::make_action(frame::SharedString(label), [actions = std::move(actions), request = std::move(request)](
                                                               frame::Window& window, frame::App& app) {
    (void)actions.update(app, [&](IntegrateActions& s, IntegrateActions::Cx& cx) {
      // The request is copied, so the same entry can be picked more than once. An operation may
      // have started since the menu was built; run() drops the request in that case.
      s.run(request, window.handle().id(), cx);
    });
  });
}

std::vector<MenuItem> commit_integrate_items(const MenuState& state, frame::WeakEntity<IntegrateActions> actions,
                                             const Oid& commit) {
  const std::string id = commit.short_hex();
  // The checked-out commit gets no cherry-pick and no rebase onto itself, but keeps revert and
  // reset, since a reset to it still changes what is staged or modified.
  const bool is_head = state.head_commit == commit;
  std::vector<MenuItem> out;
  if (!is_head)
    out.push_back(menu_entry("Cherry-pick " + id, actions, requests::CherryPick{{commit}}, state.busy));
  out.push_back(menu_entry("Revert " + id, actions, requests::Revert{{commit}}, state.busy));
  if (!is_head)
    out.push_back(menu_entry(fmt::format("Rebase {} onto {} interactively…", state.branch, id), actions,
                             requests::InteractiveRebase{IntegrateTarget::commit(commit)}, state.busy));
  const std::string reset = fmt::format("Reset {} to {}", state.branch, id);
  // While busy a single disabled entry replaces the submenu, so the reason shows without opening
  // it. The Mixed in its request is never used.
  if (state.busy) {
    out.push_back(menu_entry(reset, actions, requests::Reset{commit, ResetMode::Mixed}, state.busy));
  } else {
    std::vector<MenuItem> modes;
    // The empty last argument means no reason, so the entry is enabled; this branch is only
    // reached when nothing is busy.
    modes.push_back(menu_entry("Soft: keep all changes staged", actions, requests::Reset{commit, ResetMode::Soft}, {}));
    modes.push_back(menu_entry("Mixed: keep changes, unstaged", actions, requests::Reset{commit, ResetMode::Mixed}, {}));
    modes.push_back(MenuItem::separator());
    modes.push_back(menu_entry("Hard: discard all changes…", actions, requests::Reset{commit, ResetMode::Hard}, {}));
    out.push_back(MenuItem::submenu(frame::SharedString(reset), std::move(modes)));
  }
  return out;
}

std::vector<MenuItem> ref_integrate_items(const MenuState& state, frame::WeakEntity<IntegrateActions> actions,
                                          RefKind kind, const std::string& name) {
  // A local branch qualifies unless it is checked out, a remote one unless it is a remote's HEAD:
  // "origin/main" gets entries, "origin/HEAD" none. Other kinds get an empty list, which
  // join_blocks() later skips.
  const bool qualifies = (kind == RefKind::LocalBranch && state.checked_out != name) ||
                         (kind == RefKind::RemoteBranch && !name.ends_with("/HEAD"));
  if (!qualifies) return {};
  // The target keeps local and remote names apart, since both kinds arrive here as a plain string.
  const IntegrateTarget target =
      kind == RefKind::LocalBranch ? IntegrateTarget::branch(name) : IntegrateTarget::remote_branch(name);
  std::vector<MenuItem> out;
  out.push_back(menu_entry(fmt::format("Merge {} into {}", name, state.branch), actions,
                           requests::Merge{target, false}, state.busy));
  out.push_back(menu_entry(fmt::format("Rebase {} onto {}", state.branch, name), actions,
                           requests::RebaseOnto{target}, state.busy));
  std::vector<MenuItem> options;
  options.push_back(menu_entry(fmt::format("Merge {} into {} (no fast-forward)", name, state.branch), actions,
                               requests::Merge{target, true}, state.busy));
  options.push_back(menu_entry(fmt::format("Rebase {} onto {} interactively…", state.branch, name), actions,
                               requests::InteractiveRebase{target}, state.busy));
  if (auto folded = menu::item_or_submenu("Merge and rebase options", std::move(options)))
    out.push_back(std::move(*folded));
  return out;
}

// A separator goes in only before a non-empty block that follows earlier items, so none leads,
// trails or doubles. Blocks of 2, 0 and 1 items give two items, a separator and one item.
std::vector<MenuItem> join_blocks(std::vector<std::vector<MenuItem>> blocks) {
  std::vector<MenuItem> out;
  for (auto& block : blocks) {
    if (block.empty()) continue;
    if (!out.empty()) out = zorv_ui::components::menu::with_separator(std::move(out));
    for (auto& item : block) out.push_back(std::move(item));
  }
  return out;
}

namespace {
void append(std::vector<MenuItem>& to, std::vector<MenuItem> items) {
  for (auto& item : items) to.push_back(std::move(item));
}
}  // namespace

// Without the branch actions there is no menu at all, even when the others are set. Each callback
// is checked before use because it may be unset.
std::vector<MenuItem> commit_menu(const MenuActions& actions, const Oid& commit, const std::optional<Oid>& previous,
                                  frame::App& app) {
  if (!actions.branches) return {};
  std::vector<MenuItem> first;
  if (actions.branches->checkout_commit) append(first, actions.branches->checkout_commit(commit));
  std::vector<MenuItem> create;
  // New branches and new worktrees at the commit share one "Create" entry, placed at the end of
  // the first block.
  if (actions.branches->create_at) append(create, actions.branches->create_at(commit));
  if (actions.worktrees && actions.worktrees->create_at) append(create, actions.worktrees->create_at(commit));
  if (auto folded = menu::item_or_submenu("Create", std::move(create))) first.push_back(std::move(*folded));
  std::vector<MenuItem> second;
  if (actions.integrate)
    second = commit_integrate_items(menu_state(actions.integrate->read(app), app), actions.integrate->downgrade(),
                                    commit);
  std::vector<MenuItem> third;
  if (actions.compare && actions.compare->with_selected) third = actions.compare->with_selected(commit, previous);
  return join_blocks({std::move(first), std::move(second), std::move(third)});
}

// Unlike the commit menu, this one still appears without branch actions: their four lists just
// stay empty.
std::vector<MenuItem> ref_menu(const MenuActions& actions, RefKind kind, const std::string& name,
                               std::vector<MenuItem> further, frame::App& app) {
  std::array<std::vector<MenuItem>, 4> branch_lists;
  if (actions.branches && actions.branches->ref_entries) branch_lists = actions.branches->ref_entries(kind, name);
  // The index fixes the place of each list: 0 opens the first block, 1 goes under "Create", 2
  // follows it in the second block, and 3 closes the menu. Each is moved out once and must not be
  // read again.
  std::vector<MenuItem> first = std::move(branch_lists[0]);
  // The head itself is neither merged, rebased onto nor compared, so for that kind the integrate
  // and compare entries are left out.
  if (actions.integrate && kind != RefKind::Head)
    append(first, ref_integrate_items(menu_state(actions.integrate->read(app), app), actions.integrate->downgrade(),
                                      kind, name));
  std::vector<MenuItem> create = std::move(branch_lists[1]);
  if (actions.worktrees && actions.worktrees->create_from) append(create, actions.worktrees->create_from(kind, name));
  std::vector<MenuItem> second;
  if (auto folded = menu::item_or_submenu("Create", std::move(create))) second.push_back(std::move(*folded));
  append(second, std::move(branch_lists[2]));
  if (actions.compare && actions.compare->ref_items && kind != RefKind::Head)
    append(second, actions.compare->ref_items(kind, name));
  // The caller's own entries go in as the third block, ahead of the last branch list.
  return join_blocks({std::move(first), std::move(second), std::move(further), std::move(branch_lists[3])});
}

}  // namespace zorv_app::integrate
