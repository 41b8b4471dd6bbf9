#pragma once

// What the X server shows: a program's top-level window, its pixels, and the requests a window
// manager would make of it (closing).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/tree.h"

typedef struct _XDisplay Display;

namespace zorv_testing::e2e {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
// Within `tolerance` on every channel (rendering rounds colours a little).
bool near(Rgb a, Rgb b, int tolerance = 3);
// "#rrggbb" or "#rrggbbaa" (the alpha is ignored).
Rgb rgb_of(std::string_view hex);
std::string to_string(Rgb c);

class Image {
 public:
  Image() = default;
  Image(int width, int height) : width_(width), height_(height), rgb_(static_cast<size_t>(width * height) * 3) {}
  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0; }
  Rgb at(int x, int y) const;
  Rgb at(Point p) const { return at(static_cast<int>(p.x), static_cast<int>(p.y)); }
  void set(int x, int y, Rgb c);
  // How many pixels of the area are near `c`.
  size_t count(const Rect& area, Rgb c, int tolerance = 3) const;
  bool save_png(const std::filesystem::path& path) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> rgb_;
};

// A connection to one X server.
class XConnection {
 public:
  explicit XConnection(const std::string& display);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  // The viewable top-level window of the process (its _NET_WM_PID), if it has one.
  std::optional<unsigned long> window_of(pid_t pid);
  // The viewable top-level window whose name begins with `prefix`, if there is one.
  std::optional<unsigned long> window_named(std::string_view prefix);
  std::string window_name(unsigned long window);
  // The window's content as the server has it; empty when the window is gone.
  Image capture(unsigned long window);
  // What a window manager sends when the user clicks the close button.
  void request_close(unsigned long window);
  // The pointer in the window's coordinates.
  std::optional<Point> pointer_in(unsigned long window);
  // The pointer in the screen's coordinates.
  std::optional<Point> pointer_on_screen();
  // The text on the clipboard (the CLIPBOARD selection as UTF-8), asked of its owner; none when
  // nobody owns it or the owner did not answer within `limit`.
  std::optional<std::string> clipboard_text(std::chrono::milliseconds limit);

 private:
  Display* display_ = nullptr;
};

}  // namespace zorv_testing::e2e
