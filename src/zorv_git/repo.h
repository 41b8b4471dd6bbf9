#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "zorv_git/error.h"
#include "zorv_git/git2.h"

namespace zorv_git {

// The shareable handle of an opened repository. It is never read through directly: a thread
// that reads makes its own thread-local handle with local() and drops it when done.
class GitRepo {
 public:
  // Opens the repository at exactly `path` (a work tree holding `.git`, or a git folder);
  // parent folders are not searched.
  static std::expected<GitRepo, GitError> open(const std::filesystem::path& path);

  // A thread-local handle on the work tree at `path`; failures are ContentError Index.
  static std::expected<git2::Repository, ContentError> open_local(const std::filesystem::path& path);

  // The raw message of HEAD's commit (everything after the header, unchanged, made valid
  // UTF-8); none when HEAD has no commit. Fails only when the repository cannot be opened.
  static std::expected<std::optional<std::string>, GitError> head_message(const std::filesystem::path& path);

  // A new thread-local handle on this repository.
  std::expected<git2::Repository, GitError> local() const;

  // The path that was opened, the git folder, and the work tree (empty for a bare repository).
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& git_dir() const { return git_dir_; }
  const std::filesystem::path& workdir() const { return workdir_; }
  bool is_bare() const { return workdir_.empty(); }

 private:
  std::filesystem::path path_;
  std::filesystem::path git_dir_;
  std::filesystem::path workdir_;
};

}  // namespace zorv_git
