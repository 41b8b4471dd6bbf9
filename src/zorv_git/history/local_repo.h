#pragma once

// A job handler's thread-local repository handle for the histories its requests carry: made
// from the history's repository, kept while requests come for the same load of the history.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "zorv_git/refresh/request_slot.h"
#include "zorv_git/refresh/result_cell.h"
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

// The handler of a job whose requests carry a History and may be empty: an empty request
// publishes nothing-asked; otherwise `work(handle, request, cell, token)` runs with the handle
// for the request's history, and `failed(request, error)` is published when there is none.
template <class R, class V, class Work, class Failed>
std::unique_ptr<refresh::JobHandler<std::optional<R>>> history_handler(refresh::ResultCell<std::optional<V>> cell,
                                                                       Work work, Failed failed) {
  return refresh::make_handler<std::optional<R>>(
      [cell = std::move(cell), repo = LocalRepo(), work = std::move(work), failed = std::move(failed)](
          std::optional<R> request, const refresh::SupersedeToken& token) mutable {
        if (!request || !request->history) {
          cell.publish(std::optional<V>{});
          return refresh::JobOutcome::Done;
        }
        auto handle = repo.for_history(*request->history);
        if (!handle) {
          cell.publish(std::make_shared<const std::optional<V>>(std::in_place, failed(*request, std::move(handle.error()))));
          return refresh::JobOutcome::Done;
        }
        return work(*handle, *request, cell, token);
      });
}

}  // namespace zorv_git::history
