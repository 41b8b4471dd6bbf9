/*
 * Reads where a repository's HEAD stands, and compares and prints the result. read_head looks HEAD
 * up without following it: a direct reference means detached, while a symbolic one is then
 * resolved to tell a branch with commits from an unborn one. Other failures become the Unreadable
 * state instead of an error.
 */
#include "zorv_git/refs_view/head.h"

#include <fmt/format.h>

#include "zorv_base/log.h"
#include "zorv_base/utf8.h"
#include "zorv_git/git2.h"

namespace zorv_git::refs_view {

bool HeadState::operator==(const HeadState& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::Branch:
    case Kind::Unborn:
      return name == other.name;
    case Kind::Detached:
      return id == other.id;
    case Kind::Unreadable:
      return true;
  }
  return false;
}

std::string HeadState::debug() const {
  switch (kind) {
    case Kind::Branch:
      return fmt::format("Branch({})", zorv_base::log::debug_form(name));
    case Kind::Detached:
      return fmt::format("Detached({})", id.hex());
    case Kind::Unborn:
      return fmt::format("Unborn({})", zorv_base::log::debug_form(name));
    case Kind::Unreadable:
      break;
  }
  return "Unreadable";
}

namespace {

std::string short_branch_name(const char* full) {
  std::string_view name = full;
  constexpr std::string_view kHeads = "refs/heads/";
  // "refs/heads/topic/x" becomes "topic/x"; a name outside refs/heads/ stays whole.
  if (name.starts_with(kHeads)) name.remove_prefix(kHeads.size());
  return zorv_base::lossy_utf8(name);
}

}  // namespace

HeadState read_head(git_repository* repo) {
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, repo, "HEAD") != 0) return HeadState::unreadable();
  git2::Reference head(raw);
  if (git_reference_type(head.get()) == GIT_REFERENCE_DIRECT) {
    // libgit2 gives a peeled id only where one is recorded, so null is normal here and the plain
    // target serves instead.
    const git_oid* peeled = git_reference_target_peel(head.get());
    const git_oid* target = peeled ? peeled : git_reference_target(head.get());
    if (target == nullptr) return HeadState::unreadable();
    return HeadState::detached(Oid::from_raw(target->id));
  }
  const char* referent = git_reference_symbolic_target(head.get());
  if (referent == nullptr) return HeadState::unreadable();
  git_reference* resolved = nullptr;
  int rc = git_reference_resolve(&resolved, head.get());
  if (rc == 0) {
    // Held only to be freed; the name comes from HEAD's own target, which head keeps alive.
    git2::Reference keep(resolved);
    return HeadState::branch(short_branch_name(referent));
  }
  if (rc == GIT_ENOTFOUND) return HeadState::unborn(short_branch_name(referent));
  return HeadState::unreadable();
}

}  // namespace zorv_git::refs_view
