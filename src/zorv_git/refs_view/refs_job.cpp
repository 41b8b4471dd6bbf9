#include "zorv_git/refs_view/refs_job.h"

namespace zorv_git::refs_view {

RefsJob RefsJob::create(std::filesystem::path path, const RepoWorkers& workers) {
  auto pending = std::make_shared<PendingFlags>();
  RefsState empty{std::make_shared<const RefsSnapshot>(), nullptr};
  auto job = refresh::Job<std::monostate, RefsState>::create(
      workers, std::move(empty), [&](refresh::ResultCell<RefsState> cell) {
        RefsJobState state;
        state.path = std::move(path);
        state.current = cell.latest();
        state.pending = pending;
        state.cell = std::move(cell);
        return refresh::make_handler<std::monostate>(
            [state = std::move(state)](std::monostate, const refresh::SupersedeToken& token) mutable {
              return RefsSnapshot::refresh(state, token);
            });
      });
  return RefsJob(std::move(job), std::move(pending));
}

void RefsJob::request(uint8_t flags) const {
  {
    std::lock_guard guard(pending_->lock);
    pending_->flags |= flags;
  }
  job_.submit(std::monostate{});
}

}  // namespace zorv_git::refs_view
