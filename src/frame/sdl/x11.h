#pragma once

// What SDL does not tell of an X11 desktop: the connector of each monitor (RandR), which shows
// whether it is the machine's own panel, and the text scale the desktop set (Xft.dpi).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/color.h"
#include "frame/geometry.h"

struct SDL_Window;

namespace frame::sdl {

struct X11Monitor {
  std::string connector;  // "eDP-1", "HDMI-1"
  Bounds pixels;
};

struct X11Desktop {
  std::vector<X11Monitor> monitors;
  float scale = 1;  // Xft.dpi over 96, in quarter steps, at least 1
};

// Asks the X server named by DISPLAY; empty with scale 1 when it cannot be reached.
X11Desktop query_x11_desktop();

// Names the application of an X11 window (its WM_CLASS), which desktops match with the
// application's entry.
void set_x11_class(SDL_Window* window, const std::string& app_id);

// Has the X server paint an X11 window in `color` wherever nothing is drawn: from the moment
// it is mapped until a frame is swapped in, instead of whatever lay there before. None goes
// back to no background, as SDL makes GL windows: what the window showed last then stays
// while a resize waits for the next frame.
void set_x11_background(SDL_Window* window, std::optional<Rgba> color);

// The pixel of an opaque `color` in a true-colour visual of `depth` bits with these channel
// masks; bits outside the masks (a 32-bit visual's alpha) are set.
unsigned long x11_pixel(Rgba color, unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask,
                        int depth);

// A request that fails on the X server (most often one for a window that was just destroyed)
// is logged instead of ending the process, which is what Xlib does by default. Losing the
// connection itself still ends it.
void log_x11_request_errors();

// The clipboard's text as its owner hands it over, NUL bytes and all (SDL's own reading stops
// at the first), asked for on a connection of its own. None without an owner, when the answer
// is not text or comes in pieces, or when it takes longer than `timeout`. Never to be asked
// while this program owns the clipboard: its answer waits for the loop that is asking.
std::optional<std::string> read_x11_clipboard(std::chrono::milliseconds timeout);

// Whether a connector name is a built-in panel's (embedded DisplayPort, LVDS, DSI).
bool is_builtin_connector(std::string_view name);

// The scale an Xft.dpi value stands for.
float scale_of_dpi(double dpi);

}  // namespace frame::sdl
