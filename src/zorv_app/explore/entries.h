#pragma once

// The context-menu entries that open a comparison: a commit's "Compare with {} (selected
// before)" and a ref's "Compare {} with" submenu of local branches.

#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "zorv_app/explore/explore.h"
#include "zorv_ui/components/menu.h"

namespace zorv_app::explore {

using zorv_ui::components::menu::MenuItem;

// An entry that opens the comparison of the two sides.
MenuItem compare_item(std::string label, const frame::Entity<Explore>& explore, std::pair<CompareSide, CompareSide> sides);
// None when nothing was selected before, or it was this commit.
std::vector<MenuItem> compare_with_selected_item(const frame::Entity<Explore>& explore, const Oid& commit,
                                                 const std::optional<Oid>& previous);
std::vector<MenuItem> compare_ref_items(const frame::Entity<Explore>& explore, zorv_git::loader::RefKind kind,
                                        const std::string& name, frame::App& app);

}  // namespace zorv_app::explore
