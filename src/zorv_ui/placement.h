#pragma once

// Where the main window opens: the display that ZORV_DISPLAY asks for, and bounds of the
// requested size centred on a display.

#include <expected>
#include <optional>
#include <string>

#include "frame/fwd.h"
#include "frame/geometry.h"
#include "frame/platform.h"

namespace zorv_ui {

struct DisplayChoice {
  std::optional<frame::DisplayId> display;  // none: the platform decides
  bool unforced = true;                     // no display was forced through ZORV_DISPLAY
};

struct DisplayError {
  enum class Kind { NoBuiltinDisplay, UnknownValue };
  Kind kind;
  std::string value;  // UnknownValue: the variable's value, invalid UTF-8 replaced

  std::string message() const;
  std::string debug() const;
};

// Reads ZORV_DISPLAY: unset chooses nothing; "builtin" and every other value fail.
std::expected<DisplayChoice, DisplayError> display_from_env(frame::App& app);

// The requested size, clamped to the display's, centred on the chosen display (the primary
// display when none is chosen or it is gone); at the origin when there is no display at all.
frame::Bounds centered_bounds(const DisplayChoice& choice, float width, float height, frame::App& app);

}  // namespace zorv_ui
