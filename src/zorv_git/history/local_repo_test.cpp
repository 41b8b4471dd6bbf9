#include "zorv_git/history/local_repo.h"

#include <gtest/gtest.h>

#include <chrono>

#include "testing/git_repo.h"
#include "zorv_base/memory.h"
#include "zorv_git/diff/diff_testing.h"

namespace zorv_git::history {
namespace {

using namespace std::chrono_literals;

// A handle is kept from one request to the next and closed once no request uses it and memory
// is given back, as it is a while after the last request. The next request opens it again.
TEST(LocalRepo, AnIdleHandleIsClosedWhenMemoryIsGivenBack) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1", "first");
  auto history = testing::load_history(repo.path());
  ASSERT_NE(history, nullptr);
  ASSERT_TRUE(zorv_base::memory::wait_given_back(10s));
  close_idle_handles();
  ASSERT_EQ(open_handles(), 0u);

  LocalRepo local;
  {
    auto lease = local.for_history(*history);
    ASSERT_TRUE(lease.has_value());
    EXPECT_TRUE(lease->opened());
    ASSERT_NE(lease->get(), nullptr);
    // In use: not closed under the request.
    close_idle_handles();
    EXPECT_EQ(open_handles(), 1u);
  }
  {
    auto lease = local.for_history(*history);
    ASSERT_TRUE(lease.has_value());
    EXPECT_FALSE(lease->opened());  // kept between requests
  }
  // The end of the last request asked for it.
  ASSERT_TRUE(zorv_base::memory::wait_given_back(10s));
  EXPECT_EQ(open_handles(), 0u);
  auto lease = local.for_history(*history);
  ASSERT_TRUE(lease.has_value());
  EXPECT_TRUE(lease->opened());
  EXPECT_NE(lease->get(), nullptr);
}

}  // namespace
}  // namespace zorv_git::history
