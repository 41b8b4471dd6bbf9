#pragma once

// What the framework needs of a platform: an event loop that can be woken from any thread, a
// clock, windows that deliver input and show scenes, a text system, the clipboard, cursors,
// the displays and the system's appearance. The headless platform implements it for tests;
// the real window system is another implementation.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/executor.h"
#include "frame/geometry.h"
#include "frame/input.h"
#include "frame/shared_string.h"

namespace frame {

class Scene;
class InputHandler;
class PlatformTextSystem;

using WindowId = uint64_t;
using DisplayId = uint32_t;

enum class CursorStyle : uint8_t {
  Arrow,
  IBeam,
  PointingHand,
  ResizeColumn,  // a column boundary: left and right
  ResizeRow,     // a row boundary: up and down
  ResizeLeftRight,
  ResizeUpDown,
  OpenHand,
  ClosedHand,
  Crosshair,
  NotAllowed,
};

// Two light and two dark values.
enum class WindowAppearance : uint8_t { Light, VibrantLight, Dark, VibrantDark };

struct Display {
  DisplayId id = 0;
  Bounds bounds;
};

// One plain-text entry of the clipboard.
struct ClipboardItem {
  std::string text;
  static ClipboardItem plain(std::string text) { return ClipboardItem{std::move(text)}; }
};

// Bytes of an asset, kept alive by `owner` (empty for static data).
struct AssetBytes {
  std::span<const uint8_t> bytes;
  std::shared_ptr<const void> owner;
};

// Where SVG icons and other files of the program come from (registered by the application).
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The bytes at `path`, or nothing (which is not an error).
  virtual std::optional<AssetBytes> load(std::string_view path) const = 0;
  // The paths that begin with `prefix`.
  virtual std::vector<SharedString> list(std::string_view prefix) const = 0;
};

// How a platform window reaches the framework.
struct PlatformWindowCallbacks {
  std::function<void(const PlatformInput&)> input;
  std::function<void()> request_frame;
  std::function<void(Size<float> size, float scale)> resize;
  std::function<void(bool active)> active_changed;
  std::function<void(WindowAppearance)> appearance_changed;
};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
  virtual void set_callbacks(PlatformWindowCallbacks callbacks) = 0;
  virtual Size<float> content_size() const = 0;
  virtual float scale_factor() const = 0;
  virtual bool is_active() const = 0;
  virtual Point<float> mouse_position() const = 0;
  virtual Modifiers modifiers() const = 0;
  virtual WindowAppearance appearance() const = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual void set_cursor_style(CursorStyle style) = 0;
  // Asks for request_frame to be called when the window can show a new frame.
  virtual void invalidate() = 0;
  virtual void present(const Scene& scene) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual const Clock& clock() const = 0;
  // Called from any thread: the loop should look at its queues soon.
  virtual void wake() = 0;
  // Waits until an event, a wake or the deadline, then delivers the events that arrived.
  virtual void poll_events(std::optional<Instant> deadline) = 0;

  virtual std::unique_ptr<PlatformWindow> open_window(Size<float> size, std::optional<Point<float>> origin,
                                                      std::optional<DisplayId> display, std::string_view title) = 0;
  virtual PlatformTextSystem& text_system() = 0;

  virtual void write_to_clipboard(ClipboardItem item) = 0;
  virtual std::optional<ClipboardItem> read_from_clipboard() = 0;
  virtual std::vector<Display> displays() const = 0;
  virtual std::optional<Display> primary_display() const = 0;
  virtual WindowAppearance window_appearance() const = 0;
};

}  // namespace frame
