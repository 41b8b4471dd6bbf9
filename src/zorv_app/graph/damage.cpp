/*
 * Builds the messages for repository data that cannot be read: refs, a single commit, a batch of
 * rows, or the commit-graph. Each function works from its arguments alone and returns text, or no
 * bar, for the caller to show.
 */
#include "zorv_app/graph/damage.h"

#include <fmt/format.h>

#include <algorithm>

#include "zorv_app/repo/short_id.h"

namespace zorv_app::graph {

using zorv_git::loader::UnreadableRef;

std::string unreadable_refs_text(std::string_view repo, const std::vector<UnreadableRef>& refs) {
  std::vector<const UnreadableRef*> named;
  for (const UnreadableRef& r : refs) {
    // Matching is by commit id, not by branch name, so another ref at the same commit is enough to
    // leave HEAD out. The address test keeps HEAD from matching itself.
    const bool beside_its_branch =
        r.full_name == "HEAD" &&
        std::any_of(refs.begin(), refs.end(), [&](const UnreadableRef& o) { return &o != &r && o.id == r.id; });
    if (!beside_its_branch) named.push_back(&r);
  }
  // The code below takes the front entry, so an empty list needs its own text.
  if (named.empty()) return fmt::format("Objects are missing from {}", repo);
  const std::string first = zorv_git::loader::short_ref_name(named.front()->full_name);
  if (named.size() == 1) {
    return fmt::format("Objects are missing from {}: {} points at commit {}, which cannot be read", repo, first,
                       repo::short_id(named.front()->id).str());
  }
  const size_t others = named.size() - 1;
  return fmt::format("Objects are missing from {}: {} and {} other {} point at commits that cannot be read", repo,
                     first, others, others == 1 ? "ref" : "refs");
}

std::string unreadable_commit_text(std::string_view repo, const zorv_git::Oid& id) {
  return fmt::format("Objects are missing from {}: commit {} cannot be read", repo, repo::short_id(id).str());
}

std::string unread_rows_text(std::string_view repo, const zorv_git::GitError& error) {
  const auto* failed = error.as<zorv_git::GitError::Failed>();
  // A Failed error gives just its `why`; other kinds give their whole message chain.
  return fmt::format("Could not read the commits of {}: {}", repo,
                     failed ? failed->why : zorv_base::message_chain(error));
}

std::optional<DamagedGraphBar> damaged_graph_bar(const zorv_git::loader::History& history) {
  if (!history.damaged_graph) return std::nullopt;
  return DamagedGraphBar{"The commit-graph is damaged",
                         "The history is read from the commits instead. "
                         "git commit-graph write --reachable writes a new commit-graph."};
}

}  // namespace zorv_app::graph
