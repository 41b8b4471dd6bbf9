/*
 * Builds menu entries whose actions open a comparison, a file's history or its blame in the
 * explore view. Each action holds only a weak handle to the view, so an open menu does not keep it
 * alive, and an entry chosen after the view has gone does nothing. Conditions are checked while
 * the menu is built: an entry that makes no sense is left out or disabled, and the actions do not
 * check again.
 */
#include "zorv_app/explore/entries.h"

#include "zorv_app/repo/short_id.h"

namespace zorv_app::explore {

// The action copies both sides on each run instead of moving them out, so it still holds them if
// it runs again.
MenuItem compare_item(std::string label, const frame::Entity<Explore>& explore, std::pair<CompareSide, CompareSide> sides) {
  return MenuItem::make_action(
      frame::SharedString(std::move(label)),
      [weak = explore.downgrade(), sides = std::move(sides)](frame::Window&, frame::App& app) {
        (void)weak.update(app, [&](Explore& e, Explore::Cx& cx) { e.open_compare(sides.first, sides.second, cx); });
      });
}

std::vector<MenuItem> compare_with_selected_item(const frame::Entity<Explore>& explore, const Oid& commit,
                                                 const std::optional<Oid>& previous) {
  if (!previous || *previous == commit) return {};
  const std::string before(repo::short_id(*previous).view());
  // The commit selected earlier is always the left side and this one the right, whatever their
  // order in history. `before` is copied because the label needs it too.
  CompareSide first{CompareTarget{CompareTarget::Commit{*previous}}, before};
  CompareSide second{CompareTarget{CompareTarget::Commit{commit}}, std::string(repo::short_id(commit).view())};
  std::vector<MenuItem> out;
  out.push_back(compare_item("Compare with " + before + " (selected before)", explore, {std::move(first), std::move(second)}));
  return out;
}

std::vector<MenuItem> file_items(const frame::Entity<Explore>& explore, const Oid& commit, const ChangedFile& file) {
  // Commit and path are captured by value, since the action runs later, when the caller's `file`
  // may be gone.
  auto open = [weak = explore.downgrade(), commit, path = file.path](bool blame) {
    return [weak, commit, path, blame](frame::Window&, frame::App& app) {
      (void)weak.update(app, [&](Explore& e, Explore::Cx& cx) {
        if (blame) {
          e.open_blame(commit, path, std::nullopt, cx);
        } else {
          e.open_history(commit, path, std::nullopt, cx);
        }
      });
    };
  };
  std::vector<MenuItem> out;
  out.push_back(MenuItem::make_action(frame::SharedString("File history"), open(false)));
  MenuItem blame = MenuItem::make_action(frame::SharedString("Blame"), open(true));
  // Blame needs the file's lines in this commit, so a missing new side disables it as well as a
  // deletion. File history stays enabled, as the path still has earlier revisions.
  if (file.kind == zorv_git::diff::ChangeKind::Deleted || !file.new_.present()) {
    blame.disabled = true;
    blame.detail = frame::SharedString("The commit deletes the file");
  }
  out.push_back(std::move(blame));
  return out;
}

std::vector<MenuItem> compare_ref_items(const frame::Entity<Explore>& explore, zorv_git::loader::RefKind kind,
                                        const std::string& name, frame::App& app) {
  using zorv_git::loader::RefKind;
  if (!offers_ref_compare(kind, name)) return {};
  const auto& refs = explore.read(app).refs();
  // Until the refs are loaded there are no branch names to offer, so the submenu is left out.
  if (!refs || !refs->read(app).loaded()) return {};
  const CompareSide second{CompareTarget{CompareTarget::Ref{name, kind}}, name};
  std::vector<MenuItem> entries;
  for (const std::string& branch : compare_branch_names(refs->read(app).snapshot().branches, kind, name)) {
    // The chosen branch goes on the left and the ref itself on the right; `second` is copied
    // because every entry needs it.
    CompareSide first{CompareTarget{CompareTarget::Ref{branch, RefKind::LocalBranch}}, branch};
    entries.push_back(compare_item(branch, explore, {std::move(first), second}));
  }
  if (entries.empty()) return {};
  std::vector<MenuItem> out;
  out.push_back(MenuItem::submenu(frame::SharedString("Compare " + name + " with"), std::move(entries)));
  return out;
}

}  // namespace zorv_app::explore
