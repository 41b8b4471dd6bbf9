/*
 * Works out what dropping one branch on another can do and turns that into a menu. The choice is a
 * plain function of the two refs, the checked-out branch and the ancestry comparison, so it needs
 * neither a window nor a repository. A second step wraps each choice as a menu item, and the last
 * one opens the items through the actions entity.
 */
#include "zorv_app/integrate/drop_menu.h"

#include <fmt/format.h>

#include "frame/window.h"
#include "zorv_app/integrate/integrate_actions.h"

namespace zorv_app::integrate {

namespace {

IntegrateTarget target_of(const DraggedRef& ref) {
  return ref.kind == RefKind::LocalBranch ? IntegrateTarget::branch(ref.name) : IntegrateTarget::remote_branch(ref.name);
}

std::string remote_reason(const DraggedRef& ref) { return fmt::format("{} is a remote branch", ref.name); }

}  // namespace

std::vector<DropEntry> drop_entries(const std::optional<std::string>& checked_out, const DraggedRef& dragged,
                                    const DraggedRef& onto, Ancestry compared) {
  const bool onto_local = onto.kind == RefKind::LocalBranch;
  const bool dragged_local = dragged.kind == RefKind::LocalBranch;
  std::vector<DropEntry> out;

  // Each entry starts out with its refusal and is overwritten once a request fits. A merge changes
  // `onto`, so only a local `onto` replaces the reason.
  DropEntry merge{fmt::format("Merge {} into {}", dragged.name, onto.name), remote_reason(onto)};
  // An empty `checked_out` equals no name, so with a detached HEAD a local `onto` gets MergeInto.
  // The local test matters too, as a remote ref may bear the same name.
  if (onto_local && checked_out == onto.name)
    merge.run_or_reason = requests::Merge{target_of(dragged), false};
  else if (onto_local)
    merge.run_or_reason = requests::MergeInto{target_of(dragged), onto.name};
  out.push_back(std::move(merge));

  // Here the dragged branch is the one rewritten, so its kind decides and `onto` may be remote.
  DropEntry rebase{fmt::format("Rebase {} onto {}", dragged.name, onto.name), remote_reason(dragged)};
  if (dragged_local && checked_out == dragged.name)
    rebase.run_or_reason = requests::RebaseOnto{target_of(onto)};
  else if (dragged_local)
    rebase.run_or_reason = requests::RebaseBranchOnto{target_of(onto), dragged.name};
  out.push_back(std::move(rebase));

  DropEntry forward{fmt::format("Fast-forward {} to {}", onto.name, dragged.name), remote_reason(onto)};
  // Yes falls through to the request. A remote `onto` matches none of these and keeps its first
  // reason, whatever the comparison said.
  if (onto_local && compared == Ancestry::No)
    forward.run_or_reason = fmt::format("{} has commits that {} does not have", onto.name, dragged.name);
  else if (onto_local && compared == Ancestry::CannotTell)
    forward.run_or_reason = std::string("The two branches could not be compared");
  else if (onto_local)
    forward.run_or_reason = requests::FastForward{target_of(dragged), onto.name};
  out.push_back(std::move(forward));
  return out;
}

std::vector<MenuItem> drop_menu_items(const MenuState& state, frame::WeakEntity<IntegrateActions> actions,
                                      const DraggedRef& dragged, const DraggedRef& onto, Ancestry compared) {
  std::optional<std::string> checked_out;
  // Any other kind of head leaves this empty, which counts as nothing checked out.
  if (state.head.kind == HeadState::Kind::Branch) checked_out = state.head.name;
  std::vector<MenuItem> out;
  for (DropEntry& entry : drop_entries(checked_out, dragged, onto, compared)) {
    if (auto* request = std::get_if<IntegrateRequest>(&entry.run_or_reason)) {
      out.push_back(menu_entry(std::move(entry.label), actions, std::move(*request), state.busy));
    } else {
      // A fixed reason holds whether or not something is running.
      MenuItem item = MenuItem::make_action(frame::SharedString(entry.label));
      item.disabled = true;
      item.detail = frame::SharedString(std::get<std::string>(entry.run_or_reason));
      out.push_back(std::move(item));
    }
  }
  return out;
}

void open_drop_menu(IntegrateActions& actions, const DraggedRef& dragged, const DraggedRef& onto, Ancestry compared,
                    frame::Point<float> at, frame::Window& window, frame::Context<IntegrateActions>& cx) {
  std::vector<MenuItem> items = drop_menu_items(menu_state(actions, cx.app()), cx.weak_entity(), dragged, onto, compared);
  actions.drop_menu().open_at(std::move(items), at, window, cx.app(), cx.entity_id());
  cx.notify();
}

}  // namespace zorv_app::integrate
