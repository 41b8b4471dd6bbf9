#include "zorv_git/loader/row_order.h"

#include <algorithm>

namespace zorv_git::loader {

namespace {

// The ordering itself, over heap keys that compare as (time, commit) do; `key_of` makes one
// and `commit_of` reads the commit back.
template <class Key, class KeyOf, class CommitOf>
bool order_by(RowOrder& rows, size_t n, std::vector<uint32_t>& children, std::span<const uint32_t> parent_starts,
              std::span<const uint32_t> parents, const std::function<bool()>& superseded, RowFeed* feed,
              KeyOf key_of, CommitOf commit_of) {
  constexpr uint32_t kCheckEvery = 4096;
  rows.order.clear();
  rows.order.reserve(n);
  rows.row_of.assign(n, kNoRun);
  // However the ordering ends, the feed learns that no more rows come; rows it was given
  // before an early end are not counted then.
  struct Finish {
    RowFeed* feed;
    uint32_t rows = 0;
    void end(size_t count) { rows = static_cast<uint32_t>(count); }
    ~Finish() {
      if (!feed) return;
      feed->publish(rows | RowFeed::kFinished);
    }
  } finish{feed};
  if (feed) {
    feed->order = rows.order.data();
    feed->row_of = rows.row_of.data();
  }
  std::vector<Key> heap;
  for (uint32_t w = 0; w < n; ++w)
    if (children[w] == 0) heap.push_back(key_of(w));
  std::make_heap(heap.begin(), heap.end());
  // Most commits make their first parent ready, and it is usually the newest ready commit: it
  // is held outside the heap while it is greater than everything in it, sparing a push and a pop.
  std::optional<Key> held;
  auto push = [&](Key k) {
    heap.push_back(k);
    std::push_heap(heap.begin(), heap.end());
  };
  while (held || !heap.empty()) {
    if (rows.order.size() % kCheckEvery == 0 && superseded()) return false;
    uint32_t w;
    if (held) {
      w = commit_of(*held);
      held.reset();
    } else {
      std::pop_heap(heap.begin(), heap.end());
      w = commit_of(heap.back());
      heap.pop_back();
    }
    const auto row = static_cast<uint32_t>(rows.order.size());
    std::atomic_ref<uint32_t>(rows.row_of[w]).store(row, std::memory_order_relaxed);
    rows.order.push_back(w);
    if (feed && (row + 1) % RowFeed::kFeedBatch == 0) {
      feed->publish(row + 1);
    }
    if (uint32_t s = parent_starts[w]; s != kNoRun) {
      for (uint32_t at = s;; ++at) {
        uint32_t p = parents[at] & ~kLastParent;
        if (--children[p] == 0) {
          Key ready = key_of(p);
          if (held) {
            if (*held < ready) std::swap(*held, ready);
            push(ready);
          } else if (heap.empty() || heap.front() < ready) {
            held = ready;
          } else {
            push(ready);
          }
        }
        if (parents[at] & kLastParent) break;
      }
    }
  }
  finish.end(rows.order.size());
  return true;
}

}  // namespace

bool order_rows(RowOrder& out, std::span<const int64_t> times, std::vector<uint32_t> children,
                std::span<const uint32_t> parent_starts, std::span<const uint32_t> parents,
                const std::function<bool()>& superseded, RowFeed* feed) {
  const size_t n = times.size();
  auto [low, high] = std::minmax_element(times.begin(), times.end());
  // Times within 2^32 seconds of each other (any real history) and the walk index fit one
  // 64-bit key, which the heap compares in one step.
  if (n == 0 || static_cast<uint64_t>(*high) - static_cast<uint64_t>(*low) < (uint64_t(1) << 32)) {
    const int64_t base = n == 0 ? 0 : *low;
    return order_by<uint64_t>(
        out, n, children, parent_starts, parents, superseded, feed,
        [&](uint32_t w) { return (static_cast<uint64_t>(times[w]) - static_cast<uint64_t>(base)) << 32 | w; },
        [](uint64_t key) { return static_cast<uint32_t>(key); });
  }
  struct Ready {
    int64_t time;
    uint32_t commit;
    bool operator<(const Ready& other) const {
      return time != other.time ? time < other.time : commit < other.commit;
    }
  };
  return order_by<Ready>(
      out, n, children, parent_starts, parents, superseded, feed, [&](uint32_t w) { return Ready{times[w], w}; },
      [](const Ready& r) { return r.commit; });
}

bool order_rows(RowOrder& out, std::span<const uint32_t> offsets, std::vector<uint32_t> children,
                std::span<const uint32_t> parent_starts, std::span<const uint32_t> parents,
                const std::function<bool()>& superseded, RowFeed* feed) {
  return order_by<uint64_t>(
      out, offsets.size(), children, parent_starts, parents, superseded, feed,
      [&](uint32_t w) { return static_cast<uint64_t>(offsets[w]) << 32 | w; },
      [](uint64_t key) { return static_cast<uint32_t>(key); });
}

std::optional<RowOrder> order_rows(std::span<const int64_t> times, std::vector<uint32_t> children,
                                   std::span<const uint32_t> parent_starts, std::span<const uint32_t> parents,
                                   const std::function<bool()>& superseded) {
  RowOrder rows;
  if (!order_rows(rows, times, std::move(children), parent_starts, parents, superseded, nullptr)) return std::nullopt;
  return rows;
}

}  // namespace zorv_git::loader
