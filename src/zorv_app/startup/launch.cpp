#include "zorv_app/startup/launch.h"

#include <cstdio>
#include <cstdlib>

#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/shell/shell.h"
#include "zorv_app/startup/app_menu.h"
#include "zorv_app/startup/appearance_stand_in.h"
#include "zorv_app/startup/bench.h"
#include "zorv_base/log.h"
#include "zorv_base/utf8.h"
#include "zorv_ui/init.h"
#include "zorv_ui/placement.h"

namespace zorv_app::startup {

namespace {

constexpr std::string_view kTarget = "zorv_app::app";
namespace actions = commands;
using zorv_store::store::AppearanceChange;
using zorv_store::store::ThemeMode;

std::optional<float> positive_number(std::string_view text) {
  text = zorv_base::trim_white_space(text);
  if (text.empty()) return std::nullopt;
  std::string copy(text);
  char* end = nullptr;
  float value = std::strtof(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !(value > 0) || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

frame::Size<float> window_size(std::optional<std::string_view> value) {
  if (!value || !zorv_base::is_valid_utf8(*value)) return kDefaultWindowSize;
  auto x = value->find('x');
  if (x == std::string_view::npos) return kDefaultWindowSize;
  auto width = positive_number(value->substr(0, x));
  auto height = positive_number(value->substr(x + 1));
  if (!width || !height) return kDefaultWindowSize;
  return {*width, *height};
}

void fail_to_start(std::string_view cause) {
  ZORV_ERROR(kTarget, "Lorvandel could not start", zorv_base::log::display("error", cause));
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(2);
}

void quit_when_no_shell_window(frame::App& app) {
  auto& main = app.default_global<MainWindows>();
  main.closing = app.on_window_closed([](frame::WindowId closed, frame::App& a) {
    auto* main_windows = a.try_global<MainWindows>();
    if (!main_windows) return;
    main_windows->ids.erase(closed);
    for (const auto& handle : a.windows()) {
      if (main_windows->ids.contains(handle.id())) return;
    }
    a.quit();
  });
}

void register_app_actions(const std::optional<zorv_store::store::Store>& store, frame::App& app) {
  auto theme = [store](ThemeMode mode) {
    return [store, mode](const auto&, frame::App& a) {
      apply_appearance(AppearanceChange{AppearanceChange::Theme{mode}}, store, a);
    };
  };
  app.on_action<actions::zorv::ThemeSystem>(theme(ThemeMode::System));
  app.on_action<actions::zorv::ThemeLight>(theme(ThemeMode::Light));
  app.on_action<actions::zorv::ThemeDark>(theme(ThemeMode::Dark));
  app.on_action<actions::zorv::ToggleHighContrast>([store](const auto&, frame::App& a) {
    bool on = !current_appearance(a).high_contrast;
    apply_appearance(AppearanceChange{AppearanceChange::HighContrast{on}}, store, a);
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
  auto started = state.args.started;
  auto elapsed = [started] { return Clock::now() - started; };
  ZORV_DEBUG(kTarget, "the UI framework is running", field("elapsed", elapsed()));

  if (auto fonts = zorv_ui::init(app); !fonts) fail_to_start("loading the bundled fonts: " + fonts.error().message());
  commands::Keymap::install(std::move(state.keymap_file), state.workers, app);
  install_menus(app);
  register_app_actions(state.store, app);
  if (state.store) refresh_appearance(state.store->snapshot()->settings.appearance, app);
  ZORV_DEBUG(kTarget, "fonts and theme loaded", field("elapsed", elapsed()));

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

  auto window = app.open_window(options, [&](frame::Window& w, frame::App& a) {
    w.on_next_frame([started](frame::Window&, frame::App&) { window_on_screen(started); });
    // End-to-end tests read what the window shows from this file; unset, nothing is recorded.
    if (const char* dump = std::getenv("ZORV_TEST_DUMP"); dump && *dump) w.dump_element_tree_to(dump);
    std::optional<std::filesystem::path> current;
    if (state.initial_repo) current = state.initial_repo->path;
    auto profiles = a.new_entity<shell::Profiles>([&](shell::Profiles::Cx& pcx) {
      return shell::Profiles(pcx, state.store, state.workers, std::move(current));
    });
    auto root = a.new_entity<shell::Shell>([&](shell::Shell::Cx& cx) {
      return shell::Shell(cx, w, profiles, std::move(state.initial_repo), state.args);
    });
    return frame::AnyView::from(root);
  });
  if (!window) fail_to_start("opening the main window: " + window.error().message());
  app.default_global<MainWindows>().ids.insert(window->id());
  // ZORV_SHOW names a start-up screen; the window has none to switch to yet.
  ZORV_DEBUG(kTarget, "window opened", field("elapsed", elapsed()));
  quit_when_no_shell_window(app);
  if (display->unforced) app.activate(true);
}

}  // namespace zorv_app::startup
