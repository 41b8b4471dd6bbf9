/*
 * Exercises the cell from creation through publishing to closing, mostly on one thread, where
 * counted wakes show exactly when a waiter is registered and released. A poll that finds a new
 * version consumes it and registers nothing; only a pending poll leaves a waker behind, and the
 * next publish or close uses it up. Tests therefore poll once to take the initial value before
 * they poll to wait. The last test runs publishing, polling, blocking and closing against each
 * other on several threads.
 */
#include "zorv_base/result_cell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zorv_base {
namespace {

// Counts how often it was woken.
struct CountingTarget : zorv_base::WakeTarget {
  // Atomic because wakes run on the thread that publishes or closes, which in the threaded test is
  // not the task's own.
  std::atomic<int> wakes{0};
  void wake() override { ++wakes; }
};

struct FakeTask {
  std::shared_ptr<CountingTarget> target = std::make_shared<CountingTarget>();
  zorv_base::Waker waker() const { return zorv_base::Waker(target); }
  int wakes() const { return target->wakes; }
};

TEST(ResultCell, ReaderSeesInitialValueThenOnlyTheLatest) {
  auto [cell, reader] = ResultCell<int>::create(7);
  FakeTask task;
  auto first = reader.poll_newer(task.waker());
  ASSERT_TRUE(first.is_value());
  EXPECT_EQ(*first.value, 7);
  EXPECT_TRUE(reader.poll_newer(task.waker()).is_pending());

  cell.publish(1);
  cell.publish(2);
  EXPECT_EQ(task.wakes(), 1);  // the first publish woke the waiter; the second found none
  auto latest = reader.poll_newer(task.waker());
  ASSERT_TRUE(latest.is_value());
  EXPECT_EQ(*latest.value, 2);
  EXPECT_EQ(*cell.latest(), 2);
}

TEST(ResultCell, CloseDeliversTheUnseenValueFirst) {
  auto [cell, behind] = ResultCell<int>::create(0);
  ResultReader<int> caught_up = cell.reader();
  FakeTask task;
  ASSERT_TRUE(caught_up.poll_newer(task.waker()).is_value());
  cell.publish(5);
  ASSERT_TRUE(caught_up.poll_newer(task.waker()).is_value());
  { auto gone = std::move(cell); }
  // This reader has not polled yet: it has seen version 0 and the cell is at 2. The version is
  // compared before the closed flag, so 5 comes out first and closed only on the next poll.
  auto last = behind.poll_newer(task.waker());
  ASSERT_TRUE(last.is_value());
  EXPECT_EQ(*last.value, 5);
  EXPECT_TRUE(behind.poll_newer(task.waker()).is_closed());
  EXPECT_TRUE(caught_up.poll_newer(task.waker()).is_closed());
}

TEST(ResultCell, OneWaiterEntryPerReader) {
  auto [cell, reader] = ResultCell<int>::create(0);
  FakeTask a, b;
  reader.poll_newer(a.waker());
  EXPECT_EQ(reader.key(), 0u);  // never had to wait
  reader.poll_newer(a.waker());
  reader.poll_newer(a.waker());
  EXPECT_EQ(reader.waiter_count(), 1u);
  reader.poll_newer(b.waker());  // another task takes the entry over
  EXPECT_EQ(reader.waiter_count(), 1u);
  cell.publish(1);
  EXPECT_EQ(a.wakes(), 0);
  EXPECT_EQ(b.wakes(), 1);
  EXPECT_EQ(reader.waiter_count(), 0u);
  cell.publish(2);  // not polled again: not woken again
  EXPECT_EQ(b.wakes(), 1);
}

TEST(ResultCell, DestroyingAReaderRemovesOnlyItsEntries) {
  auto [cell, r1] = ResultCell<int>::create(0);
  ResultReader<int> r2 = cell.reader();
  ResultReader<int> r3 = cell.reader();
  FakeTask t1, t2, t3;
  // No waiter is registered by this round, as each reader still has version 1 to take.
  for (auto* r : {&r1, &r2, &r3}) r->poll_newer(t1.waker());  // consume the initial value
  r1.poll_newer(t1.waker());
  r2.poll_newer(t2.waker());
  r3.poll_newer(t3.waker());
  EXPECT_EQ(r1.waiter_count(), 3u);
  { auto gone = std::move(r2); }
  // The move handed r2's key to the new reader, whose destructor then removed the entry.
  EXPECT_EQ(r1.waiter_count(), 2u);
  cell.publish(1);
  EXPECT_EQ(t1.wakes(), 1);
  EXPECT_EQ(t2.wakes(), 0);
  EXPECT_EQ(t3.wakes(), 1);
}

TEST(ResultCell, LatestDoesNotConsumeTheReadersNextValue) {
  auto [cell, reader] = ResultCell<std::string>::create("a");
  FakeTask task;
  reader.poll_newer(task.waker());
  cell.publish("b");
  // Reading the latest value leaves the reader's seen version alone, so the poll below still
  // yields "b".
  EXPECT_EQ(*reader.latest(), "b");
  auto next = reader.poll_newer(task.waker());
  ASSERT_TRUE(next.is_value());
  EXPECT_EQ(*next.value, "b");
}

TEST(ResultCell, ValuesOutliveLaterPublishes) {
  auto [cell, reader] = ResultCell<std::vector<int>>::create(std::vector<int>{1, 2, 3});
  auto held = reader.poll_newer(FakeTask().waker()).value;
  cell.publish(std::vector<int>{});
  EXPECT_EQ(held->size(), 3u);
}

TEST(ResultCell, ConcurrentPublishPollAndClose) {
  // Producers publish increasing values while readers poll with wakers and block; every reader
  // sees non-decreasing values, the final value, and then closed.
  constexpr int kProducers = 3, kReaders = 4, kPerProducer = 2000;
  auto [cell, first] = ResultCell<int>::create(0);
  std::atomic<int> counter{0};
  std::vector<ResultReader<int>> readers;
  for (int i = 0; i < kReaders; ++i) readers.push_back(cell.reader());
  std::vector<std::thread> threads;
  std::vector<int> last_seen(kReaders, -1);
  std::atomic<bool> value_order_broken{false};
  for (int i = 0; i < kReaders; ++i) {
    threads.emplace_back([&, i] {
      FakeTask task;
      for (;;) {
        // Even readers poll and yield; odd ones block for up to 5 ms, and a timeout answers
        // pending and goes round again.
        auto p = (i % 2 == 0) ? readers[i].poll_newer(task.waker()) : readers[i].wait_newer(std::chrono::milliseconds(5));
        if (p.is_closed()) break;
        if (p.is_value()) {
          if (*p.value < last_seen[i]) value_order_broken = true;
          last_seen[i] = *p.value;
        } else if (i % 2 == 0) {
          std::this_thread::yield();
        }
      }
    });
  }
  // The cell's own lock covers one publish, not the increment before it. Without this mutex one
  // producer could take 5, another take 6 and publish it first, and readers would see 6 then 5.
  std::mutex publish_order;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (int k = 0; k < kPerProducer; ++k) {
        std::lock_guard g(publish_order);  // values must be published in increasing order
        cell.publish(++counter);
      }
    });
  }
  // Producers must end before the cell is moved away, since they publish through it. Closing must
  // come before the readers are joined, as only a closed answer ends their loops.
  for (auto& t : producers) t.join();
  { auto closing = std::move(cell); }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(value_order_broken);
  // Each of the 3 producers adds 2000, so the last value is 6000. Readers may skip others but not
  // this one, as an unseen value is handed out before closed.
  for (int v : last_seen) EXPECT_EQ(v, kProducers * kPerProducer);
}

}  // namespace
}  // namespace zorv_base
