// Parses arbitrary bytes as a search query at a fixed instant in a zone whose offset jumps,
// checking that parsing never fails and that the query it gives is stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zorv_git/search/query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv_git::search;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  query::Now now{1'700'000'000, [](int64_t at) -> int64_t { return at < 1'700'000'000 ? 3600 : -34200; }};
  auto q = query::parse(text, now);
  if (q && !(*q == *query::parse(text, now))) std::abort();
  if (q && !q->has_terms() && q->unreadable.empty()) std::abort();
  return 0;
}
