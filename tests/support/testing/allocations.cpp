#include "testing/allocations.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator calls these for every allocation and release (GCC ships no header
// for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#define ZORV_TESTING_WATCHES_ALLOCATIONS 1
#endif

namespace zorv_testing {

namespace {

std::atomic<int> g_watches{0};
std::atomic<size_t> g_largest{0};

#ifdef ZORV_TESTING_WATCHES_ALLOCATIONS
// Runs inside the allocator: it must neither allocate nor lock.
void on_malloc(const volatile void*, size_t size) {
  if (g_watches.load(std::memory_order_relaxed) == 0) return;
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}
void on_free(const volatile void*) {}

bool install() { return __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0; }
#else
bool install() { return false; }
#endif

}  // namespace

bool LargestAllocation::watched() {
  static const bool installed = install();
  return installed;
}

LargestAllocation::LargestAllocation() {
  watched();
  g_largest.store(0);
  g_watches.fetch_add(1);
}

LargestAllocation::~LargestAllocation() { g_watches.fetch_sub(1); }

size_t LargestAllocation::bytes() const { return g_largest.load(); }

}  // namespace zorv_testing
