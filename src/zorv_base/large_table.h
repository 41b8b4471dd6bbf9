#pragma once

// Large tables of a load (a history's per-commit tables, the lane layout's) get their room once.
// Their pages stay ordinary ones: asking for 2 MiB pages made the first load of a process wait
// on the kernel's compaction, at times for hundreds of milliseconds, for a few percent less
// address translation afterwards.

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace zorv_base {

// From the first call on, blocks of 2 MiB or more are mapped each on their own and given back
// when freed. The C library's threshold otherwise rises to the size of the largest mapped block
// freed, and the next load's tables then come from its heaps, which keep their pages once
// freed: each load of a large history kept tens of megabytes more than the one before.
void keep_large_blocks_mapped();

// Writes the pages of [data, data + bytes) that are not in memory yet, as a first write would,
// without changing what the table holds: for a thread other than the one filling it, which
// then finds them written. Pages the range only partly covers are left alone; nothing happens
// where the system cannot.
void write_pages_ahead(const void* data, size_t bytes);

// Gives the whole pages of [data, data + bytes) back to the system, for the front of a table
// that is never read again: they read as zeros afterwards. Returns the bytes from `data` to the
// end of the last page given back (0 when none was), where the next call can start.
size_t give_back_pages(const void* data, size_t bytes);

// Room for `n` elements of a large table. With `write_pages`, the pages are written now (on a
// thread that would otherwise wait) rather than one by one as the table is first filled; the
// table stays empty.
template <class Vector>
void reserve_large(Vector& v, size_t n, bool write_pages = false) {
  v.reserve(n);
  if (write_pages) {
    v.resize(v.capacity());
    v.clear();
  }
}

// An allocator whose sizing leaves new elements of a trivial type unwritten: a table sized
// before it is filled, element by element, gets its pages only as they are written.
template <class T>
struct UnwrittenAllocator : std::allocator<T> {
  static_assert(std::is_trivially_default_constructible_v<T>);
  template <class U>
  struct rebind {
    using other = UnwrittenAllocator<U>;
  };
  UnwrittenAllocator() noexcept = default;
  template <class U>
  UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::construct_at(p, std::forward<Args>(args)...);
  }
};

// A table of unwritten elements once sized.
template <class T>
using UnwrittenVector = std::vector<T, UnwrittenAllocator<T>>;

}  // namespace zorv_base
