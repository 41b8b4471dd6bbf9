#pragma once

// Large arrays that are read at random (a history's per-commit tables, a commit-graph file)
// spend much of their time on page faults and address translation with 4 KiB pages. Asking the
// kernel for 2 MiB pages over them, before they are first written, saves most of both.

#include <cstddef>

namespace zorv_base {

// Asks for huge pages over the whole 2 MiB blocks inside [data, data + bytes). Only a hint:
// blocks already touched, a kernel without transparent huge pages or a range shorter than one
// block keep ordinary pages.
void advise_huge_pages(const void* data, size_t bytes);

}  // namespace zorv_base
