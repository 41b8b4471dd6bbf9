#include "zorv_base/helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zorv_base/slices.h"

namespace zorv_base {
namespace {

TEST(HelperRun, RunsAtOnceBeyondTheParkedHelpersAndHandsBackWhatTheyThrew) {
  start_helpers(2);
  // Eight runs that each wait until all eight have started: they only end if every one has a
  // thread of its own, also nested ones and those beyond the parked helpers.
  constexpr int kRuns = 8;
  std::atomic<int> started{0};
  auto wait_for_all = [&] {
    ++started;
    while (started.load() < kRuns) std::this_thread::yield();
  };
  std::vector<HelperRun> runs;
  for (int i = 0; i < kRuns - 1; ++i) runs.push_back(HelperRun::start(wait_for_all));
  HelperRun outer = HelperRun::start([&] {
    HelperRun inner = HelperRun::start(wait_for_all);
    inner.join();
  });
  outer.join();
  for (HelperRun& r : runs) r.join();
  EXPECT_EQ(started.load(), kRuns);

  HelperRun failing = HelperRun::start([] { throw std::runtime_error("a failed part"); });
  EXPECT_TRUE(failing.joinable());
  EXPECT_THROW(failing.join(), std::runtime_error);
  EXPECT_FALSE(failing.joinable());

  // A dropped run is waited for.
  std::atomic<bool> done{false};
  { HelperRun dropped = HelperRun::start([&] { done = true; }); }
  EXPECT_TRUE(done.load());

  std::vector<int> slices(1000, 0);
  run_in_slices(slices.size(), 4, [&](unsigned part, uint64_t begin, uint64_t end) {
    for (uint64_t i = begin; i < end; ++i) slices[i] = static_cast<int>(part) + 1;
  });
  EXPECT_EQ(slices.front(), 1);
  EXPECT_EQ(slices.back(), 4);
  EXPECT_EQ(std::count(slices.begin(), slices.end(), 0), 0);
}

}  // namespace
}  // namespace zorv_base
