/*
 * Checks the start-up code from its small helpers up to a whole launch. Tables cover the window
 * size and the worker count, and the choice of the last repository is tested with real folders in
 * a temporary directory. The appearance actions are dispatched on a headless application without a
 * window. The last test runs launch itself in a headless loop, where work queued inside the run
 * closes the windows and thereby ends it.
 */
#include "zorv_app/startup/launch.h"

#include <gtest/gtest.h>

#include "frame/fonts/text_system.h"
#include "frame/headless/headless.h"
#include "testing/temp_dir.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/settings/appearance.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::startup {
namespace {

using namespace std::chrono_literals;

TEST(Launch, WindowSizeFromTheEnvironment) {
  // A capital X is no separator, and a bad half discards the good one, as in "1600x". The last
  // literal is split after \xff because a hex escape would take the digits that follow as part of
  // itself.
  const std::pair<std::optional<std::string_view>, frame::Size<float>> cases[] = {
      {"1600x1000", {1600, 1000}},   {" 1600 x 1000 ", {1600, 1000}}, {"1600.5x900", {1600.5f, 900}},
      {"1600X1000", {1440, 900}},    {"0x900", {1440, 900}},          {"-5x900", {1440, 900}},
      {"1600x", {1440, 900}},        {"", {1440, 900}},               {std::nullopt, {1440, 900}},
      {"1600x1000x5", {1440, 900}},  {"abcx900", {1440, 900}},        {"\xff" "1600x1000", {1440, 900}},
  };
  for (auto [text, size] : cases) EXPECT_EQ(window_size(text), size) << text.value_or("unset");
}

TEST(Run, WorkerThreadsStayBetweenTwoAndEight) {
  const std::pair<size_t, size_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {5, 5}, {8, 8}, {64, 8}};
  for (auto [available, threads] : cases) EXPECT_EQ(worker_threads(available), threads) << available;
  EXPECT_GE(available_parallelism(), 1u);
}

TEST(Run, LastRepoOfTheActiveProfile) {
  zorv_testing::TempDir tmp;
  auto a = tmp.path() / "a";
  auto b = tmp.path() / "b";
  auto gone = tmp.path() / "gone";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  auto profile = [](std::string id, std::vector<std::filesystem::path> repos) {
    auto p = zorv_store::store::Profile::personal();
    p.id = std::move(id);
    p.repos = std::move(repos);
    return std::make_shared<const zorv_store::store::Profile>(std::move(p));
  };
  zorv_store::store::Snapshot s;
  s.profiles = {profile("work", {a, b}), profile("home", {gone})};
  EXPECT_EQ(last_repo(s), a);  // no active profile named: the first, its first repository
  s.ui.open_repos["work"] = b;
  EXPECT_EQ(last_repo(s), b);
  // This path is neither listed nor on disk. Getting a, not nothing, shows that it was dropped for
  // being unlisted before last_repo tested whether the chosen path exists.
  s.ui.open_repos["work"] = tmp.path() / "unlisted";
  EXPECT_EQ(last_repo(s), a);
  s.ui.active_profile = "home";
  EXPECT_EQ(last_repo(s), std::nullopt);  // its repository no longer exists
  // An unknown id falls back to the first profile, "work". Its remembered path is still the
  // unlisted one, so its first repository is taken.
  s.ui.active_profile = "nobody";
  EXPECT_EQ(last_repo(s), a);
  s.profiles = {profile("work", std::vector<std::filesystem::path>{})};
  EXPECT_EQ(last_repo(s), std::nullopt);
  // One named on the command line that no profile lists, while it exists.
  s.ui.unlisted_repo = b;
  EXPECT_EQ(last_repo(s), b);
  s.profiles = {profile("work", {a})};
  s.ui.unlisted_repo = gone;
  EXPECT_EQ(last_repo(s), a);
}

TEST(Launch, AppearanceActionsWorkWithoutAWindow) {
  frame::headless::TestApp t;
  t.app().set_global(zorv_ui::theme::Theme(false, false));
  register_app_actions(t.app());
  auto theme = [&] { return zorv_ui::theme::Theme::global(t.app()); };

  EXPECT_TRUE(t.app().dispatch_global_action(commands::zorv::ThemeDark{}));
  EXPECT_TRUE(theme().dark);
  EXPECT_TRUE(t.app().dispatch_global_action(commands::zorv::ToggleHighContrast{}));
  EXPECT_EQ(theme(), zorv_ui::theme::Theme(true, true));
  EXPECT_TRUE(t.app().dispatch_global_action(commands::zorv::ToggleHighContrast{}));
  EXPECT_EQ(theme(), zorv_ui::theme::Theme(true, false));
  EXPECT_TRUE(t.app().dispatch_global_action(commands::zorv::ThemeLight{}));
  EXPECT_FALSE(theme().dark);
  // The theme is light at this point, so the dark result after ThemeSystem can only come from the
  // platform's appearance.
  t.platform().set_appearance(frame::WindowAppearance::Dark);
  EXPECT_TRUE(t.app().dispatch_global_action(commands::zorv::ThemeSystem{}));
  EXPECT_TRUE(theme().dark);
  EXPECT_EQ(settings::appearance_state(t.app()).theme, zorv_store::store::ThemeMode::System);
  for (frame::Action a : {frame::Action(commands::zorv::OpenSettings{}), frame::Action(commands::zorv::EditKeymap{})}) {
    EXPECT_TRUE(t.app().has_global_action_listener(a.type())) << a.name();
  }
}

// The launch in a headless run loop: the main window opens with the bindings in place, a
// second window closing does not quit, the main window closing does.
TEST(Launch, OpensTheMainWindowAndQuitsWhenItCloses) {
  frame::App::Options options;
  options.assets = zorv_ui::assets();
  frame::headless::TestApp t(options);
  // Without system fonts the result does not depend on those of the machine. The platform is given
  // the bare pointer, so shaper must live until the run has ended.
  auto shaper = frame::fonts::TextSystem::create(frame::fonts::TextSystem::Options{.system_fonts = false});
  ASSERT_TRUE(shaper.has_value());
  t.platform().set_text_system(shaper->get());
  auto [workers, receiver] = zorv_git::RepoWorkers::channel();
  // No store is given, so launch skips the saved appearance.
  LaunchState state{command_line::Args{},
                    std::nullopt,
                    commands::KeymapLoad{},
                    workers,
                    repo::OpenRepo::open(workers, "/some/repo", repo::SavedRepoState{}),
                    std::nullopt};
  bool timed_out = false;
  std::vector<std::string> seen;
  frame::Task<void> fallback;
  t.app().run([&](frame::App& app) {
    launch(std::move(state), app);
    auto windows = app.windows();
    ASSERT_EQ(windows.size(), 1u);
    frame::WindowId main = windows[0].id();
    EXPECT_TRUE(app.global<MainWindows>().ids.contains(main));
    EXPECT_TRUE(app.has_global<commands::Keymap>());
    EXPECT_TRUE(app.has_global_action_listener(&commands::zorv::Quit::action_type()));
    app.update_window(main, [&](frame::Window& w, frame::App&) {
      seen.push_back(std::string(static_cast<frame::headless::HeadlessWindow&>(w.platform_window()).title()));
      // launch reads ZORV_WINDOW_SIZE, so this expects the test's environment not to set another
      // size.
      EXPECT_EQ(w.viewport_size(), kDefaultWindowSize);
    });
    frame::WindowOptions other;
    auto second = app.open_window(other, [](frame::Window&, frame::App& a) {
      return frame::AnyView::from(a.new_entity<frame::headless::FnView>(
          [](auto&) { return frame::headless::FnView{[](frame::Window&, frame::App&) { return frame::into_element(frame::div()); }}; }));
    });
    ASSERT_TRUE(second.has_value());
    app.close_window(second->id());
    // Deferred so that the second window's close is handled first; closing the main window then
    // empties MainWindows, and the close handler ends the run.
    app.defer([main](frame::App& a) {
      EXPECT_EQ(a.windows().size(), 1u);
      a.close_window(main);
    });
    // Ends the run after 60 seconds if the quit never comes, so that a failure shows in timed_out
    // instead of hanging. The task is kept in a variable outside the callback, so its handle lasts
    // as long as the run.
    fallback = app.spawn([&timed_out](frame::AsyncApp cx) -> frame::Task<void> {
      co_await cx.timer(60s);
      timed_out = true;
      cx.app().quit();
    });
  });
  EXPECT_FALSE(timed_out);
  // launch opens the window with the product name as its title. The title seen here is the folder
  // name of /some/repo, so it has been replaced by the time launch returns.
  EXPECT_EQ(seen, std::vector<std::string>{"repo"});
}

}  // namespace
}  // namespace zorv_app::startup
