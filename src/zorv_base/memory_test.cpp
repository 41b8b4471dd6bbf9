#include "zorv_base/memory.h"

#include <gtest/gtest.h>

namespace zorv_base::memory {
namespace {

using namespace std::chrono_literals;

TEST(GiveBack, ABurstOfRequestsGivesBackOnceAfterTheLast) {
  ASSERT_TRUE(wait_given_back(10s));
  const uint64_t before = given_back_count();
  for (int i = 0; i < 5; ++i) give_back_soon();
  ASSERT_TRUE(wait_given_back(10s));
  EXPECT_EQ(given_back_count(), before + 1);
  // A later request gives back again, on a thread started anew.
  give_back_soon();
  ASSERT_TRUE(wait_given_back(10s));
  EXPECT_EQ(given_back_count(), before + 2);
}

}  // namespace
}  // namespace zorv_base::memory
