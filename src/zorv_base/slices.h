#pragma once

// Work over a range split in consecutive slices, each on a helper thread of its own.

#include <cstdint>
#include <system_error>
#include <vector>

#include "zorv_base/helpers.h"

namespace zorv_base {

// Calls f(part, begin, end) for `parts` consecutive slices of [0, count), each on a thread of
// its own but the first, which runs here; the ones no thread could be had for run here too.
// Returns once all of them have.
template <class F>
void run_in_slices(uint64_t count, unsigned parts, F&& f) {
  if (parts == 0) parts = 1;
  auto bound = [&](unsigned part) { return count / parts * part + count % parts * part / parts; };
  std::vector<HelperRun> helpers;
  unsigned part = 1;
  try {
    helpers.reserve(parts - 1);
    for (; part < parts; ++part)
      helpers.push_back(HelperRun::start([&f, part, b = bound(part), e = bound(part + 1)] { f(part, b, e); }));
  } catch (const std::system_error&) {
  }
  f(0u, bound(0), bound(1));
  for (unsigned rest = part; rest < parts; ++rest) f(rest, bound(rest), bound(rest + 1));
  for (HelperRun& h : helpers) h.join();
}

}  // namespace zorv_base
