#pragma once

// The context-menu entries that open the explore view: a commit's "Compare with {} (selected
// before)", a ref's "Compare {} with" submenu of local branches, and a changed file's history
// and blame.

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
// "File history" and "Blame" of a file of `commit`; Blame is disabled for a file the commit deletes.
std::vector<MenuItem> file_items(const frame::Entity<Explore>& explore, const Oid& commit, const ChangedFile& file);
std::vector<MenuItem> compare_ref_items(const frame::Entity<Explore>& explore, zorv_git::loader::RefKind kind,
                                        const std::string& name, frame::App& app);

}  // namespace zorv_app::explore
