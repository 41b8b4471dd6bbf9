#pragma once

// What the framework needs of a platform: an event loop that can be woken from any thread, a
// clock, windows that deliver input and show scenes, a text system, the clipboard, cursors,
// the displays and the system's appearance. The headless platform implements it for tests;
// the real window system is another implementation.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/color.h"
#include "frame/executor.h"
#include "frame/fwd.h"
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
  bool builtin = false;  // the machine's own panel (a laptop's screen)
};

// A window system failure (a window that cannot be opened).
struct PlatformError {
  std::string reason;
  std::string message() const { return reason; }
  std::string debug() const { return "PlatformError { \"" + reason + "\" }"; }
};

// What the desktop could not do for the application.
struct DesktopError {
  enum class Kind : uint8_t {
    NoSessionBus,  // no D-Bus session bus to reach the desktop through
    NoPortal,      // the desktop offers no portal for the request (`what` names it)
    Failed,        // the portal answered with an error (`what` holds it)
  };
  Kind kind = Kind::Failed;
  std::string what;
  std::string message() const;
  std::string debug() const;
};

// Blurred: the desktop blurs what lies behind the window's translucent parts, where it can.
enum class WindowBackground : uint8_t { Opaque, Blurred };

struct WindowOptions {
  Size<float> size{800, 600};
  std::optional<Point<float>> origin;  // in the coordinates of the displays' bounds
  std::optional<DisplayId> display;
  SharedString title;
  std::optional<Size<float>> min_size;
  SharedString app_id;  // the application's reverse-domain identifier
  bool focus = true;    // the window takes the keyboard focus when it opens
  WindowBackground background = WindowBackground::Opaque;
  // What the window shows from the moment it is on screen until its first frame (the root
  // view's background); none leaves that to the window system.
  std::optional<Hsla> fill;
};

// What the desktop's folder and file chooser is asked for.
struct PathPromptOptions {
  bool files = true;
  bool directories = false;
  bool multiple = false;
  SharedString accept_label;  // the confirm button's label; empty: the desktop's own
};

// The chosen paths, nothing when the user cancelled (or the chooser went away), or why the
// chooser could not be shown.
using PathPromptResult = std::expected<std::optional<std::vector<std::string>>, DesktopError>;
using DesktopResult = std::expected<void, DesktopError>;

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
  // The user asked to close the window.
  std::function<void()> close_requested;
  // Files or folders from another program were dropped on the window, in order.
  std::function<void(std::vector<std::string> paths)> paths_dropped;
  // Runs `fn` with the input handler of the focused text element, inside an update; false
  // when no element takes text.
  std::function<bool(const std::function<void(InputHandler&, Window&, App&)>& fn)> with_input_handler;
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
  // Shows a drawn frame. `changed` is false when the scene, the size and the scale are those of
  // the frame presented before: a window that still shows that frame's pixels may keep them
  // instead of drawing it again.
  virtual void present(const Scene& scene, bool changed) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual const Clock& clock() const = 0;
  // Called from any thread: the loop should look at its queues soon.
  virtual void wake() = 0;
  // Waits until an event, a wake or the deadline, then delivers the events that arrived.
  virtual void poll_events(std::optional<Instant> deadline) = 0;

  virtual std::expected<std::unique_ptr<PlatformWindow>, PlatformError> open_window(const WindowOptions& options) = 0;
  virtual PlatformTextSystem& text_system() = 0;
  // Brings the application's windows to the front (ignoring other applications: even when
  // another one is in use).
  virtual void activate(bool ignoring_other_apps) = 0;

  // Whether the clipboard took the item.
  virtual bool write_to_clipboard(ClipboardItem item) = 0;
  virtual std::optional<ClipboardItem> read_from_clipboard() = 0;
  virtual std::vector<Display> displays() const = 0;
  virtual std::optional<Display> primary_display() const = 0;
  virtual WindowAppearance window_appearance() const = 0;

  // Desktop services: the answers arrive later, on any thread, through the one-shot slots.
  virtual OneshotReceiver<DesktopResult> open_url(std::string_view url) = 0;
  // Shows the file or folder at `path` in the desktop's file manager.
  virtual OneshotReceiver<DesktopResult> reveal_path(std::string_view path) = 0;
  virtual OneshotReceiver<PathPromptResult> prompt_for_paths(const PathPromptOptions& options) = 0;
};

}  // namespace frame
