#pragma once

// What SDL does not check of a Wayland compositor before it starts on it: SDL 2.26 crashes
// while it starts on one that offers no seat (no keyboard, pointer or touch); SDL 2.30 copes.

#include <optional>
#include <string>
#include <string_view>

namespace frame::sdl {

// Whether SDL would try Wayland first: SDL_VIDEODRIVER names it first, or is unset while
// WAYLAND_DISPLAY is set.
bool wayland_first(const char* video_driver, const char* wayland_display);

// Asks the compositor WAYLAND_DISPLAY names whether it offers a seat, with libwayland-client
// loaded for the question. True or false, or none when it cannot be asked (no library, no
// compositor: SDL then says so itself).
std::optional<bool> wayland_has_seat();

// The start's failure when SDL would start on a seatless compositor and no X display is there
// to use instead (then SDL is asked for X11, and none is given).
std::optional<std::string> avoid_seatless_wayland();

}  // namespace frame::sdl
