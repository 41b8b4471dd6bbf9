/*
 * Checks that a handler's body runs at most once and for its own view, first by calling the
 * handler directly, then through a menu action, then with a view already released. The views
 * record each call as text, so a run too many would show up as an extra entry.
 */
#include "zorv_app/actions/deferred_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/headless/headless.h"

namespace zorv_app::actions {
namespace {

// Each call adds its id and a sign for the flag: 7 with true gives "7+".
struct Counter {
  std::vector<std::string> calls;
};

TEST(DeferredHandler, RunsOnceAndOnlyForItsOwnView) {
  frame::headless::TestApp t;
  frame::App& app = t.app();
  auto mine = app.new_entity<Counter>([](frame::Context<Counter>&) { return Counter{}; });
  auto other = app.new_entity<Counter>([](frame::Context<Counter>&) { return Counter{}; });
  auto body = [](Counter& c, frame::Context<Counter>&, uint64_t id, bool flag) {
    c.calls.push_back(std::to_string(id) + (flag ? "+" : "-"));
  };

  // The refused run for the other view leaves the stored arguments in place, so the next run still
  // gets 7 and true.
  DeferredHandler<Counter, uint64_t, bool> handler(mine.downgrade(), body, 7, true);
  EXPECT_FALSE(handler.run(other.entity_id(), app)) << "another view of the kind is skipped";
  EXPECT_FALSE(handler.done());
  EXPECT_TRUE(handler.run(mine.entity_id(), app));
  EXPECT_FALSE(handler.run(mine.entity_id(), app)) << "a second run does nothing";
  EXPECT_EQ(mine.read(app).calls, (std::vector<std::string>{"7+"}));
  EXPECT_TRUE(other.read(app).calls.empty());

  // As a menu action, a repeated confirm runs nothing more.
  auto action = deferred_menu_action(mine.downgrade(), body, uint64_t{8}, false);
  auto window = t.open_view({100, 100}, [](frame::Window&, frame::App&) { return frame::div(); });
  // Both calls defer the same shared handler; the first deferred run uses up its arguments and the
  // second finds none.
  action(window.window(), app);
  action(window.window(), app);
  t.run_until_parked();
  EXPECT_EQ(mine.read(app).calls, (std::vector<std::string>{"7+", "8-"}));

  // A view that is gone runs nothing.
  std::optional<frame::Entity<Counter>> brief = app.new_entity<Counter>([](frame::Context<Counter>&) { return Counter{}; });
  DeferredHandler<Counter, uint64_t, bool> late(brief->downgrade(), body, 9, false);
  // Read while the view still exists, so the id matches below and the refusal comes from the dead
  // weak handle.
  frame::EntityId id = brief->entity_id();
  brief.reset();
  t.run_until_parked();
  EXPECT_FALSE(late.run(id, app));
}

}  // namespace
}  // namespace zorv_app::actions
