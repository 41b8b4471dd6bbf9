/*
 * Passes the latest snapshot to readers through a mutex, a version count and two ways of waking. A
 * reader compares the cell's version with the last one it took, so several sets between two polls
 * yield just the newest value. Polling readers leave a waker under their id, while blocking
 * readers sleep on the condition variable.
 */
#include "zorv_store/store/snapshot_cell.h"

#include <utility>

#include "zorv_store/store/store.h"

namespace zorv_store::store {

// Takes the lock held and leaves it released, so a waker that polls the cell at once cannot
// deadlock. A registration serves for one wake.
void SnapshotCell::wake_all(std::unique_lock<std::mutex>& guard) {
  std::vector<Waiter> woken = std::move(waiters_);
  waiters_.clear();
  guard.unlock();
  changed_.notify_all();
  for (Waiter& w : woken) std::move(w.waker).wake();
}

void SnapshotCell::set(std::shared_ptr<const Snapshot> snapshot) {
  std::unique_lock guard(lock_);
  std::swap(value_, snapshot);
  ++version_;
  wake_all(guard);
  // The replaced snapshot is released here, after the lock.
}

std::shared_ptr<const Snapshot> SnapshotCell::get() const {
  std::lock_guard guard(lock_);
  return value_;
}

void SnapshotCell::close() {
  std::unique_lock guard(lock_);
  closed_ = true;
  wake_all(guard);
}

SnapshotReader& SnapshotReader::operator=(const SnapshotReader& other) {
  if (this != &other) {
    unregister();
    cell_ = other.cell_;
    last_seen_ = other.last_seen_;
  }
  return *this;
}

// The id moves along, so the source's destructor leaves the registration alone.
SnapshotReader::SnapshotReader(SnapshotReader&& other) noexcept
    : cell_(std::move(other.cell_)), last_seen_(other.last_seen_), id_(std::exchange(other.id_, 0)) {}

SnapshotReader& SnapshotReader::operator=(SnapshotReader&& other) noexcept {
  if (this != &other) {
    unregister();
    cell_ = std::move(other.cell_);
    last_seen_ = other.last_seen_;
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

// Needs the cell's lock. A new value goes before closed, so the last snapshot is still delivered
// after close.
SnapshotReader::Poll SnapshotReader::take_newer() {
  if (cell_->version_ != last_seen_) {
    last_seen_ = cell_->version_;
    return {State::Value, cell_->value_};
  }
  if (cell_->closed_) return {State::Closed, nullptr};
  return {};
}

SnapshotReader::Poll SnapshotReader::poll_newer(const zorv_base::Waker& waker) {
  std::lock_guard guard(cell_->lock_);
  Poll poll = take_newer();
  if (poll.state != State::Pending) return poll;
  if (id_ == 0) id_ = cell_->next_id_++;
  for (auto& w : cell_->waiters_) {
    if (w.id == id_) {
      if (!w.waker.will_wake(waker)) w.waker = waker;
      return poll;
    }
  }
  cell_->waiters_.push_back({id_, waker});
  return poll;
}

SnapshotReader::Poll SnapshotReader::wait_newer(std::chrono::steady_clock::duration timeout) {
  std::unique_lock guard(cell_->lock_);
  cell_->changed_.wait_for(guard, timeout, [&] { return cell_->version_ != last_seen_ || cell_->closed_; });
  return take_newer();
}

void SnapshotReader::unregister() {
  if (!cell_ || id_ == 0) return;
  // Outlives the inner block, so the wakers are destroyed after the lock is released.
  std::vector<SnapshotCell::Waiter> removed;
  {
    std::lock_guard guard(cell_->lock_);
    auto& ws = cell_->waiters_;
    for (auto it = ws.begin(); it != ws.end();) {
      if (it->id == id_) {
        removed.push_back(std::move(*it));
        it = ws.erase(it);
      } else {
        ++it;
      }
    }
  }
  id_ = 0;
}

}  // namespace zorv_store::store
