/*
 * Brings the UI up inside the framework's run loop and ties the program's end to its main window.
 * launch installs the kit, keymap, menus, updater and actions, then the saved appearance, and only
 * then opens the window, whose root view needs the installed profiles model. The MainWindows
 * global links the two ends: launch lists the window's id in it, and the close handler reads it to
 * decide when to quit. Failures that leave no usable UI go to fail_to_start, which does not
 * return.
 */
#include "zorv_app/startup/launch.h"

#include <cstdio>
#include <cstdlib>

#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/settings/appearance.h"
#include "zorv_app/settings/models.h"
#include "zorv_app/shell/shell.h"
#include "zorv_app/startup/app_menu.h"
#include "zorv_app/timing/timing.h"
#include "zorv_app/updates/updater.h"
#include "zorv_base/log.h"
#include "zorv_base/utf8.h"
#include "zorv_ui/init.h"
#include "zorv_ui/placement.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::startup {

namespace {

constexpr std::string_view kLaunchTarget = "zorv_app::app";
namespace actions = commands;
using zorv_store::store::AppearanceChange;
using zorv_store::store::ThemeMode;

std::optional<float> positive_number(std::string_view text) {
  text = zorv_base::trim_white_space(text);
  if (text.empty()) return std::nullopt;
  // strtof needs a terminated string, which a view into a larger text is not: in "1600x1000" the
  // width's view is followed by the x.
  std::string copy(text);
  char* end = nullptr;
  float value = std::strtof(copy.c_str(), &end);
  // The whole text has to be the number, so "1000x5" is refused because strtof stops at the x.
  // Written as !(value > 0), the range test refuses NaN along with zero and negatives; isfinite
  // refuses "inf" and values too large for a float.
  if (end != copy.c_str() + copy.size() || !(value > 0) || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

frame::Size<float> window_size(std::optional<std::string_view> value) {
  if (!value || !zorv_base::is_valid_utf8(*value)) return kDefaultWindowSize;
  // Split at the first x: "1600x1000x5" gives "1600" and "1000x5". The second part fails, and one
  // bad part discards both.
  auto x = value->find('x');
  if (x == std::string_view::npos) return kDefaultWindowSize;
  auto width = positive_number(value->substr(0, x));
  auto height = positive_number(value->substr(x + 1));
  if (!width || !height) return kDefaultWindowSize;
  return {*width, *height};
}

void fail_to_start(std::string_view cause) {
  ZORV_ERROR(kLaunchTarget, "Lorvandel could not start", zorv_base::log::display("error", cause));
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no destructors or exit handlers and need not flush stdio, hence the two flushes
  // before it.
  std::_Exit(2);
}

void quit_when_no_shell_window(frame::App& app) {
  auto& main = app.default_global<MainWindows>();
  main.closing = app.on_window_closed([](frame::WindowId closed, frame::App& a) {
    auto* main_windows = a.try_global<MainWindows>();
    if (!main_windows) return;
    main_windows->ids.erase(closed);
    // A window counts only if it is both open and listed. With main window 1 and another window 2,
    // closing 2 finds 1 and returns; closing 1 empties the ids and quits even while 2 is open.
    for (const auto& handle : a.windows()) {
      if (main_windows->ids.contains(handle.id())) return;
    }
    a.quit();
  });
}

void register_app_actions(frame::App& app) {
  // Each handler holds its own copy of the mode, since it runs after this function has returned.
  auto theme = [](ThemeMode mode) {
    return [mode](const auto&, frame::App& a) { settings::apply_appearance(AppearanceChange{AppearanceChange::Theme{mode}}, a); };
  };
  app.on_action<actions::zorv::ThemeSystem>(theme(ThemeMode::System));
  app.on_action<actions::zorv::ThemeLight>(theme(ThemeMode::Light));
  app.on_action<actions::zorv::ThemeDark>(theme(ThemeMode::Dark));
  app.on_action<actions::zorv::ToggleHighContrast>([](const auto&, frame::App& a) {
    const auto* state = a.try_global<settings::AppearanceState>();
    // No state yet counts as contrast off, so the first toggle turns it on.
    bool on = !(state && state->high_contrast);
    settings::apply_appearance(AppearanceChange{AppearanceChange::HighContrast{on}}, a);
  });
  app.on_action<actions::zorv::OpenSettings>([](const auto&, frame::App& a) {
    a.defer([](frame::App& d) { open_settings_pane(std::nullopt, d); });
  });
  app.on_action<actions::zorv::EditKeymap>([](const auto&, frame::App& a) {
    a.defer([](frame::App& d) { open_settings_pane(SettingsPane::Keymap, d); });
  });
}

void launch(LaunchState state, frame::App& app) {
  using zorv_base::log::field;
  // Copied out because the next-frame callback below may run after launch has returned and state
  // is gone.
  auto started = state.args.started;
  auto elapsed = [started] { return timing::Clock::now() - started; };
  ZORV_DEBUG(kLaunchTarget, "the UI framework is running", field("elapsed", elapsed()));

  if (auto fonts = zorv_ui::init(app); !fonts) fail_to_start("loading the bundled fonts: " + fonts.error().message());
  commands::Keymap::install(std::move(state.keymap_file), state.workers, app);
  install_menus(app);
  updates::Updater::init(state.dirs, state.workers, app);
  register_app_actions(app);
  if (state.store) settings::refresh_appearance(state.store->snapshot()->settings, app);
  ZORV_DEBUG(kLaunchTarget, "fonts and theme loaded", field("elapsed", elapsed()));

  auto display = zorv_ui::display_from_env(app);
  if (!display) fail_to_start(display.error().message());
  const char* size_text = std::getenv("ZORV_WINDOW_SIZE");
  auto size = window_size(size_text ? std::optional<std::string_view>(size_text) : std::nullopt);
  auto bounds = zorv_ui::centered_bounds(*display, size.width, size.height, app);

  frame::WindowOptions options;
  options.size = bounds.size;
  options.origin = bounds.origin;
  options.display = display->display;
  options.focus = display->unforced;
  options.title = frame::SharedString(kProductName);
  options.min_size = kMinWindowSize;
  options.app_id = frame::SharedString(kAppId);
  options.background = frame::WindowBackground::Opaque;
  // The shell's background, until its first frame is drawn.
  options.fill = zorv_ui::theme::Theme::global(app).background;

  // The one model of the profiles, before the main window's root view that follows it.
  std::optional<std::filesystem::path> initial_path;
  // The path is copied before the window's builder moves initial_repo away.
  if (state.initial_repo) initial_path = state.initial_repo->path;
  settings::Models::install(profiles::Profiles::create(state.store, state.workers, std::move(initial_path), app), app);

  std::optional<frame::Entity<shell::Shell>> shell_view;
  // The builder captures locals by reference and fills shell_view, so this code relies on it
  // running before open_window returns.
  auto window = app.open_window(options, [&](frame::Window& w, frame::App& a) {
    w.on_next_frame([started](frame::Window&, frame::App&) { timing::window_on_screen(started); });
    // End-to-end tests read what the window shows from this file; unset, nothing is recorded.
    if (const char* dump = std::getenv("ZORV_TEST_DUMP"); dump && *dump) w.dump_element_tree_to(dump);
    auto profiles = *settings::Models::profiles_of(a);
    auto root = a.new_entity<shell::Shell>([&](shell::Shell::Cx& cx) {
      return shell::Shell(cx, w, profiles, std::move(state.initial_repo), state.args);
    });
    shell_view = root;
    return frame::AnyView::from(root);
  });
  if (!window) fail_to_start("opening the main window: " + window.error().message());
  // Listed before the close handler is registered; with an empty set, the closing of any window
  // would quit the program.
  app.default_global<MainWindows>().ids.insert(window->id());
  // ZORV_SHOW names a screen the window opens by itself (for screenshots and visual checks).
  if (const char* show = std::getenv("ZORV_SHOW"); show && *show && shell_view) {
    std::string value = show;
    app.update_window(window->id(), [&](frame::Window& w, frame::App& a) {
      shell_view->update(a, [&](shell::Shell& s, shell::Shell::Cx& cx) { s.show_start_screen(value, w, cx); });
    });
  }
  ZORV_DEBUG(kLaunchTarget, "window opened", field("elapsed", elapsed()));
  quit_when_no_shell_window(app);
  // The same flag set the window's focus option above: when it is false, the window opens without
  // asking for focus and the application is not activated.
  if (display->unforced) app.activate(true);
}

}  // namespace zorv_app::startup
