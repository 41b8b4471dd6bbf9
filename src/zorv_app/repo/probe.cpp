/*
 * Classifies a path in steps that stop at the first failure: the file system is asked whether it
 * exists, then libgit2 whether a repository opens there, and only then is HEAD read. An unreadable
 * HEAD leaves the result a repository, just without a head.
 */
#include "zorv_app/repo/probe.h"

#include <sys/stat.h>

#include <string_view>

#include "zorv_git/git2.h"
#include "zorv_git/repo.h"

namespace zorv_app::repo {

namespace {

// Looks HEAD up without resolving it, so a branch that has no commits yet still gives its name.
std::optional<RepoHead> read_head(git_repository* repo) {
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, repo, "HEAD") != 0) return std::nullopt;
  zorv_git::git2::Reference head(raw);
  if (git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC) {
    const char* target = git_reference_symbolic_target(head.get());
    if (!target) return std::nullopt;
    std::string_view name = target;
    // Only this prefix is cut: `refs/heads/topic/a` becomes `topic/a`, while a target outside
    // `refs/heads/` keeps its full name.
    constexpr std::string_view kHeads = "refs/heads/";
    if (name.starts_with(kHeads)) name.remove_prefix(kHeads.size());
    // Copies the name, because the target's text belongs to the reference, which ends with this
    // function.
    return RepoHead{false, std::string(name)};
  }
  const git_oid* oid = git_reference_target(head.get());
  if (!oid) return std::nullopt;
  // One byte more than the digits, for the terminating null that `git_oid_tostr` writes.
  char hex[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(hex, sizeof(hex), oid);
  return RepoHead{true, hex};
}

}  // namespace

RepoProbe probe(const std::filesystem::path& path) {
  struct stat info {};
  // `stat` reads up to the first null byte, so a path holding one would be tested as its shorter
  // front part. It also follows symbolic links, so a dangling link counts as missing.
  if (path.native().find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0) {
    return RepoProbe{RepoProbe::Kind::Missing, std::nullopt};
  }
  auto opened = zorv_git::GitRepo::open(path);
  if (!opened) return RepoProbe{RepoProbe::Kind::NotARepository, std::nullopt};
  auto local = opened->local();
  if (!local) return RepoProbe{RepoProbe::Kind::NotARepository, std::nullopt};
  return RepoProbe{RepoProbe::Kind::Repository, read_head(local->get())};
}

}  // namespace zorv_app::repo
