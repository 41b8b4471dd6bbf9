/*
 * Runs a real shell child on a second thread, ends it through end_running, and checks that run
 * then refuses until reopen_for_test clears the shared flag.
 */
#include "zorv_update/child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "testing/temp_dir.h"

namespace zorv_update::child {
namespace {

using namespace std::chrono_literals;

// A download under way at quit ends at once, and none starts after it.
TEST(Child, TheQuitEndsTheRunningChildrenAndStartsNoMore) {
  zorv_testing::TempDir dir;
  const auto started = dir.path() / "started";
  // The touched file shows that the child is running before it is ended. With exec, sleep takes
  // over the shell's pid, so the signal ends the sleep itself and the output pipes close.
  const std::vector<std::string> argv = {"/bin/sh", "-c", "touch '" + started.string() + "'; exec sleep 60"};
  auto run_one = std::async(std::launch::async, [&] { return run(argv); });
  while (!std::filesystem::exists(started)) std::this_thread::sleep_for(5ms);
  end_running();
  ASSERT_EQ(run_one.wait_for(20s), std::future_status::ready);
  auto ended = run_one.get();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->exited) << "ended by the signal";
  // Removed so that its return would show that the refused command had run after all.
  std::filesystem::remove(started);
  auto refused = run(argv);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(std::filesystem::exists(started));
  detail::reopen_for_test();
  EXPECT_TRUE(run({"/bin/true"}));
}

}  // namespace
}  // namespace zorv_update::child
