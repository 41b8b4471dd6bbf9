#pragma once

// The largest single allocation the process made while a watch was on, as the address
// sanitizer's allocator sees them: for tests that a reader sizes nothing by a count it read.

#include <cstddef>

namespace zorv_testing {

class LargestAllocation {
 public:
  // Whether allocations can be watched in this build (only under the address sanitizer).
  static bool watched();

  LargestAllocation();
  ~LargestAllocation();
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;

  // The largest allocation since the watch began, on any thread.
  size_t bytes() const;
};

}  // namespace zorv_testing
