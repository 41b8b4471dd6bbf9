/*
 * Exercises entity handles, events, observers, deferred work, spawned tasks and globals against a
 * headless app. Most tests create an entity, act on it through update() and then check what
 * happened during the update and what only happened after it. That boundary is the common theme:
 * releases, events, notifications and deferred callbacks wait until the running update has ended.
 * Destruction is observed through a counter outside the app, which must outlive the entity that
 * points to it.
 */
#include "frame/entity.h"

#include <gtest/gtest.h>

#include "frame/app.h"
#include "frame/headless/headless.h"

namespace frame {
namespace {

using headless::TestApp;

// Counts its own destruction through a pointer. Declaring the move constructor removes copying,
// and a move takes the pointer from the source, so the temporaries passed on while an entity is
// created add nothing and one entity adds exactly one.
struct Counter {
  int value = 0;
  int* destroyed = nullptr;
  Counter() = default;
  explicit Counter(int* d) : destroyed(d) {}
  Counter(Counter&& o) noexcept : value(o.value), destroyed(std::exchange(o.destroyed, nullptr)) {}
  ~Counter() {
    if (destroyed) ++*destroyed;
  }
};

struct Changed {
  int to;
};

TEST(Entity, LivesWhileStronglyHeldAndWeakHandlesFailAfterwards) {
  TestApp t;
  int destroyed = 0;
  Entity<Counter> a = t.app().new_entity<Counter>([&](Context<Counter>&) { return Counter(&destroyed); });
  Entity<Counter> b = a;
  WeakEntity<Counter> weak = a.downgrade();
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.entity_id(), weak.entity_id());
  Entity<Counter> other = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter(); });
  EXPECT_FALSE(a == other);

  // Two strong handles exist, so dropping this one leaves the count at 1 and the state alive.
  a = {};
  EXPECT_EQ(destroyed, 0);
  ASSERT_TRUE(weak.upgrade().has_value());
  EXPECT_TRUE(weak.update(t.app(), [](Counter& c, Context<Counter>&) { return ++c.value; }).has_value());
  // Assignment swaps with a temporary, which releases the old cell as it dies. No update is
  // running, so the state is destroyed before the next line.
  b = {};
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(weak.upgrade().has_value());
  // With the entity gone the callback is not run; the result holds EntityReleased in place of a
  // value.
  auto r = weak.update(t.app(), [](Counter& c, Context<Counter>&) { return c.value; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "the entity was released");
}

TEST(Entity, ReleaseWaitsForTheEndOfTheUpdateThatDroppedIt) {
  TestApp t;
  int destroyed = 0;
  struct Holder {
    Entity<Counter> child;
  };
  Entity<Holder> holder = t.app().new_entity<Holder>([&](Context<Holder>& cx) {
    return Holder{cx.new_entity<Counter>([&](Context<Counter>&) { return Counter(&destroyed); })};
  });
  WeakEntity<Counter> weak = holder.read(t.app()).child.downgrade();
  holder.update(t.app(), [&](Holder& h, Context<Holder>&) {
    h.child = {};
    EXPECT_EQ(destroyed, 0);
    // The strong count is already 0, which is enough for live() to be false, although the value
    // itself is destroyed only after this callback returns.
    EXPECT_TRUE(weak.is_released());
  });
  EXPECT_EQ(destroyed, 1);
}

TEST(Entity, EventsReachSubscribersUntilTheSubscriptionIsDropped) {
  TestApp t;
  Entity<Counter> source = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter(); });
  std::vector<int> got;
  Subscription sub = t.app().subscribe<Changed>(source, [&](const Entity<Counter>& from, const Changed& e, App&) {
    EXPECT_TRUE(from == source);
    got.push_back(e.to);
  });
  source.update(t.app(), [&](Counter&, Context<Counter>& cx) {
    cx.emit(Changed{1});
    cx.emit(7);  // an event of another type reaches nobody here
    // Emitting inside an update only queues the event; the subscriber is called once the update is
    // over.
    EXPECT_TRUE(got.empty());
  });
  EXPECT_EQ(got, std::vector<int>{1});
  sub = {};
  source.update(t.app(), [](Counter&, Context<Counter>& cx) { cx.emit(Changed{2}); });
  EXPECT_EQ(got, std::vector<int>{1});
}

// The listener keeps its subscription in its own state, so releasing the listener also drops the
// subscription. Calls are counted outside it because its list of received values goes away with
// it.
TEST(Entity, SubscriptionsOfAReleasedSubscriberStopCalling) {
  TestApp t;
  struct Listener {
    std::vector<int> got;
    Subscription sub;
  };
  Entity<Counter> source = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter(); });
  int calls = 0;
  Entity<Listener> listener = t.app().new_entity<Listener>([&](Context<Listener>& cx) {
    Listener l;
    l.sub = cx.subscribe<Changed>(source, [&](Listener& self, const Entity<Counter>&, const Changed& e,
                                               Context<Listener>&) {
      ++calls;
      self.got.push_back(e.to);
    });
    return l;
  });
  source.update(t.app(), [](Counter&, Context<Counter>& cx) { cx.emit(Changed{1}); });
  EXPECT_EQ(listener.read(t.app()).got, std::vector<int>{1});
  listener = {};
  source.update(t.app(), [](Counter&, Context<Counter>& cx) { cx.emit(Changed{2}); });
  EXPECT_EQ(calls, 1);
}

// The observer's weak handle is the last one: releasing the entity frees its cell once.
TEST(Entity, AnEntityWhoseLastWeakHandleIsAnObserversIsFreedOnce) {
  TestApp t;
  int destroyed = 0;
  Entity<Counter> observed = t.app().new_entity<Counter>([&](Context<Counter>&) { return Counter(&destroyed); });
  Subscription observation = t.app().observe(observed, [](const Entity<Counter>&, App&) {});
  Subscription events = t.app().subscribe<Changed>(observed, [](const Entity<Counter>&, const Changed&, App&) {});
  // Both subscriptions are still held here, so a count of 1 also shows that neither keeps the
  // entity alive.
  observed = {};
  EXPECT_EQ(destroyed, 1);
}

TEST(Entity, ObserversRunOnceAfterTheUpdateThatNotified) {
  TestApp t;
  Entity<Counter> model = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter(); });
  std::vector<int> seen;
  Subscription sub = t.app().observe(model, [&](const Entity<Counter>& m, App& app) {
    seen.push_back(m.read(app).value);
  });
  model.update(t.app(), [](Counter& c, Context<Counter>& cx) {
    c.value = 1;
    cx.notify();
    c.value = 2;
    cx.notify();
  });
  // Two notifications in one update lead to a single call, and it reads the state as the update
  // left it: 2, never the intermediate 1.
  EXPECT_EQ(seen, std::vector<int>{2});
}

TEST(Entity, ANestedUpdateOfTheSameEntityStopsTheProgram) {
  // The threadsafe style runs the statement in a freshly started copy of the test program, since a
  // bare fork is unreliable once a process has several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TestApp t;
        Entity<Counter> e = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter(); });
        e.update(t.app(), [&](Counter&, Context<Counter>&) { e.update(t.app(), [](Counter&, Context<Counter>&) {}); });
      },
      "updated while it was being updated");
}

TEST(Entity, DeferredWorkRunsAfterTheCurrentUpdate) {
  TestApp t;
  Entity<Counter> e = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter(); });
  std::vector<std::string> log;
  e.update(t.app(), [&](Counter&, Context<Counter>& cx) {
    cx.defer([&](App&) { log.push_back("deferred"); });
    log.push_back("update");
  });
  EXPECT_EQ(log, (std::vector<std::string>{"update", "deferred"}));
}

TEST(Entity, TasksSpawnedByAnEntityHoldItWeakly) {
  TestApp t;
  int destroyed = 0;
  std::vector<std::string> log;
  Entity<Counter> e = t.app().new_entity<Counter>([&](Context<Counter>&) { return Counter(&destroyed); });
  e.update(t.app(), [&](Counter&, Context<Counter>& cx) {
    // The task receives a weak handle, so waiting on the timer does not prolong the entity's life.
    // Detaching lets it go on without anyone holding the Task.
    cx.spawn([&](WeakEntity<Counter> self, AsyncApp cx) -> Task<void> {
      co_await cx.timer(std::chrono::milliseconds(10));
      auto r = self.update(cx, [](Counter& c, Context<Counter>&) { ++c.value; });
      log.push_back(r ? "updated" : "gone");
    }).detach();
  });
  e = {};
  EXPECT_EQ(destroyed, 1);
  // The test clock moves by exactly the timer's length, so the task resumes without real waiting
  // and finds the entity gone.
  t.advance_clock(std::chrono::milliseconds(10));
  EXPECT_EQ(log, std::vector<std::string>{"gone"});
}

TEST(Entity, EntitiesThatHoldEachOtherEndWithTheApp) {
  int destroyed = 0;
  {
    // The inner scope ends the app before the check. The local handles go first and t last,
    // because t was declared first.
    TestApp t;
    struct Node {
      Entity<Node> next;
      Counter counter;
    };
    Entity<Node> a = t.app().new_entity<Node>([&](Context<Node>&) { return Node{{}, Counter(&destroyed)}; });
    Entity<Node> b = t.app().new_entity<Node>([&](Context<Node>&) { return Node{a, Counter(&destroyed)}; });
    // Closes the cycle: b was created holding a, and now a holds b. After the local handles are
    // dropped each node still has one strong handle, so counting alone would never release them;
    // the end of the app does.
    a.update(t.app(), [&](Node& n, Context<Node>&) { n.next = b; });
  }
  EXPECT_EQ(destroyed, 2);
}

struct Theme {
  int version = 0;
};

TEST(Globals, SettingAndUpdatingNotifyObservers) {
  TestApp t;
  EXPECT_FALSE(t.app().has_global<Theme>());
  EXPECT_EQ(t.app().try_global<Theme>(), nullptr);
  int calls = 0;
  Subscription sub = t.app().observe_global<Theme>([&](App&) { ++calls; });
  t.app().set_global(Theme{1});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(t.app().global<Theme>().version, 1);
  t.app().update_global<Theme>([](Theme& th, App&) { th.version = 2; });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(t.app().global<Theme>().version, 2);
  sub = {};
  t.app().set_global(Theme{3});
  // The third value is set after the subscription was dropped, so the count stays at 2.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace frame
