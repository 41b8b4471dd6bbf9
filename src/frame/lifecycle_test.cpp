// What the application hears of its windows and of quitting: closing, activation and
// appearance observers, quit observers whose tasks the loop waits for, and the menu's
// dispatch.
#include <gtest/gtest.h>

#include "frame/frame.h"
#include "frame/headless/headless.h"

namespace frame {
namespace {

using namespace std::chrono_literals;
using headless::HeadlessPlatform;
using headless::TestApp;
using headless::TestWindow;

// Both serve as values, as in Quit{}, and as the type argument of on_action, which picks the
// listener.
FRAME_ACTION(lifecycle_test, ShowAbout);
FRAME_ACTION(lifecycle_test, Quit);

// Both ways of closing are covered. The count taken inside the callback shows that the closed
// window has already left windows() when the observer runs: 1 remains, then 0.
TEST(Lifecycle, ClosingAWindowTellsTheObserversOnceItIsGone) {
  TestApp t;
  TestWindow main = t.open_view({100, 100}, [](Window&, App&) { return div(); });
  TestWindow other = t.open_view({100, 100}, [](Window&, App&) { return div(); });
  std::vector<std::pair<WindowId, size_t>> seen;  // the closed window and how many were left
  Subscription s =
      t.app().on_window_closed([&](WindowId id, App& app) { seen.emplace_back(id, app.windows().size()); });

  // The close button asks; the window closes after the current update.
  other.platform_window().request_close();
  t.run_until_parked();
  // An assertion that stops the test, since seen[0] on an empty vector would be undefined.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair(other.handle().id(), size_t{1}));

  // No loop run follows, so the observer must have been called by the time close_window returns.
  // Had it not been, back() would still hold the other window's id and the comparison would fail.
  t.app().close_window(main.handle().id());
  EXPECT_EQ(seen.back(), std::make_pair(main.handle().id(), size_t{0}));
}

TEST(Lifecycle, ActivationAndAppearanceObserversSeeTheNewState) {
  TestApp t;
  TestWindow w = t.open_view({100, 100}, [](Window&, App&) { return div(); });
  std::vector<std::string> log;
  Subscription a = w.window().observe_activation(
      [&](Window& win, App&) { log.push_back(win.is_window_active() ? "active" : "inactive"); });
  Subscription b = w.window().observe_appearance(
      [&](Window& win, App&) { log.push_back(win.appearance() == WindowAppearance::Dark ? "dark" : "light"); });

  // The loop runs before the window is activated again, so the appearance change is logged between
  // the two activation entries.
  w.set_active(false);
  w.platform_window().set_appearance(WindowAppearance::Dark);
  t.run_until_parked();
  w.set_active(true);
  // Exactly three entries also means that subscribing alone calls neither observer.
  EXPECT_EQ(log, (std::vector<std::string>{"inactive", "dark", "active"}));

  // Assigning an empty Subscription releases the old one; if it were still live, the next change
  // would add a fourth entry.
  a = Subscription();
  w.set_active(false);
  EXPECT_EQ(log.size(), 3u);
}

TEST(Lifecycle, DroppedPathsReachTheWindowsObserversInOrder) {
  TestApp t;
  TestWindow w = t.open_view({100, 100}, [](Window&, App&) { return div(); });
  std::vector<std::vector<std::string>> drops;
  Subscription s = w.window().observe_dropped_paths(
      [&](const std::vector<std::string>& paths, Window&, App&) { drops.push_back(paths); });
  // The paths are unsorted and one occurs twice, so sorting or removing duplicates would show. The
  // single outer entry expected below means that one drop makes one call.
  w.platform_window().drop_paths({"/b", "/a", "/b"});
  t.run_until_parked();
  EXPECT_EQ(drops, (std::vector<std::vector<std::string>>{{"/b", "/a", "/b"}}));
  s = Subscription();
  w.platform_window().drop_paths({"/c"});
  // The loop runs before the size is checked, so that a late delivery would be counted too.
  t.run_until_parked();
  EXPECT_EQ(drops.size(), 1u);
}

TEST(Lifecycle, QuittingWaitsForTheTasksOfTheQuitObservers) {
  HeadlessPlatform platform;
  App app(platform);
  std::vector<std::string> log;
  // Declared outside the start callback because a subscription local to it would end when the
  // callback returns, long before the quit at 50ms.
  Subscription saving;
  app.run([&](App& a) {
    saving = a.on_quit([&](App& a2) -> Task<void> {
      log.push_back("saving");
      // The wait outlasts the quit request; if run() returned without finishing this task, the log
      // would stop at "saving".
      co_await a2.timer(300ms);
      log.push_back("saved");
    });
    a.spawn([&](AsyncApp cx) -> Task<void> {
       co_await cx.timer(50ms);
       log.push_back("quit");
       cx.app().quit();
     }).detach();
  });
  EXPECT_EQ(log, (std::vector<std::string>{"quit", "saving", "saved"}));
}

TEST(Lifecycle, MenuEntriesDispatchFromTheActiveWindowsFocusOrToTheApplication) {
  TestApp t;
  std::vector<std::string> log;
  t.app().set_menus({Menu{
      "Lorvandel", {MenuItem::entry("About", ShowAbout{}), MenuItem::separator(), MenuItem::entry("Quit", Quit{})}}});
  ASSERT_EQ(t.app().menus().size(), 1u);
  EXPECT_EQ(t.app().menus()[0].items[1].kind, MenuItem::Kind::Separator);
  // This listener belongs to the application, so it can answer while no window is open.
  t.app().on_action<Quit>([&](const Quit&, App&) { log.push_back("app quit"); });

  // No window: the application's listener.
  t.app().dispatch_menu_action(Quit{});
  t.run_until_parked();
  EXPECT_EQ(log, (std::vector<std::string>{"app quit"}));

  FocusHandle inside = t.app().focus_handle();
  // Both windows track the same focus handle, so the name in the log is what tells which one
  // received the action. It is captured by value because the returned lambda outlives this call's
  // parameter.
  auto view = [&](const char* name) {
    return [&, name](Window&, App&) {
      return div().id("root").size_full().child(
          div().id("inside").track_focus(inside).size(px(10)).on_action<ShowAbout>(
              [&, name](const ShowAbout&, Window&, App&) { log.push_back(std::string(name) + " about"); }));
    };
  };
  TestWindow first = t.open_view({100, 100}, view("first"));
  TestWindow second = t.open_view({100, 100}, view("second"));
  first.window().focus(inside);
  second.window().focus(inside);
  // Drawn after the focus is set and before the dispatch, so that each window has its focused
  // element and listener in place.
  first.draw();
  second.draw();
  // Leaves the second window as the active one, so only its listener may log.
  first.set_active(false);

  log.clear();
  t.app().dispatch_menu_action(t.app().menus()[0].items[0].action);
  t.run_until_parked();
  EXPECT_EQ(log, (std::vector<std::string>{"second about"}));
}

TEST(Lifecycle, TheHeadlessDesktopRecordsRequestsAndGivesTheChoosersAnswer) {
  TestApp t;
  std::vector<std::string> log;
  // Set before the task runs, because the prompt is answered without a user.
  t.platform().set_path_prompt_answer(std::vector<std::string>{"/work/a", "/work/b"});
  t.app()
      .spawn([&](AsyncApp cx) -> Task<void> {
        auto opened = co_await cx.app().open_url("https://example.com");
        auto revealed = co_await cx.app().reveal_path("/work/a/file");
        auto chosen = co_await cx.app().prompt_for_paths(PathPromptOptions{false, true, true, "Add"});
        log.push_back(opened && *opened ? "opened" : "not opened");
        log.push_back(revealed && *revealed ? "revealed" : "not revealed");
        // Three layers are tested, each before the next is dereferenced: the awaited result, the
        // value in it, and the choice, which may be absent. Only then does ***chosen reach the
        // vector.
        if (chosen && *chosen && **chosen)
          for (const std::string& p : ***chosen) log.push_back(p);
      })
      .detach();
  t.run_until_parked();
  EXPECT_EQ(log, (std::vector<std::string>{"opened", "revealed", "/work/a", "/work/b"}));
  EXPECT_EQ(t.platform().opened_urls(), (std::vector<std::string>{"https://example.com"}));
  EXPECT_EQ(t.platform().revealed_paths(), (std::vector<std::string>{"/work/a/file"}));
  ASSERT_EQ(t.platform().path_prompts().size(), 1u);
  EXPECT_EQ(t.platform().path_prompts()[0].accept_label, "Add");
}

}  // namespace
}  // namespace frame
