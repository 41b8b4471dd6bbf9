#include "zorv_git/refs_view/stashes.h"

#include <sys/stat.h>

#include <filesystem>

#include "zorv_base/utf8.h"
#include "zorv_git/git2.h"
#include "zorv_git/repo.h"

namespace zorv_git::refs_view {

std::vector<StashEntry> read_stashes(git_repository* repo) {
  std::vector<StashEntry> out;
  // The library makes an empty reflog where it finds none: a read must leave the repository as
  // it was.
  struct stat st {};
  const std::filesystem::path log = std::filesystem::path(git_repository_commondir(repo)) / "logs/refs/stash";
  if (::stat(log.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  git_reflog* raw = nullptr;
  if (git_reflog_read(&raw, repo, "refs/stash") != 0) return out;
  git2::Reflog reflog(raw);
  const size_t count = git_reflog_entrycount(reflog.get());
  out.reserve(count);
  // Index 0 of the library's reflog is its newest line.
  for (size_t i = 0; i < count; ++i) {
    const git_reflog_entry* line = git_reflog_entry_byindex(reflog.get(), i);
    if (line == nullptr) continue;
    const char* message = git_reflog_entry_message(line);
    const git_oid* id = git_reflog_entry_id_new(line);
    StashEntry entry{zorv_base::lossy_utf8(message ? message : ""), out.size(), Oid::from_raw(id->id), std::nullopt};
    git_commit* commit = nullptr;
    if (git_commit_lookup(&commit, repo, id) == 0) {
      git2::Commit keep(commit);
      if (const git_oid* parent = git_commit_parent_id(commit, 0)) entry.base = Oid::from_raw(parent->id);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<uint64_t> find_stash(const std::filesystem::path& path, const Oid& id) {
  auto repo = GitRepo::open(path);
  if (!repo) return std::nullopt;
  auto local = repo->local();
  if (!local) return std::nullopt;
  for (const StashEntry& entry : read_stashes(local->get())) {
    if (entry.id == id) return entry.index;
  }
  return std::nullopt;
}

}  // namespace zorv_git::refs_view
