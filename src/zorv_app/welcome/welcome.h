#pragma once

// What the main window shows where a repository would be when none is open: the mark, the
// name, one line about it, the open and clone buttons with their key hints, and the hint that
// folders can be dropped. Stateless; its entrance plays once, the first time it shows.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "frame/div.h"
#include "frame/element.h"
#include "frame/fwd.h"

namespace zorv_app::welcome {

// The progress of a line's entrance `elapsed` after it first showed: 0 until the wait is over,
// then ease-out cubic over 420 ms.
float line_progress(std::chrono::milliseconds elapsed, std::chrono::milliseconds wait);

// The element fading and rising into place, keyed by ("welcome-line", index), after
// base + index × 90 ms.
frame::AnyElement line(frame::AnyElement element, std::chrono::milliseconds base, size_t index);

// The 88 px mark whose icon is revealed from left to right over 900 ms ("welcome-mark").
frame::AnyElement mark(frame::App& app);

struct Welcome {
  std::function<void(frame::Window&, frame::App&)> on_add;
  std::function<void(frame::Window&, frame::App&)> on_clone;
  // Drawn below the buttons: why the folder chooser could not open, and the way out.
  std::optional<std::string> chooser_notice;

  frame::Div render(frame::Window& window, frame::App& app) &&;
};

}  // namespace zorv_app::welcome
