/*
 * Turns an environment variable into a display choice or an error, and a choice with a wanted size
 * into window bounds. The two steps are separate: an error goes back to the caller, and no default
 * display is put in its place here.
 */
#include "zorv_ui/placement.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "frame/app.h"
#include "zorv_base/utf8.h"

namespace zorv_ui {

std::string DisplayError::message() const {
  if (kind == Kind::NoBuiltinDisplay)
    return "ZORV_DISPLAY=builtin, but this machine has no built-in display to open on";
  return fmt::format("ZORV_DISPLAY is \"{}\"; the only supported value is \"builtin\"", value);
}

std::string DisplayError::debug() const {
  if (kind == Kind::NoBuiltinDisplay) return "NoBuiltinDisplay";
  return fmt::format("UnknownValue {{ value: {:?} }}", value);
}

std::expected<DisplayChoice, DisplayError> display_from_env(frame::App&) {
  const char* raw = std::getenv("ZORV_DISPLAY");
  // Unset is not the same as empty: an empty value goes on and fails as UnknownValue.
  if (!raw) return DisplayChoice{};
  std::string_view value(raw);
  // No display of this platform is known to be built in, so "builtin" never finds one.
  if (value == "builtin") return std::unexpected(DisplayError{DisplayError::Kind::NoBuiltinDisplay, {}});
  return std::unexpected(DisplayError{DisplayError::Kind::UnknownValue, zorv_base::lossy_utf8(value)});
}

frame::Bounds centered_bounds(const DisplayChoice& choice, float width, float height, frame::App& app) {
  std::optional<frame::Display> display;
  if (choice.display) display = app.find_display(*choice.display);
  if (!display) display = app.primary_display();
  if (!display) return {{0, 0}, {width, height}};
  const frame::Bounds& b = display->bounds;
  // Clamping comes before centring: 1440 by 900 on a 1280 by 800 display at the origin becomes
  // 1280 by 800 at (0, 0), where the unclamped size would start at (-80, -50).
  frame::Size<float> size{std::min(width, b.size.width), std::min(height, b.size.height)};
  return {
      {b.origin.x + b.size.width * 0.5f - size.width * 0.5f, b.origin.y + b.size.height * 0.5f - size.height * 0.5f},
      size};
}

}  // namespace zorv_ui
