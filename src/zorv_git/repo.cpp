/*
 * Opens repositories in two stages. GitRepo::open checks that the folder opens and copies out its
 * paths, then drops the library handle on return; local() opens the recorded path again and gives
 * the caller a handle of its own. Both go through open_exact, so the file checks run on every
 * open, while the object database guard and the split index step are applied only in local(). The
 * two static helpers chain open and local.
 */
#include "zorv_git/repo.h"

#include "zorv_base/utf8.h"
#include "zorv_git/bounded_files.h"
#include "zorv_git/fs_path.h"
#include "zorv_git/object_database.h"
#include "zorv_git/status/library_index.h"

namespace zorv_git {

namespace {

std::expected<git2::Repository, zorv_base::BoxedError> open_exact(const std::filesystem::path& path) {
  git2::ensure_init();
  // The library reads these files whole and keeps copies of them for each handle.
  if (auto checked = check_library_files(path); !checked)
    return std::unexpected(zorv_base::box_error(std::move(checked.error())));
  git_repository* raw = nullptr;
  int rc = git_repository_open_ext(&raw, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
  if (rc != 0) return std::unexpected(git2::last_error(rc));
  return git2::Repository(raw);
}

}  // namespace

std::expected<GitRepo, GitError> GitRepo::open(const std::filesystem::path& path) {
  auto repo = open_exact(path);
  if (!repo) return std::unexpected(GitError::Open{path, repo.error()});
  GitRepo r;
  r.path_ = path;
  r.git_dir_ = without_trailing_slash(git_repository_path(repo->get()));
  // The library returns null for a bare repository; workdir_ then stays empty, which is what
  // is_bare() tests.
  if (const char* wd = git_repository_workdir(repo->get())) r.workdir_ = without_trailing_slash(wd);
  return r;
}

std::expected<git2::Repository, ContentError> GitRepo::open_local(const std::filesystem::path& path) {
  auto repo = GitRepo::open(path);
  if (!repo) return std::unexpected(ContentError::Index{zorv_base::box_error(std::move(repo.error()))});
  auto local = repo->local();
  if (!local) return std::unexpected(ContentError::Index{zorv_base::box_error(std::move(local.error()))});
  return std::move(*local);
}

std::expected<std::optional<std::string>, GitError> GitRepo::head_message(const std::filesystem::path& path) {
  auto repo = GitRepo::open(path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  auto local = repo->local();
  if (!local) return std::unexpected(std::move(local.error()));
  // Not through a revision parse, which leaks when HEAD's commit is missing.
  git_reference* raw_head = nullptr;
  // An unborn branch, such as in a repository without commits, ends here as no message and not as
  // an error. Otherwise the reference is already resolved to a direct one, so its target below is
  // an id.
  if (git_repository_head(&raw_head, local->get()) != 0) return std::nullopt;
  git2::Reference head(raw_head);
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, local->get(), git_reference_target(head.get())) != 0) return std::nullopt;
  git2::Commit commit(raw);
  const char* message = git_commit_message_raw(commit.get());
  return zorv_base::lossy_utf8(message ? message : "");
}

std::expected<git2::Repository, GitError> GitRepo::local() const {
  // Reopen the same folder that was opened, so that a linked worktree stays itself.
  auto repo = open_exact(path_);
  if (!repo) return std::unexpected(GitError::Open{path_, repo.error()});
  guard_object_database(repo->get());
  status::adopt_split_index(repo->get());
  return std::move(*repo);
}

}  // namespace zorv_git
