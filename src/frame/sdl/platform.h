#pragma once

// The platform of real windows on X11 and Wayland, over SDL2 (SDL chooses the window system:
// X11, also through XWayland, unless SDL_VIDEODRIVER asks for "wayland"). Windows are opaque:
// SDL offers no blur behind them. Windows draw with the GPU
// renderer through one OpenGL ES 3 context on EGL, shared by every window (a hidden window
// holds it); text comes from the real text system; the desktop's colour scheme, file chooser
// and file manager are reached through its portals. Everything runs on the thread that
// created the platform, except wake(), which any thread may call.

#include <SDL2/SDL.h>

#include <atomic>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/desktop/portal.h"
#include "frame/fonts/text_system.h"
#include "frame/gpu/offscreen.h"
#include "frame/gpu/renderer.h"
#include "frame/platform.h"
#include "frame/sdl/x11.h"

namespace frame::sdl {

class SdlPlatform;

// A window. The input method is on only while a text element of the focused window takes
// text: then compositions and commits reach that element, its caret places the candidate
// window, and a key press carries the text it types. Otherwise keys type nothing, so that an
// input method never swallows the keys of bindings.
class SdlWindow final : public PlatformWindow {
 public:
  ~SdlWindow() override;

  void set_callbacks(PlatformWindowCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
  Size<float> content_size() const override { return size_; }
  float scale_factor() const override { return coord_scale_ * pixel_ratio_; }
  bool is_active() const override;
  Point<float> mouse_position() const override { return mouse_; }
  Modifiers modifiers() const override { return modifiers_; }
  WindowAppearance appearance() const override;
  void set_title(std::string_view title) override;
  void set_cursor_style(CursorStyle style) override;
  void invalidate() override {}
  void present(const Scene& scene, bool changed) override;

  SDL_Window* sdl_window() const { return window_; }
  uint32_t sdl_id() const { return id_; }
  // The frames presented so far, and the pixels of the next frame drawn (read back from the
  // window's buffer before it is shown) once asked for.
  size_t frames_presented() const { return frames_; }
  // The frames drawn into the window: those that changed what it shows, and those asked for.
  size_t frames_drawn() const { return frames_drawn_; }
  void capture_next_frame() { capture_ = true; }
  const std::optional<gpu::Screenshot>& captured() const { return captured_; }

 private:
  friend class SdlPlatform;
  SdlWindow(SdlPlatform& platform, SDL_Window* window, float coord_scale);

  void handle(const SDL_Event& event);
  void deliver(const PlatformInput& input);
  void update_geometry();
  void update_text_input();
  void apply_cursor();
  // Text from the input method (or a key without a name): replaces the composition or the
  // selection.
  void commit_text(std::string_view text);
  // A composition: marked text with the caret `cursor` characters in and `selected` after it.
  void compose(std::string_view text, size_t cursor, size_t selected);

  SdlPlatform& platform_;
  SDL_Window* window_ = nullptr;
  uint32_t id_ = 0;
  PlatformWindowCallbacks callbacks_;
  float coord_scale_ = 1;  // window coordinates per logical pixel (X11's desktop scale)
  float pixel_ratio_ = 1;  // drawable pixels per window coordinate (Wayland's scale)
  Size<float> size_;
  Point<float> mouse_{-1e9f, -1e9f};
  Modifiers modifiers_;
  CursorStyle cursor_ = CursorStyle::Arrow;
  size_t frames_ = 0;
  size_t frames_drawn_ = 0;
  bool drawn_ = false;
  // The X server paints the window in its fill until the first frame is swapped in.
  bool filled_ = false;
  bool capture_ = false;
  std::optional<gpu::Screenshot> captured_;
  bool text_input_due_ = true;
  std::optional<SDL_Rect> caret_;  // where the input method was last told the caret is
  std::vector<std::string> dropped_;  // the files of the drop under way
};

// Names the windows' class through the environment, where SDL reads it. Changing the
// environment races every thread that reads it (a child process being spawned), so a program
// calls this before it starts any thread; `create` then finds the names set and leaves them.
void set_window_class(const std::string& app_id);

class SdlPlatform final : public Platform {
 public:
  struct Options {
    // Where the renderer finds icons (the application's asset source); may be null.
    std::shared_ptr<const AssetSource> assets;
    // The application's reverse-domain identifier. Wayland takes it only here, when the
    // window system starts; on X11 a window's own options may name another.
    std::string app_id;
    desktop::Portal::Options portal;
  };

  // Fails when no window system or no OpenGL ES 3 context can be had.
  static std::expected<std::unique_ptr<SdlPlatform>, PlatformError> create(Options options);
  static std::expected<std::unique_ptr<SdlPlatform>, PlatformError> create() { return create(Options{}); }
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  const Clock& clock() const override { return clock_; }
  void wake() override;
  void poll_events(std::optional<Instant> deadline) override;
  std::expected<std::unique_ptr<PlatformWindow>, PlatformError> open_window(const WindowOptions& options) override;
  PlatformTextSystem& text_system() override { return *text_; }
  void activate(bool ignoring_other_apps) override;

  bool write_to_clipboard(ClipboardItem item) override;
  std::optional<ClipboardItem> read_from_clipboard() override;
  std::vector<Display> displays() const override;
  std::optional<Display> primary_display() const override;
  WindowAppearance window_appearance() const override { return portal_->appearance(); }

  OneshotReceiver<DesktopResult> open_url(std::string_view url) override;
  OneshotReceiver<DesktopResult> reveal_path(std::string_view path) override;
  OneshotReceiver<PathPromptResult> prompt_for_paths(const PathPromptOptions& options) override;

  // "x11" or "wayland".
  std::string video_driver() const;
  SdlWindow* window_by_sdl_id(uint32_t id) const;
  // The system cursor shown for a style (made on first use).
  SDL_Cursor* cursor(CursorStyle style);

 private:
  friend class SdlWindow;
  struct SteadyClock final : Clock {
    Instant now() const override { return std::chrono::steady_clock::now(); }
  };

  SdlPlatform() = default;
  void handle(const SDL_Event& event);
  void refresh_desktop();
  // Makes the shared context current on `window` (the hidden one when null).
  void make_current(SDL_Window* window);
  // Waits until the thread that `create` started has made the renderer's programs, or could
  // not; fails when the renderer could not be made.
  std::expected<void, PlatformError> renderer_made();
  // Waits for that thread to end, after it readied the programs; the context is then free for
  // this thread. Fails as renderer_made().
  std::expected<void, PlatformError> finish_gl_start();
  // Turns the input method on or off for the focused window, when a frame or an event asked.
  void update_text_input();

  SteadyClock clock_;
  std::shared_ptr<const AssetSource> assets_;
  std::unique_ptr<fonts::TextSystem> text_;
  SDL_Window* context_window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  std::unique_ptr<gpu::Renderer> renderer_;
  // The thread that makes the renderer; it leaves the renderer or its failure here, tells so
  // through the promise, and then readies the programs. An SDL thread, so that what SDL keeps
  // per thread for the context goes when it ends.
  SDL_Thread* gl_start_ = nullptr;
  std::optional<std::string> gl_error_;
  std::promise<void> renderer_promise_;
  std::future<void> renderer_made_;
  std::unique_ptr<desktop::Portal> portal_;
  // The pipelines that the start-up's warm-up leaves out have been readied.
  bool others_warmed_ = false;
  // Set once SDL can take the wake event; the portal may report before that.
  std::atomic<bool> events_ready_{false};
  std::unordered_map<uint32_t, SdlWindow*> windows_;
  std::unordered_map<int, SDL_Cursor*> cursors_;
  uint32_t wake_event_ = 0;
  std::atomic<bool> wake_pending_{false};
  // Other threads may still wake the loop while the platform shuts down, when pushing an
  // event into SDL is no longer safe.
  std::mutex wake_mutex_;
  bool wakes_closed_ = false;
  std::atomic<bool> appearance_changed_{false};
  bool x11_ = false;
  X11Desktop x11_desktop_;
  // What this program last put on the clipboard, whole: SDL passes text on up to a NUL.
  std::optional<std::string> clipboard_written_;
  bool sdl_started_ = false;
};

}  // namespace frame::sdl
