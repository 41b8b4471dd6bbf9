#pragma once

// The menu shown when a branch is dropped on another ref: merge the dragged branch into the
// one dropped on, rebase it onto that one, or fast-forward that one to it. Entries that cannot
// run stay, disabled with the reason.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "frame/app.h"
#include "frame/geometry.h"
#include "zorv_app/integrate/menus.h"
#include "zorv_app/integrate/ref_drag.h"
#include "zorv_git/operation/branches/branch_helpers.h"

namespace zorv_app::integrate {

using zorv_git::operation::Ancestry;

// One entry: what it runs, or why it cannot.
struct DropEntry {
  std::string label;
  std::variant<IntegrateRequest, std::string> run_or_reason;
};

// The three entries; `checked_out` is the branch HEAD is on, and `compared` whether `onto` is
// `dragged`'s commit or one of its ancestors.
std::vector<DropEntry> drop_entries(const std::optional<std::string>& checked_out, const DraggedRef& dragged,
                                    const DraggedRef& onto, Ancestry compared);
// The entries as menu items; those that would run are disabled with the busy reason.
std::vector<MenuItem> drop_menu_items(const MenuState& state, frame::WeakEntity<IntegrateActions> actions,
                                      const DraggedRef& dragged, const DraggedRef& onto, Ancestry compared);

// Opens the entries at `at`, replacing a drop menu still open.
void open_drop_menu(IntegrateActions& actions, const DraggedRef& dragged, const DraggedRef& onto, Ancestry compared,
                    frame::Point<float> at, frame::Window& window, frame::Context<IntegrateActions>& cx);

}  // namespace zorv_app::integrate
