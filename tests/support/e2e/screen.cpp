/*
 * Finds windows on an X server, reads their pixels, names and pointer position, and turns the
 * results into plain values that tests can compare. One XConnection holds the display for its
 * whole life; window_of or window_named gives a window id, which then goes to capture, pointer_in
 * or request_close. capture fills an Image, whose pixels at and count hand to near for comparison
 * and which save_png writes out. A window can vanish between two calls, so a lookup that fails
 * gives an empty result instead of ending the test program.
 */
#include "e2e/screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fmt/format.h>
#include <png.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <stdexcept>

namespace zorv_testing::e2e {

namespace {

// Failed requests (a window that went away between two calls) are answered, not fatal.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Scales one colour channel of a raw pixel to 0..255. The mask is shifted down until its lowest
// bit is set, and the pixel is shifted by the same amount. With mask 0xf800 the shift is 11 and
// the mask becomes 31, so a channel value of 16 gives 16 * 255 / 31 = 131 and 31 gives 255.
int channel(unsigned long pixel, unsigned long mask) {
  // A zero mask has no set bit, so the loop below would never end.
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  unsigned long value = (pixel >> shift) & mask;
  return static_cast<int>(value * 255 / mask);
}

}  // namespace

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Reads three pairs of hex digits at offsets 1, 3 and 5: "#1e2030" gives 30, 32, 48. Anything
// after the seventh character is ignored.
Rgb rgb_of(std::string_view hex) {
  if (hex.size() < 7 || hex[0] != '#') throw std::invalid_argument("not a colour: " + std::string(hex));
  auto byte = [&](size_t at) { return static_cast<int>(std::strtol(std::string(hex.substr(at, 2)).c_str(), nullptr, 16)); };
  return {byte(1), byte(3), byte(5)};
}

std::string to_string(Rgb c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

// Pixels lie row by row, three bytes each: in an image 100 wide, (2, 1) starts at byte (1 * 100 +
// 2) * 3 = 306. Outside the image each channel is -1, a value no stored byte can have.
Rgb Image::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {-1, -1, -1};
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 3;
  return {rgb_[i], rgb_[i + 1], rgb_[i + 2]};
}

// Unlike at, this does not check the position: the caller must keep x and y inside the image and
// each channel within 0..255.
void Image::set(int x, int y, Rgb c) {
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 3;
  rgb_[i] = static_cast<uint8_t>(c.r);
  rgb_[i + 1] = static_cast<uint8_t>(c.g);
  rgb_[i + 2] = static_cast<uint8_t>(c.b);
}

// Edges are cut to whole pixels and the right and bottom ones are left out: an area from x 10.6 to
// 15.4 covers columns 10 to 14.
size_t Image::count(const Rect& area, Rgb c, int tolerance) const {
  size_t n = 0;
  for (int y = static_cast<int>(area.y); y < static_cast<int>(area.bottom()); ++y)
    for (int x = static_cast<int>(area.x); x < static_cast<int>(area.right()); ++x)
      if (near(at(x, y), c, tolerance)) ++n;
  return n;
}

bool Image::save_png(const std::filesystem::path& path) const {
  if (empty()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, which then returns non-zero, so
  // failures in the calls below also end in this cleanup. The null checks come first because the
  // jump buffer lives inside png.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height_; ++y) {
    png_write_row(png, const_cast<png_bytep>(&rgb_[static_cast<size_t>(y) * static_cast<size_t>(width_) * 3]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at the close, so its result decides whether the file
  // was written.
  return std::fclose(f) == 0;
}

XConnection::XConnection(const std::string& display) {
  // Xlib's default handler ends the process on a failed request. The handler is process-wide, so
  // it holds for every connection in the test program.
  XSetErrorHandler(ignore_x_errors);
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open the X display " + display);
}

XConnection::~XConnection() {
  if (display_) XCloseDisplay(display_);
}

// Goes through the direct children of the root window and takes the first viewable one whose
// _NET_WM_PID equals pid.
std::optional<unsigned long> XConnection::window_of(pid_t pid) {
  Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
  ::Window root_return, parent_return;
  ::Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent_return, &children, &n)) {
    return std::nullopt;
  }
  std::optional<unsigned long> found;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display_, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1 && format == 32) {
      // Xlib hands out 32-bit properties as an array of longs, also where a long has 64 bits,
      // hence the read through unsigned long.
      if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) found = children[i];
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// The same walk as window_of, for callers that know the title and not the process. An unnamed
// window has the name "", which matches only an empty prefix.
std::optional<unsigned long> XConnection::window_named(std::string_view prefix) {
  ::Window root_return, parent_return;
  ::Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent_return, &children, &n)) {
    return std::nullopt;
  }
  std::optional<unsigned long> found;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display_, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (window_name(children[i]).starts_with(prefix)) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// The length is counted in 32-bit units, so at most 4096 bytes of the name are read. A window
// without the property gives an empty string.
std::string XConnection::window_name(unsigned long window) {
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(display_, window, name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    out.assign(reinterpret_cast<char*>(data), items);
  }
  if (data) XFree(data);
  return out;
}

Image XConnection::capture(unsigned long window) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(display_, window, &attrs)) return {};
  // The window may have gone since its attributes were read; the request then fails and gives
  // null, which becomes an empty image.
  XImage* x = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                        AllPlanes, ZPixmap);
  if (!x) return {};
  Image image(attrs.width, attrs.height);
  // The common layout, four bytes per pixel with blue first, is copied straight from memory. Other
  // layouts take the slower way through XGetPixel and channel.
  bool direct = x->bits_per_pixel == 32 && x->byte_order == LSBFirst && x->red_mask == 0xff0000 &&
                x->green_mask == 0xff00 && x->blue_mask == 0xff;
  for (int y = 0; y < attrs.height; ++y) {
    // Rows are stepped by bytes_per_line because the server may pad them beyond the width.
    const auto* row = reinterpret_cast<const uint8_t*>(x->data + static_cast<ptrdiff_t>(y) * x->bytes_per_line);
    for (int px = 0; px < attrs.width; ++px) {
      if (direct) {
        const uint8_t* p = row + static_cast<ptrdiff_t>(px) * 4;  // B, G, R, unused
        image.set(px, y, {p[2], p[1], p[0]});
        continue;
      }
      unsigned long v = XGetPixel(x, px, y);
      image.set(px, y, {channel(v, x->red_mask), channel(v, x->green_mask), channel(v, x->blue_mask)});
    }
  }
  XDestroyImage(x);
  return image;
}

// Sends the WM_DELETE_WINDOW message, which the program may act on in its own time; returning does
// not mean that the window has closed.
void XConnection::request_close(unsigned long window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &e);
  // Makes sure the server has processed the message before the caller goes on to wait for the
  // exit.
  XSync(display_, False);
}

// None when the window is gone or the pointer is on another screen. Coordinates may be negative or
// beyond the window's size, as the pointer need not be inside it.
std::optional<Point> XConnection::pointer_in(unsigned long window) {
  ::Window root, child;
  int root_x, root_y, x, y;
  unsigned int mask;
  if (!XQueryPointer(display_, window, &root, &child, &root_x, &root_y, &x, &y, &mask)) return std::nullopt;
  return Point{static_cast<double>(x), static_cast<double>(y)};
}

std::optional<Point> XConnection::pointer_on_screen() { return pointer_in(DefaultRootWindow(display_)); }

// Asks the selection's owner to store the text as a property on a small unmapped window made for
// this call, then waits for the SelectionNotify event that tells it is there.
std::optional<std::string> XConnection::clipboard_text(std::chrono::milliseconds limit) {
  Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom into = XInternAtom(display_, "ZORV_E2E_CLIPBOARD", False);
  if (XGetSelectionOwner(display_, clipboard) == None) return std::nullopt;
  ::Window requestor = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(display_, clipboard, utf8, into, requestor, CurrentTime);
  // Nothing below waits for a reply before the first check, so the request is pushed out here.
  XFlush(display_);
  std::optional<std::string> text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    XEvent event;
    // Checked before each poll, because Xlib may already have read the event into its own queue,
    // where the socket no longer shows it.
    if (XCheckTypedWindowEvent(display_, requestor, SelectionNotify, &event)) {
      answered = true;
      // The owner answered but cannot give UTF-8 text; waiting longer would not help.
      if (event.xselection.property == None) break;
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, requestor, into, 0, 1 << 24, True, AnyPropertyType, &type, &format, &items,
                             &after, &data) == Success &&
          data) {
        text = std::string(reinterpret_cast<const char*>(data), items * static_cast<unsigned long>(format / 8));
      }
      if (data) XFree(data);
      break;
    }
    // Waits for the server to send something, at most until the deadline.
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    // The deadline may pass between the loop's check and this line. At least 1 ms is used, since a
    // negative timeout would make poll wait without end.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ::poll(&fd, 1, static_cast<int>(std::max<int64_t>(1, left.count())));
  }
  XDestroyWindow(display_, requestor);
  XFlush(display_);
  return text;
}

}  // namespace zorv_testing::e2e
