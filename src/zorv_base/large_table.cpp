/*
 * Sets how the C library and the kernel hold the memory of large tables. The two page functions
 * round their range inwards to whole pages, so data that shares a page with either end is left
 * alone.
 */
#include "zorv_base/large_table.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

namespace zorv_base {

void keep_large_blocks_mapped() {
  static std::once_flag once;
  // Setting the threshold explicitly also stops glibc from adjusting it by itself.
  std::call_once(once, [] { (void)::mallopt(M_MMAP_THRESHOLD, 2 << 20); });
}

void write_pages_ahead(const void* data, size_t bytes) {
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (page == 0 || data == nullptr) return;
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + bytes) / page * page;
  if (end <= first) return;
#ifdef MADV_POPULATE_WRITE
  (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
}

size_t give_back_pages(const void* data, size_t bytes) {
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (page == 0 || data == nullptr) return 0;
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + bytes) / page * page;
  if (end <= first) return 0;
  if (::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED) != 0) return 0;
  // Counted from `data`, not from the first whole page: with 4096-byte pages, 10000 bytes at
  // address 4000 free 4096 to 12288 and return 8288.
  return end - start;
}

}  // namespace zorv_base
