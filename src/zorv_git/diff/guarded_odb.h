#pragma once

// Long computations inside libgit2 (tree diffs with rename detection, blame) cannot be
// interrupted directly, but every object they need comes from the repository's object
// database. While a guard is installed, the repository reads its objects through it: they
// pass through while the request is wanted, and once `cancelled` answers true every lookup
// answers "not found", so the library's work ends at its next lookup. The caller then sees a
// library error and takes it for supersession at its next check.

#include <functional>

#include <git2.h>

namespace zorv_git::diff {

class OdbGuard {
 public:
  // Installs the guard on `repo`; without one (the database could not be wrapped) the
  // repository reads as before and only the caller's own checks stop the work.
  OdbGuard(git_repository* repo, std::function<bool()> cancelled);
  ~OdbGuard();
  OdbGuard(const OdbGuard&) = delete;
  OdbGuard& operator=(const OdbGuard&) = delete;

  bool installed() const { return original_ != nullptr; }

 private:
  git_repository* repo_ = nullptr;
  git_odb* original_ = nullptr;
};

}  // namespace zorv_git::diff
