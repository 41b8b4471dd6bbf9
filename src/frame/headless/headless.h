#pragma once

// The headless platform: windows without a window system, a clock that moves only when told
// to, an in-memory clipboard, and a text system with fixed advances. TestApp and TestWindow
// drive it: open a window of a given size, step frames, advance the clock, inject mouse,
// wheel, keys and text, and look at layout bounds, hitboxes, the focus and the scene.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/app.h"
#include "frame/platform.h"
#include "frame/text_system.h"
#include "frame/window.h"

namespace frame::headless {

class ManualClock final : public Clock {
 public:
  Instant now() const override { return now_; }
  void advance(Duration d) { now_ += d; }

 private:
  Instant now_ = Instant{} + std::chrono::hours(1);
};

// Every character is one glyph (its code point) with the same advance, `advance_em` times
// the font size; the ascent is 0.8 and the descent 0.2 of the font size. A font file is its
// family name as text; families that were not added resolve to the fallback font, id 0.
class FixedTextSystem final : public PlatformTextSystem {
 public:
  explicit FixedTextSystem(float advance_em = 0.5f) : advance_em_(advance_em) {}

  std::expected<void, TextSystemError> add_fonts(std::span<const std::span<const uint8_t>> fonts) override;
  FontId font_id(const Font& font) override;
  FontMetrics metrics(FontId) override { return {0.8f, 0.2f}; }
  std::optional<GlyphId> glyph_for_char(FontId, char32_t c) override { return static_cast<GlyphId>(c); }
  float advance(FontId, float font_size, GlyphId) override { return font_size * advance_em_; }
  LineLayout layout_line(std::string_view text, float font_size, std::span<const FontRun> runs) override;

 private:
  float advance_em_;
  std::vector<std::string> families_;
};

class HeadlessWindow final : public PlatformWindow {
 public:
  HeadlessWindow(Size<float> size, std::string title) : size_(size), title_(std::move(title)) {}

  void set_callbacks(PlatformWindowCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
  Size<float> content_size() const override { return size_; }
  float scale_factor() const override { return 1; }
  bool is_active() const override { return active_; }
  Point<float> mouse_position() const override { return mouse_; }
  Modifiers modifiers() const override { return {}; }
  WindowAppearance appearance() const override { return appearance_; }
  void set_title(std::string_view title) override { title_ = std::string(title); }
  void set_cursor_style(CursorStyle style) override { cursor_ = style; }
  void invalidate() override { invalidated_ = true; }
  void present(const Scene& scene, bool changed) override {
    ++frames_;
    if (!changed && drawn_) return;
    drawn_ = true;
    ++frames_drawn_;
    if (presenter_) presenter_(scene, size_);
  }
  // Called with every frame the window presents that differs from the one before, and its size
  // (a renderer that draws it).
  void set_presenter(std::function<void(const Scene&, Size<float>)> presenter) {
    presenter_ = std::move(presenter);
    drawn_ = false;  // a new presenter has drawn nothing yet
  }

  // What the framework sees as input.
  void deliver(const PlatformInput& input);
  void resize(Size<float> size);
  void set_active(bool active);
  void set_appearance(WindowAppearance appearance);
  // The user asked to close the window (its close button).
  void request_close();
  // Files or folders dropped from another program.
  void drop_paths(std::vector<std::string> paths);

  const std::string& title() const { return title_; }
  CursorStyle cursor() const { return cursor_; }
  size_t frames_presented() const { return frames_; }
  // The frames handed to the presenter: those that changed what the window shows.
  size_t frames_drawn() const { return frames_drawn_; }

 private:
  PlatformWindowCallbacks callbacks_;
  Size<float> size_;
  std::string title_;
  bool active_ = true;
  Point<float> mouse_;
  WindowAppearance appearance_ = WindowAppearance::Light;
  CursorStyle cursor_ = CursorStyle::Arrow;
  bool invalidated_ = false;
  size_t frames_ = 0;
  size_t frames_drawn_ = 0;
  bool drawn_ = false;
  std::function<void(const Scene&, Size<float>)> presenter_;
};

// Its event loop (App::run) runs in virtual time: waiting for a deadline moves the clock there
// at once; waiting without one blocks until another thread wakes the loop.
class HeadlessPlatform final : public Platform {
 public:
  HeadlessPlatform() = default;

  const Clock& clock() const override { return clock_; }
  ManualClock& manual_clock() { return clock_; }
  void wake() override;
  void poll_events(std::optional<Instant> deadline) override;
  std::expected<std::unique_ptr<PlatformWindow>, PlatformError> open_window(const WindowOptions& options) override;
  PlatformTextSystem& text_system() override { return text_override_ ? *text_override_ : text_; }
  // Windows opened after this shape with `text` (borrowed) instead of the fixed text system.
  void set_text_system(PlatformTextSystem* text) { text_override_ = text; }
  FixedTextSystem& fixed_text_system() { return text_; }

  void activate(bool) override {}
  bool write_to_clipboard(ClipboardItem item) override {
    clipboard_ = std::move(item);
    return true;
  }
  std::optional<ClipboardItem> read_from_clipboard() override { return clipboard_; }
  std::vector<Display> displays() const override { return displays_; }
  std::optional<Display> primary_display() const override;
  WindowAppearance window_appearance() const override { return appearance_; }
  // Desktop requests are recorded and succeed; path prompts give the answer set for them
  // (cancelled by default).
  OneshotReceiver<DesktopResult> open_url(std::string_view url) override;
  OneshotReceiver<DesktopResult> reveal_path(std::string_view path) override;
  OneshotReceiver<PathPromptResult> prompt_for_paths(const PathPromptOptions& options) override;
  const std::vector<std::string>& opened_urls() const { return opened_urls_; }
  const std::vector<std::string>& revealed_paths() const { return revealed_paths_; }
  const std::vector<PathPromptOptions>& path_prompts() const { return path_prompts_; }
  void set_path_prompt_answer(PathPromptResult answer) { path_answer_ = std::move(answer); }

  void set_displays(std::vector<Display> displays) { displays_ = std::move(displays); }
  void set_appearance(WindowAppearance a) { appearance_ = a; }

  // Waits (in real time) until another thread wakes the loop; false on timeout.
  bool wait_for_wake(std::chrono::milliseconds timeout);

 private:
  ManualClock clock_;
  FixedTextSystem text_;
  PlatformTextSystem* text_override_ = nullptr;
  std::optional<ClipboardItem> clipboard_;
  std::vector<Display> displays_{Display{1, {{0, 0}, {1920, 1080}}}};
  WindowAppearance appearance_ = WindowAppearance::Light;
  std::vector<std::string> opened_urls_;
  std::vector<std::string> revealed_paths_;
  std::vector<PathPromptOptions> path_prompts_;
  PathPromptResult path_answer_{std::nullopt};
  std::mutex lock_;
  std::condition_variable woken_;
  bool wake_pending_ = false;
};

class TestWindow;

// A view made of a function: what tests open windows on.
struct FnView {
  std::function<AnyElement(Window&, App&)> render_fn;
  AnyElement render(Window& window, Context<FnView>& cx) { return render_fn(window, cx.app()); }
};

class TestApp {
 public:
  explicit TestApp(App::Options options = {});
  ~TestApp();

  App& app() { return *app_; }
  HeadlessPlatform& platform() { return platform_; }

  // Opens a window whose root view `build(Window&, App&)` returns (an Entity of a view).
  template <class F>
  TestWindow open_window(Size<float> size, F&& build);
  // Opens a window whose root renders `render(Window&, App&)` (anything that is an element).
  template <class F>
  TestWindow open_view(Size<float> size, F render);

  // Runs ready tasks and effects and draws dirty windows until nothing is left to do.
  void run_until_parked();
  // Runs until parked, moves the clock on, then runs until parked again.
  void advance_clock(Duration d);
  // Runs until `done()` holds, waiting for wakes from other threads for at most `timeout`.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The same for a state another thread changes without waking the app: `done()` is also
  // checked every `every`.
  bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                  std::chrono::milliseconds every = std::chrono::milliseconds(10));

 private:
  HeadlessPlatform platform_;
  std::unique_ptr<App> app_;
};

class TestWindow {
 public:
  TestWindow(TestApp& test, WindowHandle handle) : test_(&test), handle_(handle) {}

  Window& window() const;
  HeadlessWindow& platform_window() const;
  WindowHandle handle() const { return handle_; }

  // Draws the window now (a frame), whether or not it needs one.
  void draw();

  void mouse_move(Point<float> at, std::optional<MouseButton> pressed = std::nullopt, Modifiers modifiers = {});
  void mouse_down(Point<float> at, MouseButton button = MouseButton::Left, Modifiers modifiers = {},
                  uint32_t click_count = 1);
  void mouse_up(Point<float> at, MouseButton button = MouseButton::Left, Modifiers modifiers = {},
                uint32_t click_count = 1);
  // A move to `at`, a press and a release.
  void click(Point<float> at, MouseButton button = MouseButton::Left, Modifiers modifiers = {},
             uint32_t click_count = 1);
  void mouse_exit();
  void scroll(Point<float> at, ScrollDelta delta, Modifiers modifiers = {});
  // Presses and releases each keystroke of a sequence ("ctrl-a b shift-x").
  void keystrokes(std::string_view text);
  // Text from the input method, as if committed.
  void input_text(std::string_view text);
  void resize(Size<float> size);
  void set_active(bool active);

  std::optional<Bounds> bounds_of(const ElementId& id) const { return window().element_bounds(id); }
  std::span<const Hitbox> hitboxes() const { return window().hitboxes(); }
  std::optional<ElementId> focused_element() const { return window().focused_element_id(); }
  const Scene& scene() const { return window().scene(); }

 private:
  void deliver(const PlatformInput& input);
  TestApp* test_;
  WindowHandle handle_;
};

template <class F>
TestWindow TestApp::open_window(Size<float> size, F&& build) {
  WindowOptions options;
  options.size = size;
  auto h = app_->open_window(options, [&](Window& w, App& a) { return AnyView::from(build(w, a)); });
  if (!h) zorv_base::panic(h.error().message());
  run_until_parked();
  return TestWindow(*this, *h);
}

template <class F>
TestWindow TestApp::open_view(Size<float> size, F render) {
  return open_window(size, [&](Window&, App& a) {
    return a.new_entity<FnView>([&](Context<FnView>&) {
      return FnView{[render = std::move(render)](Window& w, App& app) { return into_element(render(w, app)); }};
    });
  });
}

// The text a keystroke types: a printable key's character (upper case with shift) or a space.
std::optional<std::string> typed_text(const Keystroke& keystroke);

}  // namespace frame::headless
