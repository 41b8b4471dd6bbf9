// Any bytes as an index file and its shared index (the input's first four bytes, big-endian,
// say how many of the rest are the index file): either is refused, or what is read holds its
// entries in git's order, each with a path; its cached trees are checked without harm.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "zorv_git/status/index_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t own = (size_t{data[0]} << 24) | (size_t{data[1]} << 16) | (size_t{data[2]} << 8) | data[3];
  if (own > size - 4) return 0;
  const std::span<const uint8_t> index(data + 4, own);
  const std::vector<uint8_t> shared(data + 4 + own, data + size);
  (void)zorv_git::status::parse_index_file(index);
  (void)zorv_git::status::cached_trees_fault(index);
  auto split = zorv_git::status::parse_split_index(
      index, [&](const zorv_git::Oid&) -> std::expected<std::vector<uint8_t>, std::string> { return shared; });
  if (!split || !*split) return 0;
  const auto& entries = (*split)->entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].path.empty()) std::abort();
    if (i > 0) {
      const auto& a = entries[i - 1];
      const auto& b = entries[i];
      const int sa = (a.flags >> 12) & 3, sb = (b.flags >> 12) & 3;
      if (!(a.path < b.path || (a.path == b.path && sa < sb))) std::abort();
    }
  }
  (void)zorv_git::status::index_file_of(**split);
  return 0;
}
