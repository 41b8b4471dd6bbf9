#include "zorv_git/refs_view/stashes.h"

#include "zorv_base/utf8.h"
#include "zorv_git/git2.h"

namespace zorv_git::refs_view {

std::vector<StashEntry> read_stashes(git_repository* repo) {
  std::vector<StashEntry> out;
  git_reflog* raw = nullptr;
  if (git_reflog_read(&raw, repo, "refs/stash") != 0) return out;
  git2::Reflog reflog(raw);
  size_t count = git_reflog_entrycount(reflog.get());
  for (size_t i = 0; i < count; ++i) {
    const git_reflog_entry* entry = git_reflog_entry_byindex(reflog.get(), i);
    if (entry == nullptr) continue;
    const char* message = git_reflog_entry_message(entry);
    StashEntry stash;
    stash.message = zorv_base::lossy_utf8(message ? message : "");
    stash.index = out.size();
    const git_oid* id = git_reflog_entry_id_new(entry);
    stash.id = Oid::from_raw(id->id);
    git_commit* commit = nullptr;
    if (git_commit_lookup(&commit, repo, id) == 0) {
      git2::Commit keep(commit);
      if (const git_oid* parent = git_commit_parent_id(commit, 0)) stash.base = Oid::from_raw(parent->id);
    }
    out.push_back(std::move(stash));
  }
  return out;
}

}  // namespace zorv_git::refs_view
