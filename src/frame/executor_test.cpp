/*
 * Runs coroutine tasks through what they can wait on (timers, other tasks, result cells, one-shot
 * slots, worker closures) and through the ways they can end: completion, cancellation, detachment
 * and the end of the app. Most tests spawn on a TestApp and advance its clock by hand, so the
 * point at which each step runs is exact. Where a real thread is involved, the test loops in
 * run_until on a condition, because the wake arrives at an unknown moment. Tasks report back
 * through locals captured by reference.
 */
#include "frame/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "frame/app.h"
#include "frame/headless/headless.h"
#include "zorv_base/result_cell.h"

namespace frame {
namespace {

using namespace std::chrono_literals;
using headless::TestApp;

// Sets a flag when destroyed: shows that a task's frame (and its locals) went away.
struct DropFlag {
  bool* flag;
  explicit DropFlag(bool* f) : flag(f) {}
  // The source gives up its pointer, so destroying a moved-from flag reports nothing.
  DropFlag(DropFlag&& o) noexcept : flag(std::exchange(o.flag, nullptr)) {}
  ~DropFlag() {
    if (flag) *flag = true;
  }
};

// The inner timer is due at 20ms and the outer at 10ms. At 10ms the outer task logs and then waits
// on the inner one as its continuation; at 20ms the inner ends and wakes it, so both last entries
// appear in the same clock step.
TEST(Task, AwaitsTimersAndOtherTasksInOrder) {
  TestApp t;
  std::vector<std::string> log;
  Task<int> inner = t.app().spawn([&](AsyncApp cx) -> Task<int> {
    co_await cx.timer(20ms);
    log.push_back("inner");
    co_return 42;
  });
  // The closure owns the inner handle, and spawn keeps the closure alive as long as the task. Were
  // the handle dropped early, the inner task would be cancelled.
  Task<void> outer = t.app().spawn([&, inner = std::move(inner)](AsyncApp cx) mutable -> Task<void> {
    co_await cx.timer(10ms);
    log.push_back("outer waits");
    int v = co_await inner;
    log.push_back("got " + std::to_string(v));
  });
  t.run_until_parked();
  EXPECT_TRUE(log.empty());
  t.advance_clock(10ms);
  EXPECT_EQ(log, (std::vector<std::string>{"outer waits"}));
  t.advance_clock(10ms);
  EXPECT_EQ(log, (std::vector<std::string>{"outer waits", "inner", "got 42"}));
  EXPECT_TRUE(outer.is_ready());
}

// The two calls are never spawned, so each borrows the awaiting task's core and runs inside it,
// one after the other: 3 becomes 6 after 5ms, and 6 becomes 12 after 10ms. The result is written
// after the second call, hence still 0 at the halfway check.
TEST(Task, LazyCoroutinesRunInlineInTheAwaitingTask) {
  TestApp t;
  auto twice = [](AsyncApp cx, int v) -> Task<int> {
    co_await cx.timer(5ms);
    co_return v * 2;
  };
  int result = 0;
  Task<void> task = t.app().spawn([&](AsyncApp cx) -> Task<void> {
    int a = co_await twice(cx, 3);
    int b = co_await twice(cx, a);
    result = b;
  });
  t.advance_clock(5ms);
  EXPECT_EQ(result, 0);
  t.advance_clock(5ms);
  EXPECT_EQ(result, 12);
}

TEST(Task, DroppingTheHandleCancelsAndDestroysTheFrame) {
  TestApp t;
  bool ran_on = false, dropped = false;
  Task<void> task = t.app().spawn([&](AsyncApp cx) -> Task<void> {
    DropFlag guard(&dropped);
    co_await cx.timer(100ms);
    ran_on = true;
  });
  t.run_until_parked();
  EXPECT_FALSE(dropped);
  // Assigning an empty Task drops the old handle. The task is parked on its timer, not running, so
  // its frame is destroyed right here, before the clock moves.
  task = {};
  EXPECT_TRUE(dropped);
  t.advance_clock(200ms);
  EXPECT_FALSE(ran_on);
}

TEST(Task, ATaskThatDropsItsOwnHandleFinishesItsStepAndEnds) {
  TestApp t;
  std::optional<Task<void>> slot;
  int steps = 0;
  bool dropped = false;
  slot = t.app().spawn([&](AsyncApp cx) -> Task<void> {
    DropFlag guard(&dropped);
    co_await cx.timer(10ms);
    ++steps;
    // The frame can't be destroyed under running code, so cancellation waits for the next
    // suspension. The second increment still happens, then the second timer await ends the task:
    // steps stays at 2 and the guard is gone.
    slot.reset();  // the handle of this very task
    ++steps;
    co_await cx.timer(10ms);
    ++steps;
  });
  t.advance_clock(10ms);
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(dropped);
  t.advance_clock(10ms);
  EXPECT_EQ(steps, 2);
}

TEST(Task, DetachedTasksRunToTheirEnd) {
  TestApp t;
  bool done = false;
  // Without detach, the temporary handle would cancel the task at the end of this statement.
  t.app().spawn([&](AsyncApp cx) -> Task<void> {
    co_await cx.timer(30ms);
    done = true;
  }).detach();
  t.advance_clock(29ms);
  EXPECT_FALSE(done);
  // A timer is due once the clock has reached its deadline, so exactly 30ms is enough.
  t.advance_clock(1ms);
  EXPECT_TRUE(done);
}

TEST(Task, PendingTasksEndWithTheApp) {
  // Declared outside the block because the guard writes to it while the app is being destroyed.
  bool dropped = false;
  {
    TestApp t;
    t.app().spawn([&](AsyncApp cx) -> Task<void> {
      DropFlag guard(&dropped);
      co_await cx.timer(1h);
    }).detach();
    t.run_until_parked();
    EXPECT_FALSE(dropped);
  }
  EXPECT_TRUE(dropped);
}

TEST(Task, AwaitsAResultCellPublishedFromAnotherThread) {
  TestApp t;
  auto [cell, reader] = zorv_base::ResultCell<int>::create(0);
  std::vector<int> seen;
  bool closed = false;
  // Awaiting newer(reader) keeps only a pointer to the reader, so the reader lives in the closure,
  // which outlasts every await in the loop.
  Task<void> task = t.app().spawn([&, reader = std::move(reader)](AsyncApp) mutable -> Task<void> {
    for (;;) {
      auto poll = co_await newer(reader);
      if (poll.is_closed()) {
        closed = true;
        co_return;
      }
      seen.push_back(*poll.value);
      if (*poll.value == 2) co_return;
    }
  });
  // The initial value already counts as newer. Seeing it before the producer starts fixes the
  // expected order as 0, then 2.
  ASSERT_TRUE(t.run_until([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen, std::vector<int>{0});
  std::thread producer([&cell] {
    std::this_thread::sleep_for(5ms);
    cell.publish(2);
  });
  ASSERT_TRUE(t.run_until([&] { return task.is_ready(); }));
  producer.join();
  EXPECT_EQ(seen, (std::vector<int>{0, 2}));
  EXPECT_FALSE(closed);
}

TEST(Task, SeesAResultCellClose) {
  TestApp t;
  auto [cell, reader] = zorv_base::ResultCell<int>::create(7);
  bool closed = false;
  Task<void> task = t.app().spawn([&, reader = std::move(reader)](AsyncApp) mutable -> Task<void> {
    (void)co_await newer(reader);
    // The first await consumed the initial 7, so this one stays pending until the cell closes.
    auto poll = co_await newer(reader);
    closed = poll.is_closed();
  });
  t.run_until_parked();
  std::thread closer([c = std::move(cell)]() mutable { c = {}; });
  closer.join();
  ASSERT_TRUE(t.run_until([&] { return task.is_ready(); }));
  EXPECT_TRUE(closed);
}

TEST(Oneshot, DeliversAValueOrTheSendersEnd) {
  TestApp t;
  auto [sender, receiver] = oneshot<std::string>();
  auto [gone_sender, gone_receiver] = oneshot<int>();
  std::optional<std::string> got;
  // The outer optional tells whether the task stored an answer at all, the inner one whether that
  // answer held a value.
  std::optional<std::optional<int>> gone;
  Task<void> a = t.app().spawn([&, r = std::move(receiver)](AsyncApp) mutable -> Task<void> { got = co_await r; });
  Task<void> b = t.app().spawn([&, r = std::move(gone_receiver)](AsyncApp) mutable -> Task<void> { gone = co_await r; });
  t.run_until_parked();
  std::thread worker([s = std::move(sender), g = std::move(gone_sender)]() mutable {
    s.send("hello");
    // Assigning over the sender closes its old slot, which wakes the receiver with nothing. The
    // replacement has no state, so destroying it later does nothing.
    g = OneshotSender<int>(nullptr);
  });
  worker.join();
  ASSERT_TRUE(t.run_until([&] { return a.is_ready() && b.is_ready(); }));
  EXPECT_EQ(got, "hello");
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value());
}

// A task woken on another thread while its executor ends must not stay queued: the queue and
// the task would hold each other, and the leak checker fails the test at exit. The wake and
// the end race; many rounds make the losing order likely.
TEST(ForegroundExecutor, AWakeFromAnotherThreadAsItEndsLeavesNothingBehind) {
  struct StillClock final : Clock {
    Instant now() const override { return {}; }
  };
  StillClock clock;
  for (int round = 0; round < 500; ++round) {
    auto executor = std::make_unique<ForegroundExecutor>(clock, [] {});
    auto [sender, receiver] = oneshot<int>();
    executor->spawn([r = std::move(receiver)]() mutable -> Task<void> { (void)co_await r; }).detach();
    // Runs the task up to its await, so that the slot holds a waker. Otherwise the send below
    // would have no one to wake and there would be no race.
    ASSERT_TRUE(executor->run_ready());
    // Holds both threads until each has arrived, so that the send and the executor's end overlap
    // closely.
    std::latch go(2);
    std::thread waker([&go, s = std::move(sender)]() mutable {
      go.arrive_and_wait();
      s.send(1);
    });
    go.arrive_and_wait();
    executor.reset();
    waker.join();
  }
}

TEST(BackgroundExecutor, RunsClosuresOnWorkersAndSkipsDroppedOnes) {
  TestApp t(App::Options{1, nullptr});
  std::latch started(1), release(1);
  std::atomic<bool> second_ran = false;
  Task<int> first = t.app().background_executor().spawn([&] {
    started.count_down();
    release.wait();
    return 5;
  });
  // The first closure must occupy the worker before the second is queued, so that the second is
  // dropped while still waiting.
  started.wait();
  Task<void> second = t.app().background_executor().spawn([&] { second_ran = true; });
  second = {};
  release.count_down();
  int result = 0;
  Task<void> waiter = t.app().spawn([&, first = std::move(first)](AsyncApp) mutable -> Task<void> {
    result = co_await first;
  });
  ASSERT_TRUE(t.run_until([&] { return waiter.is_ready(); }));
  EXPECT_EQ(result, 5);
  // Queued after the dropped closure. Once this one has finished, the second has had its turn, so
  // finding second_ran false means skipped, not merely late.
  Task<int> third = t.app().background_executor().spawn([] { return 1; });
  Task<void> last = t.app().spawn([&, third = std::move(third)](AsyncApp) mutable -> Task<void> { co_await third; });
  ASSERT_TRUE(t.run_until([&] { return last.is_ready(); }));
  EXPECT_FALSE(second_ran);
}

}  // namespace
}  // namespace frame
