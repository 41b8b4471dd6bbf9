#pragma once

// A job handler's thread-local repository handle for the histories its requests carry: made
// from the history's repository, kept while requests come for the same load of the history.

#include <cstdint>
#include <expected>
#include <optional>

#include "zorv_git/error.h"
#include "zorv_git/git2.h"
#include "zorv_git/loader/history.h"

namespace zorv_git::history {

class LocalRepo {
 public:
  // The handle for `history`, reopened when the history's load differs from the cached one.
  std::expected<git_repository*, GitError> for_history(const loader::History& history) {
    if (!repo_ || load_ != history.load_number) {
      repo_.reset();
      load_.reset();
      auto local = history.repo.local();
      if (!local) return std::unexpected(std::move(local.error()));
      repo_ = std::move(*local);
      load_ = history.load_number;
    }
    return repo_.get();
  }

 private:
  git2::Repository repo_;
  std::optional<uint64_t> load_;
};

}  // namespace zorv_git::history
