#pragma once

// A job handler's repository handle for the histories its requests carry: made from the
// history's repository, kept while requests come for the same load of the history, and closed
// when memory is given back while no request uses it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "zorv_git/refresh/request_slot.h"
#include "zorv_git/refresh/result_cell.h"
#include "zorv_git/error.h"
#include "zorv_git/git2.h"
#include "zorv_git/loader/history.h"

namespace zorv_git::history {

namespace detail {
struct HandleSlot {
  std::mutex mutex;  // held while a request uses the handle
  git2::Repository repo;
  std::optional<uint64_t> load;
};
}  // namespace detail

class LocalRepo {
 public:
  // Idle handles are closed this long after the last request ended.
  static constexpr std::chrono::milliseconds kIdleTime{2000};

  // The handle while a request uses it: it is not closed before the lease ends, and its end
  // asks for idle handles to be closed kIdleTime later.
  class Lease {
   public:
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease() { end(); }

    git_repository* get() const { return slot_->repo.get(); }
    // Whether the handle was opened for this lease: what was made from an earlier handle must
    // be made again.
    bool opened() const { return opened_; }
    // A fresh handle for the same history in place of this one, whose caches go first.
    std::expected<void, GitError> reopen(const loader::History& history);

   private:
    friend class LocalRepo;
    explicit Lease(detail::HandleSlot& slot) : slot_(&slot), lock_(slot.mutex, std::adopt_lock) {}
    void end();
    detail::HandleSlot* slot_;
    std::unique_lock<std::mutex> lock_;
    bool opened_ = false;
  };

  LocalRepo();

  // The handle for `history`, reopened when the history's load differs from the cached one or
  // the handle was closed meanwhile.
  std::expected<Lease, GitError> for_history(const loader::History& history);

 private:
  std::shared_ptr<detail::HandleSlot> slot_;
};

// Closes every LocalRepo handle that no request is using. Each giving back of memory runs it
// (after a view closed, and kIdleTime after the last request): with the last handle on a pack,
// the library lets go of the pack's cache of delta bases (up to 16 MiB), its mapped windows
// and index, and each handle's object cache. The next request opens a handle again (about
// half a millisecond).
void close_idle_handles();

// How many LocalRepo handles are open.
size_t open_handles();

// The handler of a job whose requests carry a History and may be empty: an empty request
// publishes nothing-asked; otherwise `work(handle, request, cell, token)` runs with the handle
// for the request's history, `failed(request, error)` is published when there is none, and
// `thrown(request, why)` when the run threw.
template <class R, class V, class Work, class Failed, class Thrown>
std::unique_ptr<refresh::JobHandler<std::optional<R>>> history_handler(refresh::ResultCell<std::optional<V>> cell,
                                                                       Work work, Failed failed, Thrown thrown) {
  using State = std::optional<V>;
  return refresh::make_handler<std::optional<R>>(
      std::move(cell),
      [repo = LocalRepo(), work = std::move(work), failed = std::move(failed)](
          std::optional<R> request, refresh::ResultCell<State>& cell, const refresh::SupersedeToken& token) mutable {
        if (!request || !request->history) {
          cell.publish(State{});
          return refresh::JobOutcome::Done;
        }
        auto handle = repo.for_history(*request->history);
        if (!handle) {
          cell.publish(std::make_shared<const State>(std::in_place, failed(*request, std::move(handle.error()))));
          return refresh::JobOutcome::Done;
        }
        return work(handle->get(), *request, cell, token);
      },
      [thrown = std::move(thrown)](const std::optional<R>& request, const std::string& why) {
        if (!request) return std::make_shared<const State>();
        return std::make_shared<const State>(std::in_place, thrown(*request, why));
      });
}

}  // namespace zorv_git::history
