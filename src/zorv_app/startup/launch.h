#pragma once

// The launch of the UI: the kit, the key bindings, the menus, the updater, the
// application-wide actions, the saved appearance and the main window.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "frame/app.h"
#include "frame/geometry.h"
#include "zorv_app/startup/run.h"

namespace zorv_app::startup {

// The application's reverse-domain identifier.
inline constexpr std::string_view kAppId = "io.lorvandel.Lorvandel";
inline constexpr frame::Size<float> kDefaultWindowSize{1440, 900};
inline constexpr frame::Size<float> kMinWindowSize{1100, 560};

// ZORV_WINDOW_SIZE's "<width>x<height>" (spaces allowed around either number), else 1440 × 900.
frame::Size<float> window_size(std::optional<std::string_view> value);

// Logs that the program could not start, with the cause, and ends the process with status 2.
[[noreturn]] void fail_to_start(std::string_view cause);

// The windows whose root is the main window; the application quits when none is left open.
struct MainWindows {
  std::set<frame::WindowId> ids;
  frame::Subscription closing;
};
void quit_when_no_shell_window(frame::App& app);

// The handlers of the theme, contrast and Settings actions.
void register_app_actions(frame::App& app);

// Run by the UI framework once its loop is up.
void launch(LaunchState state, frame::App& app);

}  // namespace zorv_app::startup
