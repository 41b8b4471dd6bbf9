/*
 * Checks that a follower carries a cell's values into an entity and stops on a closed cell, a gone
 * entity or a dropped task. Each test builds a FollowFixture, starts a follower held by the view,
 * detached, or run by follow_inline, and then runs the app until it parks, so that the follower
 * has caught up before anything is checked. The outcome shows in the values taken, the answer in
 * `ended` and the waiters left in the cell.
 */
#include "frame/follow.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "frame/headless/headless.h"
#include "zorv_base/result_cell.h"

namespace frame {
namespace {

using headless::TestApp;
using IntCell = zorv_base::ResultCell<int>;
using IntReader = zorv_base::ResultReader<int>;

struct Taker {
  std::vector<int> seen;
  Task<void> following;
};
using TakerCx = Context<Taker>;

struct FollowFixture {
  TestApp t;
  // The cell starts with 0, so a follower takes 0 before anything is published. `cell` refers into
  // this pair, which must therefore be declared first.
  std::pair<IntCell, IntReader> made = IntCell::create(0);
  IntCell& cell = made.first;
  // Never polled: only counts the waiters the followers leave in the cell.
  IntReader probe = made.second;
  Entity<Taker> view = t.app().new_entity<Taker>([](TakerCx&) { return Taker{}; });

  WeakEntity<Taker> weak() const { return view.downgrade(); }
  const std::vector<int>& seen() { return view.read(t.app()).seen; }
  // The view follows the cell as long as it holds the task.
  void follow_in_view();
  void publish(int v) {
    cell.publish(v);
    t.run_until_parked();
  }
};

auto record_values() {
  return [](Taker& v, TakerCx& cx, std::shared_ptr<const int> value) {
    v.seen.push_back(*value);
    cx.notify();
  };
}

// The task lives in the entity it feeds, so releasing the view would drop the follower too; the
// tests of a gone entity keep their task elsewhere.
void FollowFixture::follow_in_view() {
  view.update(t.app(), [&](Taker& v, TakerCx& cx) { v.following = cx.spawn(follower(made.second, record_values())); });
}

// Follows through follow_newer in a task of its own; `ended` gets its answer.
Task<void> follow_inline(FollowFixture& f, std::optional<bool>& ended) {
  // `f` and `ended` are held by reference and must outlive the task; the reader is the task's own
  // copy, since follow_newer only refers to it.
  return f.t.app().spawn([&f, &ended, reader = f.made.second](AsyncApp app) mutable -> Task<void> {
    auto take = record_values();
    Task<bool> following = follow_newer(f.weak(), app, reader, take);
    ended = co_await following;
  });
}

TEST(Follow, EveryValuePublishedReachesTheEntityInTurn) {
  FollowFixture f;
  f.follow_in_view();
  f.t.run_until_parked();
  EXPECT_EQ(f.seen(), std::vector<int>{0});
  f.publish(1);
  f.publish(2);
  EXPECT_EQ(f.seen(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(f.probe.waiter_count(), 1u);
}

TEST(Follow, EndsWhenTheCellCloses) {
  FollowFixture f;
  std::optional<bool> ended;
  Task<void> task = follow_inline(f, ended);
  f.t.run_until_parked();
  // Assigning a fresh cell drops the old one, which closes it for its readers: follow_newer gets
  // no value and answers true.
  f.cell = IntCell();
  f.t.run_until_parked();
  EXPECT_EQ(ended, true);
  EXPECT_TRUE(task.is_ready());
  EXPECT_EQ(f.seen(), std::vector<int>{0});
}

TEST(Follow, EndsAtTheFirstValueAfterTheEntityIsGone) {
  FollowFixture f;
  std::optional<bool> ended;
  Task<void> task = follow_inline(f, ended);
  f.t.run_until_parked();
  // Releasing the view does not wake the follower, which waits on the cell alone; `ended` stays
  // empty until 1 arrives and the update fails.
  f.view = {};
  f.t.run_until_parked();
  EXPECT_FALSE(ended.has_value());
  f.publish(1);
  EXPECT_EQ(ended, false);
  EXPECT_TRUE(task.is_ready());
}

TEST(Follow, ADetachedFollowerEndsAtTheFirstValueAfterItsEntity) {
  FollowFixture f;
  std::vector<int> taken;
  f.view.update(f.t.app(), [&](Taker&, TakerCx& cx) {
    // Without detach the returned task would be dropped at the end of this statement, and the
    // following with it.
    cx.spawn(follower(f.made.second, [&](Taker&, TakerCx&, auto value) { taken.push_back(*value); })).detach();
  });
  f.t.run_until_parked();
  f.view = {};
  EXPECT_EQ(f.probe.waiter_count(), 1u);
  f.publish(1);
  EXPECT_EQ(taken, std::vector<int>{0});
  EXPECT_EQ(f.probe.waiter_count(), 0u);
}

TEST(Follow, DroppingTheTaskStopsTheFollowing) {
  FollowFixture f;
  f.follow_in_view();
  f.t.run_until_parked();
  f.view.update(f.t.app(), [](Taker& v, TakerCx&) { v.following = {}; });
  EXPECT_EQ(f.probe.waiter_count(), 0u);
  f.publish(1);
  EXPECT_EQ(f.seen(), std::vector<int>{0});
}

TEST(Follow, WhatThePickMakesFalseIsPassedOverWithoutTheEntity) {
  FollowFixture f;
  // Of 0, 1 and 2, the pick turns 1 into null, so only 0 and 2 are taken.
  auto even = [](std::shared_ptr<const int> v) { return *v % 2 == 0 ? v : nullptr; };
  std::vector<int> taken;
  f.view.update(f.t.app(), [&](Taker&, TakerCx& cx) {
    cx.spawn(follower(f.made.second, even, [&](Taker&, TakerCx&, auto value) { taken.push_back(*value); }))
        .detach();
  });
  f.t.run_until_parked();
  f.publish(1);
  f.publish(2);
  EXPECT_EQ(taken, (std::vector<int>{0, 2}));
  // Gone, the entity is noticed only by a value that would reach it.
  f.view = {};
  // 3 is odd and passed over before the entity is tried, so the follower still waits; 4 gets
  // through the pick, finds the entity gone and ends it.
  f.publish(3);
  EXPECT_EQ(f.probe.waiter_count(), 1u);
  f.publish(4);
  EXPECT_EQ(f.probe.waiter_count(), 0u);
  EXPECT_EQ(taken, (std::vector<int>{0, 2}));
}

TEST(Follow, NullValuesReachTheEntityUnlessTheNonNullPickPassesThemOver) {
  FollowFixture f;
  std::vector<bool> every, picked;  // whether each value taken held something
  f.view.update(f.t.app(), [&](Taker&, TakerCx& cx) {
    cx.spawn(follower(f.made.second, [&](Taker&, TakerCx&, auto value) { every.push_back(value != nullptr); }))
        .detach();
    cx.spawn(follower(f.made.second, non_null,
                      [&](Taker&, TakerCx&, auto value) { picked.push_back(value != nullptr); }))
        .detach();
  });
  f.t.run_until_parked();
  // A null value between 0 and 1: `every` records true, false, true, while `picked` skips the
  // middle one.
  f.cell.publish(std::shared_ptr<const int>());
  f.t.run_until_parked();
  f.publish(1);
  EXPECT_EQ(every, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(picked, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace frame
