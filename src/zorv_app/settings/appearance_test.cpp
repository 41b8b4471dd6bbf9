/*
 * Checks how appearance settings reach the installed theme, the toaster and the settings file.
 * Fixture counts theme installs, so the tests can tell a change that was only recorded from one
 * that was shown. Settings arrive both ways, as whole snapshots through refresh_appearance and as
 * single changes through apply_appearance. The last test adds a real store on temporary
 * directories and reads the file back after each change.
 */
#include "zorv_app/settings/appearance.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "frame/headless/headless.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/settings/models.h"
#include "zorv_store/store/store_testing.h"
#include "zorv_ui/components/toast.h"
#include "zorv_ui/theme/code_themes.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::settings {
namespace {

using zorv_store::store::Settings;
using zorv_ui::theme::Theme;

// Starts from a light theme without high contrast, set before the observer is added, so
// `installed` counts only what a test causes. The observer holds `this`, so a Fixture must stay
// where it was built. No profiles are installed here; a test that wants changes saved has to do
// that itself.
struct Fixture {
  frame::headless::TestApp t;
  int installed = 0;  // times a Theme was installed
  frame::Subscription on_theme;
  Fixture() {
    t.app().set_global(Theme(false, false));
    on_theme = t.app().observe_global<Theme>([this](frame::App&) { ++installed; });
  }
  frame::App& app() { return t.app(); }
  const Theme& theme() { return Theme::global(app()); }
};

// Starts from default settings each time, so a field the callback leaves alone goes back to its
// default at the next refresh. The parameter is a plain function pointer, so the lambdas passed in
// cannot capture.
Settings with(void (*change)(zorv_store::store::Appearance&)) {
  Settings s;
  change(s.appearance);
  return s;
}

TEST(Appearance, CodeThemeIdsResolveWithinTheirHalf) {
  struct Case {
    std::string_view id;
    bool dark;
    std::string_view resolved;
  } cases[] = {
      {"one-light", false, "one-light"}, {"one-light", true, "lorvandel"}, {"nord", true, "nord"},
      {"nord", false, "lorvandel"},      {"no-such", true, "lorvandel"},   {"", false, "lorvandel"},
      {"NORD", true, "lorvandel"},       {"tomorrow", false, "tomorrow"},  {"tomorrow-night", true, "tomorrow-night"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_code_theme(c.id, c.dark), c.resolved) << c.id << " " << c.dark;
  const auto& table = zorv_ui::theme::code_themes();
  // Both halves call their default "lorvandel", so comparing ids could not tell them apart. The
  // data pointers must be those of entry 0 for light and entry 12 for dark.
  EXPECT_EQ(resolve_code_theme("x", false).data(), table[0].id.data());
  EXPECT_EQ(resolve_code_theme("x", true).data(), table[12].id.data());
}

TEST(Appearance, RefreshRebuildsOnlyForARealChange) {
  Fixture f;
  refresh_appearance(Settings{}, f.app());
  EXPECT_EQ(f.installed, 0);  // the defaults: the kit's theme stays

  // A file's id of the other half resolves to the default and changes nothing.
  refresh_appearance(with([](auto& a) { a.code_theme_dark = "one-light"; }), f.app());
  EXPECT_EQ(appearance_state(f.app()).code_theme_dark, "lorvandel");
  EXPECT_EQ(f.installed, 0);

  // Only the translucent flag: recorded, an identical theme is not installed again.
  refresh_appearance(with([](auto& a) { a.translucent_sidebar = false; }), f.app());
  // Here the flag differs, so refresh_appearance passes its own comparison and goes on to
  // rebuild_theme, where the same-bits check stops the install.
  EXPECT_FALSE(appearance_state(f.app()).translucent_sidebar);
  EXPECT_EQ(f.installed, 0);

  refresh_appearance(with([](auto& a) { a.theme = ThemeMode::Dark; }), f.app());
  EXPECT_EQ(f.installed, 1);
  EXPECT_TRUE(f.theme().dark);
  // Back to true, because this snapshot was built from the defaults and a refresh takes over every
  // stored field, not just the theme mode.
  EXPECT_TRUE(appearance_state(f.app()).translucent_sidebar);
  // The same snapshot again equals the state and returns before any rebuild.
  refresh_appearance(with([](auto& a) { a.theme = ThemeMode::Dark; }), f.app());
  EXPECT_EQ(f.installed, 1);

  // A dark code theme chosen while dark shows at once.
  refresh_appearance(with([](auto& a) {
                       a.theme = ThemeMode::Dark;
                       a.code_theme_dark = "nord";
                     }),
                     f.app());
  EXPECT_EQ(f.installed, 2);
  EXPECT_EQ(f.theme().code_theme, "nord");
}

TEST(Appearance, SystemModeFollowsTheWindowAppearance) {
  Fixture f;
  // Nothing reported yet: the platform's appearance is asked.
  f.t.platform().set_appearance(frame::WindowAppearance::VibrantDark);
  // The mode is System by default and nothing has been reported, so rebuild_theme asks the
  // platform, whose VibrantDark counts as dark.
  rebuild_theme(f.app());
  EXPECT_TRUE(f.theme().dark);
  // The platform still says VibrantDark; the report outranks it.
  set_system_appearance(false, f.app());
  EXPECT_FALSE(f.theme().dark);
  set_system_appearance(true, f.app());
  EXPECT_TRUE(f.theme().dark);
  int before = f.installed;

  // A fixed mode records the report and changes nothing visible.
  apply_appearance(AppearanceChange{AppearanceChange::Theme{ThemeMode::Light}}, f.app());
  EXPECT_FALSE(f.theme().dark);
  // Counted after the switch to Light, so that only the two reports below are measured.
  before = f.installed;
  set_system_appearance(false, f.app());
  set_system_appearance(true, f.app());
  EXPECT_EQ(f.installed, before);
  EXPECT_EQ(appearance_state(f.app()).system_appearance, SystemAppearance::Dark);

  // A dark code theme picked while light is recorded but installs nothing.
  apply_appearance(AppearanceChange{AppearanceChange::CodeThemeDark{"dracula"}}, f.app());
  EXPECT_EQ(appearance_state(f.app()).code_theme_dark, "dracula");
  EXPECT_EQ(f.installed, before);
  apply_appearance(AppearanceChange{AppearanceChange::Theme{ThemeMode::Dark}}, f.app());
  // The id recorded while the light theme was showing takes effect with the switch to Dark.
  EXPECT_EQ(f.theme().code_theme, "dracula");
}

TEST(Appearance, TheToastPositionIsPassedOnOnlyWhenItChanges) {
  Fixture f;
  using zorv_ui::components::toast::ToastPosition;
  using zorv_ui::components::toast::Toaster;
  apply_toast_position(ToastPlacement::TopRight, f.app());  // no Toaster: nothing

  frame::Entity<Toaster> toaster = Toaster::global(f.app());
  int redrawn = 0;
  auto watch = f.app().observe(toaster, [&](const auto&, frame::App&) { ++redrawn; });
  // The toaster already stands at the bottom centre, so it is not updated and its observer stays
  // silent.
  apply_toast_position(ToastPlacement::BottomCenter, f.app());
  EXPECT_EQ(redrawn, 0);
  apply_toast_position(ToastPlacement::BottomRight, f.app());
  EXPECT_EQ(toaster.read(f.app()).position(), ToastPosition::BottomRight);
  EXPECT_EQ(redrawn, 1);
  apply_appearance(AppearanceChange{AppearanceChange::Toasts{ToastPlacement::TopRight}}, f.app());
  EXPECT_EQ(toaster.read(f.app()).position(), ToastPosition::TopRight);
  // This change runs apply_toast_position as well, with TopRight again. The count stays at 2: one
  // for BottomRight, one for TopRight.
  apply_appearance(AppearanceChange{AppearanceChange::HighContrast{true}}, f.app());
  EXPECT_EQ(redrawn, 2);
}

// Each change saved through the store rewrites its one key and keeps the rest of the file.
TEST(Appearance, EachChangeRewritesItsOneKey) {
  Fixture f;
  zorv_store::store::testing::TestDirs dirs;
  std::filesystem::create_directories(dirs.dirs.config);
  const std::string header = std::string(zorv_store::store::kSettingsHeader);
  {
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the store opens the file.
    std::ofstream(dirs.dirs.settings_path()) << header << "\n[appearance]\n# mine\ntheme = \"light\"\n";
  }
  auto store = zorv_store::store::Store::open(dirs.dirs, {});
  ASSERT_TRUE(store.has_value());
  auto [workers, jobs] = zorv_git::RepoWorkers::channel();
  // Makes the store reachable through Profiles, which is where apply_appearance looks for it.
  Models::install(profiles::Profiles::create(*store, workers, std::nullopt, f.app()), f.app());

  // Flushes first, so that a save still waiting in the store is in the file before it is read.
  auto file = [&] {
    EXPECT_TRUE(store->flush().has_value());
    std::ifstream in(dirs.dirs.settings_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // The rows build on one another: each body is the file after all changes so far. A key already
  // present is rewritten where it stands and a new one goes at the end, so `theme` keeps its place
  // in the last row and the "# mine" comment survives throughout.
  struct Case {
    AppearanceChange change;
    std::string body;  // of [appearance] after the change
  } cases[] = {
      {{AppearanceChange::Theme{ThemeMode::Dark}}, "# mine\ntheme = \"dark\"\n"},
      {{AppearanceChange::HighContrast{true}}, "# mine\ntheme = \"dark\"\nhigh_contrast = true\n"},
      {{AppearanceChange::Toasts{ToastPlacement::TopRight}},
       "# mine\ntheme = \"dark\"\nhigh_contrast = true\ntoasts = \"top-right\"\n"},
      {{AppearanceChange::CodeThemeDark{"no-such"}},
       "# mine\ntheme = \"dark\"\nhigh_contrast = true\ntoasts = \"top-right\"\ncode_theme_dark = \"no-such\"\n"},
      {{AppearanceChange::Theme{ThemeMode::System}},
       "# mine\ntheme = \"system\"\nhigh_contrast = true\ntoasts = \"top-right\"\ncode_theme_dark = \"no-such\"\n"},
  };
  uint64_t sent = 0;
  for (const Case& c : cases) {
    apply_appearance(c.change, f.app());
    // Each change must send exactly one save, so the expected count goes up by one per row.
    EXPECT_EQ(store->settings_saves_sent(), ++sent);
    EXPECT_EQ(file(), header + "\n[appearance]\n" + c.body);
  }
  // The id is saved as given and resolved in memory.
  EXPECT_EQ(appearance_state(f.app()).code_theme_dark, "lorvandel");
}

}  // namespace
}  // namespace zorv_app::settings
