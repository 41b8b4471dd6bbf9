#pragma once

// The row order of a walked history: a commit takes the next row once all its children have
// theirs; among the ready commits the newest commit time goes first, then the one discovered
// later (the higher walk index).

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace zorv_git::loader {

// Parent runs are flat, as the walk lays them out: `parent_starts[c]` is the first entry of
// c's run (kNoRun for none) and bit 31 of `parents` marks a run's last entry.
inline constexpr uint32_t kNoRun = 0xFFFFFFFFu;
inline constexpr uint32_t kLastParent = 0x80000000u;

// A count one thread raises for another to follow: bit 31 says it will not change again. The
// writer releases what it wrote with each new value.
struct Progress {
  static constexpr uint32_t kFinished = 0x80000000u;
  static constexpr int kSpins = 2000;
  std::atomic<uint32_t> state{0};

  void publish(uint32_t value) {
    state.store(value, std::memory_order_release);
    state.notify_all();
  }

  // Waits until the state is no longer `seen` and reads it into `seen`; false at once when
  // `seen` says no more change comes.
  bool await_change(uint32_t& seen) const {
    if (seen & kFinished) return false;
    // The next change is a few microseconds away: a reader that slept would make each of the
    // writer's notifications a system call, so it spins a while first.
    for (int spin = 0; spin < kSpins; ++spin) {
      const uint32_t now = state.load(std::memory_order_acquire);
      if (now != seen) {
        seen = now;
        return true;
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    state.wait(seen, std::memory_order_acquire);
    seen = state.load(std::memory_order_acquire);
    return true;
  }
};

// The rows as they are ordered, for a reader on another thread. `state` holds the number of
// rows whose `order` and `row_of` entries are written and, in bit 31, that no more will come;
// it changes at least every kFeedBatch rows and at the end. A reader reads `row_of` entries
// through std::atomic_ref, since they are written while it reads.
struct RowFeed : Progress {
  static constexpr uint32_t kFeedBatch = 256;
  const uint32_t* order = nullptr;  // valid once state is not 0
  uint32_t* row_of = nullptr;        // idem
};

struct RowOrder {
  std::vector<uint32_t> order;   // row to walk index, top row first
  std::vector<uint32_t> row_of;  // walk index to row; kNoRun for a commit that got none
};

// `children` holds each commit's number of children and is used up. Commits on a cycle never
// become ready and get no row, so the order is then shorter than the walk. Nothing once
// `superseded` answers true (it is asked every 4096 rows).
std::optional<RowOrder> order_rows(std::span<const int64_t> times, std::vector<uint32_t> children,
                                   std::span<const uint32_t> parent_starts, std::span<const uint32_t> parents,
                                   const std::function<bool()>& superseded);

// As above, into `out`; false when superseded. With a `feed`, the rows are also handed to it as
// they come and it is marked finished however the ordering ends; `out` must then stay in place
// until its reader has seen that.
bool order_rows(RowOrder& out, std::span<const int64_t> times, std::vector<uint32_t> children,
                std::span<const uint32_t> parent_starts, std::span<const uint32_t> parents,
                const std::function<bool()>& superseded, RowFeed* feed);

// As above, over the times as offsets from any time at or below the oldest, each below 2^32
// (any real history): they order as the times do.
bool order_rows(RowOrder& out, std::span<const uint32_t> offsets, std::vector<uint32_t> children,
                std::span<const uint32_t> parent_starts, std::span<const uint32_t> parents,
                const std::function<bool()>& superseded, RowFeed* feed);

}  // namespace zorv_git::loader
