#include "zorv_git/loader/row_order.h"

#include <algorithm>

namespace zorv_git::loader {

std::optional<RowOrder> order_rows(std::span<const int64_t> times, std::vector<uint32_t> children,
                                   std::span<const uint32_t> parent_starts, std::span<const uint32_t> parents,
                                   const std::function<bool()>& superseded) {
  constexpr uint32_t kCheckEvery = 4096;
  const size_t n = times.size();
  RowOrder rows;
  rows.order.reserve(n);
  rows.row_of.assign(n, kNoRun);
  // Heap entries carry their time, so that comparisons stay inside the heap.
  struct Ready {
    int64_t time;
    uint32_t commit;
  };
  auto lower = [](const Ready& a, const Ready& b) { return a.time != b.time ? a.time < b.time : a.commit < b.commit; };
  std::vector<Ready> heap;
  for (uint32_t w = 0; w < n; ++w)
    if (children[w] == 0) heap.push_back({times[w], w});
  std::make_heap(heap.begin(), heap.end(), lower);
  // Most commits make their first parent ready, and it is usually the newest ready commit: it
  // is held outside the heap while it is greater than everything in it, sparing a push and a pop.
  std::optional<Ready> held;
  auto push = [&](Ready r) {
    heap.push_back(r);
    std::push_heap(heap.begin(), heap.end(), lower);
  };
  while (held || !heap.empty()) {
    if (rows.order.size() % kCheckEvery == 0 && superseded()) return std::nullopt;
    uint32_t w;
    if (held) {
      w = held->commit;
      held.reset();
    } else {
      std::pop_heap(heap.begin(), heap.end(), lower);
      w = heap.back().commit;
      heap.pop_back();
    }
    rows.row_of[w] = static_cast<uint32_t>(rows.order.size());
    rows.order.push_back(w);
    if (uint32_t s = parent_starts[w]; s != kNoRun) {
      for (uint32_t at = s;; ++at) {
        uint32_t p = parents[at] & ~kLastParent;
        if (--children[p] == 0) {
          Ready ready{times[p], p};
          if (held) {
            if (lower(*held, ready)) std::swap(*held, ready);
            push(ready);
          } else if (heap.empty() || lower(heap.front(), ready)) {
            held = ready;
          } else {
            push(ready);
          }
        }
        if (parents[at] & kLastParent) break;
      }
    }
  }
  return rows;
}

}  // namespace zorv_git::loader
