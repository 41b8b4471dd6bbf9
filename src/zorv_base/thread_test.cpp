/*
 * Checks that a thread's name is cut to 15 bytes, and that settling waits for threads that end in
 * time and returns the names of those still running.
 */
#include "zorv_base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace zorv_base {
namespace {

TEST(ThreadName, IsCutTo15Bytes) {
  std::promise<std::string> seen;
  ASSERT_TRUE(spawn_detached("zorv-commit-graph", [&] { seen.set_value(current_thread_name()); }));
  EXPECT_EQ(seen.get_future().get(), "zorv-commit-gra");
  EXPECT_EQ(thread_name_prefix("zorv-repo-0"), "zorv-repo-0");
  // The two-byte character would end at byte 16, so it is dropped whole and 14 bytes remain.
  EXPECT_EQ(thread_name_prefix("aaaaaaaaaaaaaa\xC3\xA9"), "aaaaaaaaaaaaaa");
}

TEST(SettleThreads, WaitsForEndingThreadsAndNamesTheOnesStillRunning) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> quick_ended{false};
  ASSERT_TRUE(spawn_detached("held", [released] { released.wait(); }));
  ASSERT_TRUE(spawn_detached("quick", [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    quick_ended = true;
  }));
  // "quick" ends after about 20 ms, well within the 300, while "held" blocks until `release` is
  // set.
  EXPECT_EQ(settle_threads(std::chrono::milliseconds(300)), std::vector<std::string>{"held"});
  EXPECT_TRUE(quick_ended);
  release.set_value();
  EXPECT_TRUE(settle_threads(std::chrono::seconds(10)).empty());
}

}  // namespace
}  // namespace zorv_base
