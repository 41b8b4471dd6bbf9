#pragma once

// Large arrays that are read at random (a history's per-commit tables, a commit-graph file)
// spend much of their time on page faults and address translation with 4 KiB pages. Asking the
// kernel for 2 MiB pages over them, before they are first written, saves most of both.

#include <cstddef>
#include <vector>

namespace zorv_base {

// Asks for huge pages over the whole 2 MiB blocks inside [data, data + bytes). Only a hint:
// blocks already touched, a kernel without transparent huge pages or a range shorter than one
// block keep ordinary pages.
void advise_huge_pages(const void* data, size_t bytes);

// Room for `n` elements of a large table, on huge pages where it is large. With `write_pages`,
// the pages are written now (on a thread that would otherwise wait) rather than one by one as
// the table is first filled; the table stays empty.
template <class T>
void reserve_large(std::vector<T>& v, size_t n, bool write_pages = false) {
  v.reserve(n);
  advise_huge_pages(v.data(), v.capacity() * sizeof(T));
  if (write_pages) {
    v.resize(v.capacity());
    v.clear();
  }
}

}  // namespace zorv_base
