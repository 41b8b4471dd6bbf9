/*
 * Checks the channel's closing from either end and its wait with a deadline, on one thread while
 * the order is fixed, then with the sender moved into a second thread.
 */
#include "zorv_base/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace zorv_base {
namespace {

TEST(Channel, ClosesForReceiverAndSenders) {
  auto [tx, rx] = Channel<int>::create();
  EXPECT_TRUE(tx.send(1));
  {
    auto copy = tx;
    EXPECT_TRUE(copy.send(2));
  }
  EXPECT_EQ(rx.try_recv(), 1);
  // The copy went with its block, so this drops the last sender; the queued 2 still comes out
  // before the close shows.
  tx = {};
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);

  auto [tx2, rx2] = Channel<std::shared_ptr<int>>::create();
  auto held = std::make_shared<int>(7);
  tx2.send(held);
  { auto gone = std::move(rx2); }
  // Queued messages went with the receiver, and later ones are refused.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(tx2.send(held));

  EXPECT_FALSE(Channel<int>::Sender().send(1));
}

TEST(Channel, ReceivingUntilADeadlineTellsATimeoutFromAClose) {
  auto [tx, rx] = Channel<int>::create();
  std::optional<int> got;
  auto past = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_until(past, got), Channel<int>::Receiver::Status::Timeout);
  tx.send(3);
  // The deadline has passed, but a queued message is looked for before any waiting.
  EXPECT_EQ(rx.recv_until(past, got), Channel<int>::Receiver::Status::Message);
  EXPECT_EQ(got, 3);
  std::thread sender([tx = std::move(tx)]() mutable {
    tx.send(4);
    // Closing here ends the last wait long before its 30 seconds.
    tx = {};
  });
  auto later = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  EXPECT_EQ(rx.recv_until(later, got), Channel<int>::Receiver::Status::Message);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(rx.recv_until(later, got), Channel<int>::Receiver::Status::Closed);
  sender.join();
}

}  // namespace
}  // namespace zorv_base
