/*
 * Rounds a range inwards to whole 2 MiB blocks and passes only those to madvise, whose result is
 * ignored because the request is a hint.
 */
#include "zorv_base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace zorv_base {

void advise_huge_pages(const void* data, size_t bytes) {
  constexpr uintptr_t kBlock = uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kBlock - 1) & ~(kBlock - 1);
  // A range from 1 MiB to 7 MiB gives the blocks from 2 MiB to 6 MiB.
  const uintptr_t end = (begin + bytes) & ~(kBlock - 1);
  if (data == nullptr || end <= first) return;
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace zorv_base
