/*
 * Talks to the X server in two ways. The window functions borrow the Display that SDL holds and do
 * nothing for a window that is not an X11 one, while the desktop query and the clipboard read each
 * open a connection of their own and close it before returning. The rules for scale, connector
 * names and pixels are small functions that need no server. The error handler is set for the whole
 * process, so it covers both kinds of connection.
 */
#include "frame/sdl/x11.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zorv_base/log.h"

namespace frame::sdl {

namespace {

// Zero stands for no usable value, be it no resource string, no Xft.dpi entry or text that is not
// a number; scale_of_dpi turns it into 1.
double xft_dpi(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (!resources) return 0;
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (!db) return 0;
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0;
  // value.addr points into the database, so the number is read before the database is destroyed.
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) dpi = std::strtod(value.addr, nullptr);
  XrmDestroyDatabase(db);
  return dpi;
}

int log_request_error(Display* display, XErrorEvent* error) {
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  ZORV_WARN("frame::sdl", "an X request failed", zorv_base::log::display("error", std::string(text)),
            zorv_base::log::field("request", static_cast<int>(error->request_code)),
            zorv_base::log::field("resource", static_cast<unsigned long>(error->resourceid)));
  return 0;
}

}  // namespace

void log_x11_request_errors() { XSetErrorHandler(log_request_error); }

bool is_builtin_connector(std::string_view name) {
  for (std::string_view prefix : {"eDP", "LVDS", "DSI"}) {
    if (name.size() < prefix.size()) continue;
    bool same = true;
    for (size_t i = 0; i < prefix.size(); ++i) {
      char a = name[i], b = prefix[i];
      // Both sides are folded to upper case, ASCII only, so "edp-1" matches too.
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      same &= a == b;
    }
    // "eDP-1", "eDP1", "LVDS-1": the type is followed by a number or a dash, never a letter.
    if (same && (name.size() == prefix.size() || name[prefix.size()] == '-' ||
                 (name[prefix.size()] >= '0' && name[prefix.size()] <= '9'))) {
      return true;
    }
  }
  return false;
}

float scale_of_dpi(double dpi) {
  // Written as a negation so that NaN lands here too.
  if (!(dpi > 0)) return 1;
  // Rounds to the nearest quarter: 120 dpi gives 1.25, 110 gives 4.58 quarters and so also 1.25,
  // and 72 gives 0.75, which the next line lifts to 1.
  double quarters = std::round(dpi / 96.0 * 4.0) / 4.0;
  return static_cast<float>(std::max(1.0, quarters));
}

void set_x11_class(SDL_Window* window, const std::string& app_id) {
  SDL_SysWMinfo info;
  // SDL refuses the query unless the version is filled in first.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XClassHint* hint = XAllocClassHint();
  if (!hint) return;
  // The hint takes non-const pointers, hence a copy, which must live until XSetClassHint returns.
  // XFree then frees the struct but not the strings.
  std::string name = app_id;
  hint->res_name = name.data();
  hint->res_class = name.data();
  XSetClassHint(info.info.x11.display, info.info.x11.window, hint);
  XFree(hint);
  XFlush(info.info.x11.display);
}

unsigned long x11_pixel(Rgba color, unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask,
                        int depth) {
  auto channel = [](float value, unsigned long mask) -> unsigned long {
    if (mask == 0) return 0;
    // For the mask 0xff0000 the shift is 16 and top is 255, so 0.5 becomes 128 and the result
    // 0x800000. A mask of 0 has to leave earlier, as it has no lowest set bit.
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    const float v = std::clamp(value, 0.0f, 1.0f);
    return (static_cast<unsigned long>(std::lround(v * static_cast<float>(top))) & top) << shift;
  };
  const unsigned long masks = red_mask | green_mask | blue_mask;
  // Shifting by the full width of the type is undefined, so that depth takes all ones directly.
  // With depth 32 and masks covering the low 24 bits, 0xff000000 is what gets added.
  const unsigned long all = depth >= static_cast<int>(sizeof(unsigned long) * CHAR_BIT) ? ~0ul : (1ul << depth) - 1;
  return channel(color.r, red_mask) | channel(color.g, green_mask) | channel(color.b, blue_mask) | (all & ~masks);
}

void set_x11_background(SDL_Window* window, std::optional<Rgba> color) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const ::Window xw = info.info.x11.window;
  if (color) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, xw, &a) || !a.visual) return;
    // Only a visual whose pixels are their colours can be given one without a colour map.
    if (a.visual->c_class != TrueColor && a.visual->c_class != DirectColor) return;
    // This sets what later exposures are filled with; it does not repaint the window now.
    XSetWindowBackground(display, xw,
                         x11_pixel(*color, a.visual->red_mask, a.visual->green_mask, a.visual->blue_mask, a.depth));
  } else {
    XSetWindowBackgroundPixmap(display, xw, None);
  }
  XFlush(display);
}

X11Desktop query_x11_desktop() {
  X11Desktop out;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return out;
  out.scale = scale_of_dpi(xft_dpi(display));
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(display, &event_base, &error_base)) {
    // The Current variant returns what the server already knows, without the slow probing of the
    // outputs.
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (res) {
      for (int i = 0; i < res->noutput; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(display, res, res->outputs[i]);
        if (!output) continue;
        // A connected output without a crtc is switched off and has no place on the desktop.
        if (output->connection == RR_Connected && output->crtc) {
          if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, res, output->crtc)) {
            out.monitors.push_back(
                X11Monitor{std::string(output->name, static_cast<size_t>(output->nameLen)),
                           Bounds{{static_cast<float>(crtc->x), static_cast<float>(crtc->y)},
                                  {static_cast<float>(crtc->width), static_cast<float>(crtc->height)}}});
            XRRFreeCrtcInfo(crtc);
          }
        }
        XRRFreeOutputInfo(output);
      }
      XRRFreeScreenResources(res);
    }
  }
  XCloseDisplay(display);
  return out;
}

std::optional<std::string> read_x11_clipboard(std::chrono::milliseconds timeout) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  // Closes the connection on every return below, which also makes the server drop the requestor
  // window.
  struct Close {
    Display* display;
    ~Close() { XCloseDisplay(display); }
  } close{display};
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  const Atom property = XInternAtom(display, "ZORV_CLIPBOARD", False);
  if (XGetSelectionOwner(display, clipboard) == None) return std::nullopt;
  const ::Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(display, clipboard, utf8, property, requestor, CurrentTime);
  XFlush(display);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<Atom> answered;
  // Xlib may already have read the answer into its queue, where poll cannot see it, so the queue
  // is emptied before each wait. The time left is computed anew each round, so unrelated events do
  // not extend the deadline.
  while (!answered) {
    while (!answered && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      // A refusal comes as property None, which still fills `answered` and ends the wait.
      if (event.type == SelectionNotify && event.xselection.requestor == requestor) answered = event.xselection.property;
    }
    if (answered) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    ::poll(&connection, 1, static_cast<int>(left.count()));
  }
  if (*answered == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, requestor, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count,
                         &rest, &data) != Success)
    return std::nullopt;
  std::optional<std::string> text;
  // Format 8 makes `count` a number of bytes, so embedded NULs are kept.
  if (data && format == 8 && type != incr && (type == utf8 || type == XA_STRING))
    text = std::string(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return text;
}

}  // namespace frame::sdl
