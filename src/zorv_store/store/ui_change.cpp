/*
 * Applies one UiChange to a UiState by visiting the variant with a function object that has one
 * overload for each alternative. Changes about a repository edit the RepoState that repo_state_mut
 * finds or inserts; the others overwrite fields or single map entries of the state directly.
 */
#include "zorv_store/store/ui_change.h"

namespace zorv_store::store {

namespace {

using namespace ui_change;

struct Apply {
  UiState& s;

  void operator()(const SetOnboarded&) const { s.onboarded = true; }
  void operator()(const SetLoadedRepos& c) const { s.loaded_repos = c.repos; }
  void operator()(const SetRecentCommands& c) const { s.recent_commands = c.commands; }
  // A profile's repository shown after an unlisted one is the one open last.
  void operator()(const SetActiveProfile& c) const {
    s.active_profile = c.profile;
    s.unlisted_repo.reset();
  }
  void operator()(const SetOpenRepo& c) const {
    s.open_repos[c.profile] = c.repo;
    s.unlisted_repo.reset();
  }
  void operator()(const SetUnlistedRepo& c) const { s.unlisted_repo = c.repo; }
  void operator()(const SetCloneParent& c) const { s.clone_parents[c.profile] = c.folder; }
  void operator()(const SetSectionCollapsed& c) const {
    // Inserts a default entry for a new repository even when the section is being expanded.
    // to_toml leaves such an entry out, but operator== counts it.
    RepoState& r = s.repo_state_mut(c.repo);
    if (c.collapsed) {
      r.collapsed_sections.insert(c.section);
    } else {
      r.collapsed_sections.erase(c.section);
    }
  }
  void operator()(const SetRepoFilter& c) const {
    RepoState& r = s.repo_state_mut(c.repo);
    r.hidden_branches = c.filter.hidden;
    r.show_remote_branches = !c.filter.hide_remote_branches;
    r.show_tags = !c.filter.hide_tags;
    // One enum becomes two fields, both rewritten each time: Branch gives false and the name, All
    // gives false and nothing.
    r.current_branch_only = c.filter.focus == RepoFilter::Focus::CurrentBranch;
    r.focus = c.filter.focus == RepoFilter::Focus::Branch ? std::optional<std::string>(c.filter.branch) : std::nullopt;
    r.main_line_only = c.filter.main_line_only;
  }
  void operator()(const SetGraphColumns& c) const { s.graph_columns = c.columns; }
  void operator()(const SetLayout& c) const {
    s.layout_sizes = c.sizes;
    s.layout_flags = c.flags;
  }
};

}  // namespace

// An alternative added to UiChange without an overload in Apply does not compile.
void apply_ui_change(UiState& state, const UiChange& change) { std::visit(Apply{state}, change); }

}  // namespace zorv_store::store
