/*
 * Connects requests for a refs rebuild to RefsSnapshot, which does the work. The job and its
 * handler share one PendingFlags: request stores the flags there and submits an empty request, so
 * what a run has to do travels in the flags, not in the request.
 */
#include "zorv_git/refs_view/refs_job.h"

namespace zorv_git::refs_view {

namespace {

class Handler final : public refresh::JobHandler<std::monostate> {
 public:
  explicit Handler(RefsJobState state) : state_(std::move(state)) {}
  refresh::JobOutcome run(std::monostate, const refresh::SupersedeToken& token) override {
    return RefsSnapshot::refresh(state_, token);
  }
  refresh::JobOutcome failed(const std::monostate&, const std::string& why) override {
    return RefsSnapshot::refresh_failed(state_, why);
  }

 private:
  RefsJobState state_;
};

}  // namespace

RefsJob RefsJob::create(std::filesystem::path path, const RepoWorkers& workers) {
  auto pending = std::make_shared<PendingFlags>();
  RefsState empty{std::make_shared<const RefsSnapshot>(), nullptr};
  auto job = refresh::Job<std::monostate, RefsState>::create(
      workers, std::move(empty), [&](refresh::ResultCell<RefsState> cell) {
        RefsJobState state;
        state.path = std::move(path);
        // Read before the cell is moved into the state two lines below.
        state.current = cell.latest();
        state.pending = pending;
        state.cell = std::move(cell);
        return std::make_unique<Handler>(std::move(state));
      });
  return RefsJob(std::move(job), std::move(pending));
}

void RefsJob::request(uint8_t flags) const {
  {
    std::lock_guard guard(pending_->lock);
    pending_->flags |= flags;
  }
  // Submitted after the flags are stored, so the run this asks for can find them.
  job_.submit(std::monostate{});
}

}  // namespace zorv_git::refs_view
