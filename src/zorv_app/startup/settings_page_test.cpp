/*
 * Drives the Settings page through a main window in a headless application. The fixture registers
 * the same action handlers as the real launch, and the tests dispatch actions, click or type.
 * Since those handlers defer the opening, an action is followed by running the pending work and
 * drawing before the page, its focus or its element bounds are examined.
 */
#include <gtest/gtest.h>

#include "frame/headless/headless.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/settings/page.h"
#include "zorv_app/shell/shell.h"
#include "zorv_app/startup/app_menu.h"
#include "zorv_app/startup/launch.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::startup {
namespace {

namespace act = commands;
using settings::Models;
using settings::SettingsPage;
using settings::SettingsPane;
using settings::close_label;

// A main window without a store or repository, with the application's Settings handlers.
struct PageFixture {
  // Declared first and so destroyed last: the entities and the window below live in its
  // application.
  zorv_ui::testing::KitApp kit;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(1);
  frame::Entity<zorv_app::profiles::Profiles> profiles;
  frame::Entity<shell::Shell> shell;
  std::optional<frame::headless::TestWindow> w;

  PageFixture() {
    commands::Keymap::install(commands::KeymapLoad{*commands::KeymapFile::parse(""), std::nullopt, std::nullopt},
                              zorv_git::RepoWorkers::channel().first, app());
    // Both calls are needed: install_menus handles ShowAbout, register_app_actions handles
    // OpenSettings and EditKeymap.
    install_menus(app());
    register_app_actions(app());
    profiles = zorv_app::profiles::Profiles::create(std::nullopt, workers, std::nullopt, app());
    Models::install(profiles, app());
    w.emplace(kit.t.open_window({1200, 800}, [this](frame::Window& win, frame::App& a) {
      shell = a.new_entity<shell::Shell>(
          [&](shell::Shell::Cx& cx) { return shell::Shell(cx, win, profiles, std::nullopt, command_line::Args{}); });
      return shell;
    }));
    w->draw();
  }
  frame::App& app() { return kit.app(); }
  void run(const frame::Action& action) {
    // On failure ASSERT_TRUE leaves only run, so the calling test goes on to its own checks.
    ASSERT_TRUE(app().dispatch_global_action(action));
    kit.t.run_until_parked();
    w->draw();
  }
  std::optional<SettingsPage*> page() {
    const auto& p = shell.read(app()).settings_page();
    if (!p) return std::nullopt;
    // The pointer refers to an entity of the application, so fetch it again after an action that
    // may close or replace the page.
    return const_cast<SettingsPage*>(&p->read(app()));
  }
  bool focused(const frame::FocusHandle& h) { return h.is_focused(w->window()); }
};

TEST(SettingsPage, OpenActionsCreateOrSwitchThePage) {
  struct Step {
    frame::Action action;
    SettingsPane pane;
    bool filter_focused;
  };
  // The steps of a case share one window, so a second step meets the page the first one opened:
  // OpenSettings after ShowAbout stays on About, while EditKeymap after OpenSettings moves to
  // Keymap.
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"settings opens on General", {{act::zorv::OpenSettings{}, SettingsPane::General, false}}},
      {"about opens on About", {{act::zorv::ShowAbout{}, SettingsPane::About, false}}},
      {"keymap focuses the filter", {{act::zorv::EditKeymap{}, SettingsPane::Keymap, true}}},
      {"settings leaves an open pane",
       {{act::zorv::ShowAbout{}, SettingsPane::About, false}, {act::zorv::OpenSettings{}, SettingsPane::About, false}}},
      {"keymap switches an open page",
       {{act::zorv::OpenSettings{}, SettingsPane::General, false},
        {act::zorv::EditKeymap{}, SettingsPane::Keymap, true}}},
  };
  for (const Case& c : cases) {
    PageFixture f;
    EXPECT_FALSE(f.page()) << c.name;
    for (const Step& step : c.steps) {
      f.run(step.action);
      ASSERT_TRUE(f.page()) << c.name;
      SettingsPage& page = **f.page();
      EXPECT_EQ(page.pane(), step.pane) << c.name;
      const auto& filter = page.keymap().read(f.app()).filter_field().read(f.app()).focus_handle();
      EXPECT_EQ(f.focused(filter), step.filter_focused) << c.name;
      EXPECT_EQ(f.focused(page.focus_handle()), !step.filter_focused) << c.name;
    }
  }
}

TEST(SettingsPage, TheMenuEntryAndANavigationClickSwitchPanes) {
  PageFixture f;
  // Takes the menu's route to the action instead of dispatch_global_action, so the pending work
  // and the drawing are done by hand.
  f.app().dispatch_menu_action(act::zorv::OpenSettings{});
  f.kit.t.run_until_parked();
  f.w->draw();
  ASSERT_TRUE(f.page());
  // Sections 0 to 4 exist and 5 does not, which fixes the number of navigation entries; adding or
  // reordering panes affects this and the index 2 clicked below.
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(f.w->bounds_of(frame::ElementId("settings-section", i))) << i;
  EXPECT_FALSE(f.w->bounds_of(frame::ElementId("settings-section", 5)));
  f.w->click(f.w->bounds_of(frame::ElementId("settings-section", 2))->center());
  f.w->draw();
  EXPECT_EQ((*f.page())->pane(), SettingsPane::Appearance);
  EXPECT_TRUE(f.w->bounds_of(frame::ElementId("appearance-pane")));
  EXPECT_TRUE(f.w->bounds_of(frame::ElementId("code-themes-Dark")));
}

TEST(SettingsPage, EscapeAndTheButtonCloseThePage) {
  for (bool button : {false, true}) {
    PageFixture f;
    f.run(act::zorv::ShowAbout{});
    ASSERT_TRUE(f.page());
    if (button) {
      f.w->click(f.w->bounds_of(frame::ElementId("settings-close"))->center());
    } else {
      f.w->keystrokes("escape");
    }
    f.kit.t.run_until_parked();
    f.w->draw();
    EXPECT_FALSE(f.page()) << button;
    // Focus must return to the shell once the page that held it is gone.
    EXPECT_TRUE(f.focused(f.shell.read(f.app()).focus_handle())) << button;
    // The closed page was on About. Opening on General shows that a new page is made, since
    // OpenSettings leaves a page that is still open on its pane.
    f.run(act::zorv::OpenSettings{});
    ASSERT_TRUE(f.page());
    EXPECT_EQ((*f.page())->pane(), SettingsPane::General);  // a new page
  }
}

TEST(SettingsPage, TheCloseLabelNamesItsKey) {
  PageFixture f;
  EXPECT_EQ(close_label(f.app()), "Close (Esc)");
  // An empty list of sequences leaves the command without a key, so the label drops its "(Esc)".
  commands::set_command_keys("settings.close", std::vector<commands::KeySequence>{}, f.app());
  EXPECT_EQ(close_label(f.app()), "Close");
}

}  // namespace
}  // namespace zorv_app::startup
