#pragma once

// The cell that holds the store's current Snapshot: replaced whole at every publish, with a
// version number, so that readers poll (with a waker) or block for a newer one and skip what
// they missed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zorv_base/waker.h"

namespace zorv_store::store {

struct Snapshot;

class SnapshotCell {
 public:
  explicit SnapshotCell(std::shared_ptr<const Snapshot> first) : value_(std::move(first)) {}

  // Replaces the snapshot, adds one to the version and wakes every waiter.
  void set(std::shared_ptr<const Snapshot> snapshot);
  std::shared_ptr<const Snapshot> get() const;
  // No more snapshots will come; waiters are woken.
  void close();

 private:
  friend class SnapshotReader;
  struct Waiter {
    uint64_t id;
    zorv_base::Waker waker;
  };
  void wake_all(std::unique_lock<std::mutex>& guard);

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::shared_ptr<const Snapshot> value_;
  uint64_t version_ = 1;
  std::vector<Waiter> waiters_;
  uint64_t next_id_ = 1;
  bool closed_ = false;
};

// A reader of the cell, remembering the last version it was handed.
class SnapshotReader {
 public:
  enum class State : uint8_t { Value, Closed, Pending };
  struct Poll {
    State state = State::Pending;
    std::shared_ptr<const Snapshot> value;
  };

  SnapshotReader() = default;
  // A reader whose first poll yields the cell's current snapshot.
  explicit SnapshotReader(std::shared_ptr<SnapshotCell> cell) : cell_(std::move(cell)) {}
  SnapshotReader(const SnapshotReader& other) : cell_(other.cell_), last_seen_(other.last_seen_) {}
  SnapshotReader& operator=(const SnapshotReader& other);
  SnapshotReader(SnapshotReader&& other) noexcept;
  SnapshotReader& operator=(SnapshotReader&& other) noexcept;
  ~SnapshotReader() { unregister(); }

  // A snapshot newer than the last one handed out, closed, or pending (and `waker` is woken at
  // the next publish).
  Poll poll_newer(const zorv_base::Waker& waker);
  // Blocks until there is a newer snapshot, the cell closes or `timeout` passes.
  Poll wait_newer(std::chrono::steady_clock::duration timeout);

 private:
  void unregister();
  Poll take_newer();

  std::shared_ptr<SnapshotCell> cell_;
  uint64_t last_seen_ = 0;
  uint64_t id_ = 0;
};

}  // namespace zorv_store::store
