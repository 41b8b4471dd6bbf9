#include "zorv_git/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

#include "zorv_base/thread.h"

namespace zorv_git {
namespace {

TEST(Workers, ThreadCountIsClampedTo2Through8) {
  EXPECT_EQ(clamp_worker_count(1), 2u);
  EXPECT_EQ(clamp_worker_count(0), 2u);
  EXPECT_EQ(clamp_worker_count(std::nullopt), 2u);
  EXPECT_EQ(clamp_worker_count(5), 5u);
  EXPECT_EQ(clamp_worker_count(64), 8u);
  size_t n = worker_thread_count();
  EXPECT_GE(n, 2u);
  EXPECT_LE(n, 8u);
}

TEST(Workers, ThreadsAreNamedByIndex) {
  RepoWorkers workers = RepoWorkers::start(8);
  EXPECT_EQ(workers.started(), 8u);
  std::mutex m;
  std::condition_variable cv;
  std::set<std::string> names;
  int arrived = 0, finished = 0;
  // Hold eight tasks at once so every thread takes one.
  for (int i = 0; i < 8; ++i) {
    workers.send([&] {
      std::unique_lock l(m);
      names.insert(zorv_base::current_thread_name());
      ++arrived;
      cv.notify_all();
      cv.wait(l, [&] { return arrived >= 8; });
      ++finished;
      cv.notify_all();
    });
  }
  std::unique_lock l(m);
  cv.wait(l, [&] { return finished == 8; });
  std::set<std::string> expected;
  for (int i = 0; i < 8; ++i) expected.insert("zorv-repo-" + std::to_string(i));
  EXPECT_EQ(names, expected);
}

TEST(Workers, SendFailsOnceNoReceiverIsLeftAndQueuedTasksAreDestroyed) {
  auto [workers, receiver] = RepoWorkers::channel();
  auto held = std::make_shared<int>(1);
  workers.send([held] {});
  EXPECT_EQ(held.use_count(), 2);
  { auto gone = std::move(receiver); }
  EXPECT_EQ(held.use_count(), 1);
  Task task = [held] {};
  EXPECT_FALSE(workers.send(task));
  EXPECT_TRUE(static_cast<bool>(task));  // left with the caller
}

// A task that throws (memory ran out in a reader) ends alone: its state goes, and the thread
// takes the next task instead of ending the program.
TEST(Workers, ATaskThatThrowsEndsAloneAndTheThreadTakesTheNext) {
  RepoWorkers workers = RepoWorkers::start(1);
  auto held = std::make_shared<int>(1);
  workers.send([held] { throw std::bad_alloc(); });
  workers.send([held] { throw std::runtime_error("a reader gave up"); });
  std::mutex m;
  std::condition_variable cv;
  bool ran = false;
  workers.send([&] {
    std::lock_guard l(m);
    ran = true;
    cv.notify_all();
  });
  std::unique_lock l(m);
  ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return ran; }));
  EXPECT_EQ(held.use_count(), 1) << "the failed tasks' state was let go";
}

TEST(Workers, AFailureIsToldInTheSystemsWords) {
  auto thrown = [](auto e) { return failure_text(std::make_exception_ptr(e)); };
  EXPECT_EQ(thrown(std::bad_alloc()), "there was not enough memory for it");
  EXPECT_EQ(thrown(std::length_error("vector::reserve")), "vector::reserve");
  EXPECT_EQ(thrown(42), "it failed for a reason it did not tell");
}

TEST(Workers, QueueEndsWhenTheLastSenderGoes) {
  auto [workers, receiver] = RepoWorkers::channel();
  RepoWorkers copy = workers;
  { auto gone = std::move(workers); }
  copy.send([] {});
  EXPECT_TRUE(receiver.recv().has_value());
  { auto gone = std::move(copy); }
  EXPECT_FALSE(receiver.recv().has_value());
}

// At quit the workers end once the queued tasks ran, while views being torn down still hold
// copies; nothing new is taken.
TEST(Workers, StopEndsTheWorkersAfterTheQueuedTasksWhileCopiesRemain) {
  std::atomic<int> ran{0};
  RepoWorkers workers = RepoWorkers::start(2);
  RepoWorkers kept = workers;
  for (int i = 0; i < 4; ++i) workers.send([&ran] { ++ran; });
  workers.stop();
  Task late = [&ran] { ran += 100; };
  EXPECT_FALSE(kept.send(late));
  EXPECT_TRUE(static_cast<bool>(late));  // left with the caller
  EXPECT_EQ(zorv_base::settle_threads(std::chrono::seconds(10)), std::vector<std::string>{});
  EXPECT_EQ(ran.load(), 4);
}

}  // namespace
}  // namespace zorv_git
