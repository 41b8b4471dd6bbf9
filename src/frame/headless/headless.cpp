/*
 * Simulates the platform side of an app and drives the app from a test. An input event goes from
 * TestWindow through HeadlessWindow's callbacks into the framework, and then TestApp runs timers,
 * tasks, effects and drawing until things settle, so a test can look at the result as soon as the
 * call returns. Timers follow the manual clock, while waits for other threads use real time. The
 * wake flag, guarded by the platform's lock, links those threads to the loop.
 */
#include "frame/headless/headless.h"

#include <algorithm>

namespace frame::headless {

// ---- FixedTextSystem

std::expected<void, TextSystemError> FixedTextSystem::add_fonts(std::span<const std::span<const uint8_t>> fonts) {
  // All fonts are checked before one is added, so a failed call leaves the families as they were.
  for (auto font : fonts) {
    if (font.empty()) return std::unexpected(TextSystemError{"a font file is empty"});
  }
  for (auto font : fonts) families_.emplace_back(reinterpret_cast<const char*>(font.data()), font.size());
  return {};
}

FontId FixedTextSystem::font_id(const Font& font) {
  // Ids are the position plus one, which keeps 0 free for the fallback; of two equal names the
  // first wins.
  for (size_t i = 0; i < families_.size(); ++i)
    if (families_[i] == font.family.view()) return static_cast<FontId>(i + 1);
  return 0;
}

// Walks the UTF-8 text one character at a time, placing glyphs at a fixed advance. With font size
// 10 and 0.5 em, "aé" gives glyphs at x 0 and 5, byte indices 0 and 1, and width 10. Text past the
// end of the last font run keeps that run's font.
LineLayout FixedTextSystem::layout_line(std::string_view text, float font_size, std::span<const FontRun> runs) {
  LineLayout out;
  out.font_size = font_size;
  out.ascent = font_size * 0.8f;
  out.descent = font_size * 0.2f;
  out.len = text.size();
  float advance = font_size * advance_em_;
  float x = 0;
  size_t i = 0;
  size_t run = 0, run_end = runs.empty() ? text.size() : runs[0].len;
  while (i < text.size()) {
    while (run + 1 < runs.size() && i >= run_end) run_end += runs[++run].len;
    FontId font = runs.empty() ? 0 : runs[run].font;
    // Neighbouring font runs with the same font share one shaped run.
    if (out.runs.empty() || out.runs.back().font != font) out.runs.push_back(ShapedRun{font, {}});
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length; a stray continuation byte counts as one character, so the
    // loop still moves on.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // Stays 0 for a stray byte or a sequence cut off by the end of the text.
    char32_t cp = c < 0x80 ? c : 0;
    if (len > 1 && i + len <= text.size()) {
      // The mask keeps the lead byte's payload bits: for C3 A9 it is 0x1F, leaving 3, and (3 << 6)
      // | 0x29 gives 0xE9.
      cp = c & (0xFF >> (len + 1));
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.runs.back().glyphs.push_back(ShapedGlyph{static_cast<GlyphId>(cp), x, static_cast<uint32_t>(i)});
    x += advance;
    i += len;
  }
  out.width = x;
  return out;
}

// ---- HeadlessWindow

void HeadlessWindow::deliver(const PlatformInput& input) {
  // Stored before the callback, so a handler asking for the mouse position gets the new one.
  // Presses and scrolls leave it alone, whatever position they carry.
  if (auto* move = std::get_if<MouseMoveEvent>(&input)) mouse_ = move->position;
  if (callbacks_.input) callbacks_.input(input);
}

void HeadlessWindow::resize(Size<float> size) {
  size_ = size;
  if (callbacks_.resize) callbacks_.resize(size, 1);
}

void HeadlessWindow::set_active(bool active) {
  active_ = active;
  if (callbacks_.active_changed) callbacks_.active_changed(active);
}

void HeadlessWindow::set_appearance(WindowAppearance appearance) {
  appearance_ = appearance;
  if (callbacks_.appearance_changed) callbacks_.appearance_changed(appearance);
}

void HeadlessWindow::drop_paths(std::vector<std::string> paths) {
  if (callbacks_.paths_dropped) callbacks_.paths_dropped(std::move(paths));
}

void HeadlessWindow::request_close() {
  if (callbacks_.close_requested) callbacks_.close_requested();
}

// ---- HeadlessPlatform

void HeadlessPlatform::wake() {
  {
    // Set under the lock, so a loop about to sleep cannot miss the wake between its check and its
    // wait.
    std::lock_guard guard(lock_);
    wake_pending_ = true;
  }
  woken_.notify_all();
}

void HeadlessPlatform::poll_events(std::optional<Instant> deadline) {
  std::unique_lock guard(lock_);
  if (!wake_pending_) {
    if (deadline) {
      // Nothing can happen before the deadline but a wake: time jumps there.
      if (*deadline > clock_.now()) clock_.advance(*deadline - clock_.now());
    } else {
      woken_.wait(guard, [&] { return wake_pending_; });
    }
  }
  // Uses up the wake: several wakes before one poll count as one.
  wake_pending_ = false;
}

bool HeadlessPlatform::wait_for_wake(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  // The flag is checked first, so a wake that came before this call returns at once.
  bool woken = woken_.wait_for(guard, timeout, [&] { return wake_pending_; });
  wake_pending_ = false;
  return woken;
}

std::expected<std::unique_ptr<PlatformWindow>, PlatformError> HeadlessPlatform::open_window(
    const WindowOptions& options) {
  return std::make_unique<HeadlessWindow>(options.size, std::string(options.title.view()));
}

OneshotReceiver<DesktopResult> HeadlessPlatform::open_url(std::string_view url) {
  opened_urls_.emplace_back(url);
  auto [reply, receiver] = oneshot<DesktopResult>();
  // The reply is sent before the receiver is handed out, so the caller need not run the loop for
  // it to arrive.
  reply.send(DesktopResult{});
  return std::move(receiver);
}

OneshotReceiver<DesktopResult> HeadlessPlatform::reveal_path(std::string_view path) {
  revealed_paths_.emplace_back(path);
  auto [reply, receiver] = oneshot<DesktopResult>();
  reply.send(DesktopResult{});
  return std::move(receiver);
}

OneshotReceiver<PathPromptResult> HeadlessPlatform::prompt_for_paths(const PathPromptOptions& options) {
  path_prompts_.push_back(options);
  auto [reply, receiver] = oneshot<PathPromptResult>();
  reply.send(path_answer_);
  return std::move(receiver);
}

std::optional<Display> HeadlessPlatform::primary_display() const {
  if (displays_.empty()) return std::nullopt;
  return displays_.front();
}

// ---- TestApp

TestApp::TestApp(App::Options options) : app_(std::make_unique<App>(platform_, std::move(options))) {}

// The app holds on to the platform, so it goes first.
TestApp::~TestApp() { app_.reset(); }

void TestApp::run_until_parked() {
  // A window that asks for frame after frame (an animation) is drawn a bounded number of times.
  for (int pass = 0; pass < 8; ++pass) {
    // Repeats while a timer or task ran, as either can make more work ready. Effects are flushed
    // in the last round too, before windows are checked.
    for (;;) {
      bool busy = app_->foreground_executor().fire_due_timers();
      busy |= app_->foreground_executor().run_ready();
      app_->flush_effects();
      if (!busy) break;
    }
    bool dirty = false;
    for (WindowHandle h : app_->windows()) dirty |= app_->window(h.id())->is_dirty();
    if (!dirty) return;
    // Drawing can cause new work, hence another pass; after the eighth draw the method returns
    // even if a window is still dirty.
    app_->draw_windows();
  }
}

void TestApp::advance_clock(Duration d) {
  // What is ready runs at the present time first, so its timers start from now.
  run_until_parked();
  // The clock jumps in one step, so a timer callback that reads it sees the end time, not its own
  // due time.
  platform_.manual_clock().advance(d);
  run_until_parked();
}

bool TestApp::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // With the interval equal to the timeout, only a wake brings an earlier check.
  return poll_until(done, timeout, timeout);
}

bool TestApp::poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                         std::chrono::milliseconds every) {
  // Real time, since the manual clock stands still while another thread works.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    run_until_parked();
    // Checked before the time left, so even a zero timeout runs the app and tests the condition
    // once.
    if (done()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // With a timeout of 25 ms and checks every 10, the waits are at most 10, 10 and about 5 ms.
    platform_.wait_for_wake(std::min(left, every));
  }
}

// ---- TestWindow

Window& TestWindow::window() const {
  // Looked up by id on each call, so a closed window ends in a panic rather than a dangling
  // pointer.
  Window* w = test_->app().window(handle_.id());
  if (!w) zorv_base::panic("the test window was closed");
  return *w;
}

HeadlessWindow& TestWindow::platform_window() const {
  // The cast holds because HeadlessPlatform opens only HeadlessWindows.
  return static_cast<HeadlessWindow&>(window().platform_window());
}

void TestWindow::draw() {
  window().refresh();
  test_->run_until_parked();
}

void TestWindow::deliver(const PlatformInput& input) {
  platform_window().deliver(input);
  test_->run_until_parked();
}

void TestWindow::mouse_move(Point<float> at, std::optional<MouseButton> pressed, Modifiers modifiers) {
  deliver(MouseMoveEvent{at, pressed, modifiers});
}

void TestWindow::mouse_down(Point<float> at, MouseButton button, Modifiers modifiers, uint32_t click_count) {
  deliver(MouseDownEvent{button, at, modifiers, click_count});
}

void TestWindow::mouse_up(Point<float> at, MouseButton button, Modifiers modifiers, uint32_t click_count) {
  deliver(MouseUpEvent{button, at, modifiers, click_count});
}

void TestWindow::click(Point<float> at, MouseButton button, Modifiers modifiers, uint32_t click_count) {
  // The move comes first so that hover state and the stored mouse position match the press. The
  // app settles after each of the three events.
  mouse_move(at, std::nullopt, modifiers);
  mouse_down(at, button, modifiers, click_count);
  mouse_up(at, button, modifiers, click_count);
}

void TestWindow::mouse_exit() { deliver(MouseExitEvent{}); }

void TestWindow::scroll(Point<float> at, ScrollDelta delta, Modifiers modifiers) {
  deliver(ScrollWheelEvent{at, delta, modifiers});
}

void TestWindow::keystrokes(std::string_view text) {
  // The whole sequence is parsed first, so a malformed one panics before any key is delivered.
  auto keys = Keystroke::parse_sequence(text);
  if (!keys) zorv_base::panic(keys.error().message());
  for (Keystroke& k : *keys) {
    k.key_char = typed_text(k);
    deliver(KeyDownEvent{k, false});
    deliver(KeyUpEvent{k});
  }
}

void TestWindow::input_text(std::string_view text) {
  test_->app().update_window(handle_.id(), [&](Window& w, App& a) {
    // Goes straight to the input handler without key events; with no handler the text is dropped.
    if (InputHandler* h = w.input_handler()) h->replace_text_in_range(std::nullopt, text, w, a);
  });
  test_->run_until_parked();
}

void TestWindow::resize(Size<float> size) {
  platform_window().resize(size);
  test_->run_until_parked();
}

void TestWindow::set_active(bool active) {
  platform_window().set_active(active);
  test_->run_until_parked();
}

std::optional<std::string> typed_text(const Keystroke& k) {
  if (k.key == "space") return std::string(" ");
  // Four bytes is the longest UTF-8 character, so longer names cannot be one.
  if (!is_key_name(k.key) || k.key.size() > 4) return std::nullopt;
  // Tells a character from a short key name: "a" and "é" pass, "tab" does not.
  bool single = k.key.size() == 1 || static_cast<unsigned char>(k.key[0]) >= 0x80;
  if (!single) return std::nullopt;
  std::string out = k.key;
  // Only ASCII letters change with shift: 'a' (97) becomes 'A' (65), while "1" stays "1".
  if (k.modifiers.shift && out.size() == 1 && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

}  // namespace frame::headless
