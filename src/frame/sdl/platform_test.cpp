// Real windows on an X server of the test's own (Xvfb, drawn by Mesa's llvmpipe): a window
// opens as asked and shows what it drew; pointer, wheel and keys, from SDL's queue and from
// the X server (xdotool), reach element listeners and key bindings; the input method's
// compositions and commits reach the text element; the clipboard is shared with other X
// clients; displays, the desktop scale, cursors, closing, activation and waking the loop.
#include "frame/sdl/platform.h"

#include <fmt/format.h>
#include <unicode/unistr.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "testing/process.h"
#include "testing/services.h"

// Xlib's macros (None, Bool...) would break the framework's headers: it comes after them.
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "frame/gpu/egl.h"

namespace frame::sdl {
namespace {

using namespace std::chrono_literals;
using headless::FnView;

// The one link between Pane's ctrl-s binding and its listener: the binding carries a value of this
// type, and on_action<Save> picks it out by the type.
FRAME_ACTION(sdl_test, Save);

// A platform and an application on the test's X server; the desktop's bus is left out.
struct Sdl {
  // Declared ahead of the application, which is built on a reference to it.
  std::unique_ptr<SdlPlatform> platform;
  std::unique_ptr<App> app;

  // The X display is readied before create, since SDL looks for one as it starts. Failure throws
  // rather than asserts: gtest's fatal assertions return from the function and so cannot stand in
  // a constructor.
  Sdl() {
    zorv_testing::x_display();
    SdlPlatform::Options options;
    options.portal.bus_address = "unix:path=/nonexistent/bus";
    auto p = SdlPlatform::create(std::move(options));
    if (!p) throw std::runtime_error("no SDL platform: " + p.error().message());
    platform = std::move(*p);
    app = std::make_unique<App>(*platform);
  }
  // The application goes first, while the platform it was built on still exists.
  ~Sdl() {
    app.reset();
    platform.reset();
  }

  // The view keeps its own copy of `render`, because frames are drawn long after this call has
  // returned. The two outer closures hold references to the parameter, so they may run only while
  // open_window does. Failure throws, as a function that returns a handle cannot use ASSERT.
  template <class F>
  WindowHandle open(WindowOptions options, F render) {
    auto h = app->open_window(options, [&](Window&, App& a) {
      return AnyView::from(a.new_entity<FnView>([&](Context<FnView>&) {
        return FnView{[render](Window& w, App& app2) { return into_element(render(w, app2)); }};
      }));
    });
    if (!h) throw std::runtime_error("no window: " + h.error().message());
    return *h;
  }
  template <class F>
  WindowHandle open_sized(Size<float> size, F render) {
    WindowOptions options;
    options.size = size;
    return open(options, std::move(render));
  }

  // The handle must be of a window that is still open: the lookup's result is dereferenced
  // unchecked.
  Window& window(WindowHandle h) { return *app->window(h.id()); }
  // The cast holds because the application here runs on an SdlPlatform.
  SdlWindow& sdl(WindowHandle h) { return static_cast<SdlWindow&>(window(h).platform_window()); }

  // Runs the loop until `done` holds (at most `timeout`, sized for a loaded machine). Past the
  // deadline it reads what arrived once more before giving up: one slow frame (the first one
  // readies every shader) outlasted a whole shorter wait with the awaited event still unread.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The application works before `done` is asked, so a condition that already holds returns
      // true without waiting for events.
      app->run_once();
      if (done()) return true;
      // Taken before the poll, so the round that finds the deadline passed still reads the queue
      // and handles it. With 30 s, a frame running from 29.9 s to 31 s leaves `last` true, yet an
      // event that came in meanwhile still counts.
      const bool last = std::chrono::steady_clock::now() > end;
      // Waits up to 5 ms for events, which keeps the loop from spinning while it stays quick to
      // notice other changes.
      platform->poll_events(std::chrono::steady_clock::now() + 5ms);
      if (last) {
        app->run_once();
        return done();
      }
    }
  }
  // Runs the loop until the window has presented a frame after everything so far.
  void settle(WindowHandle h) {
    // Counted before the refresh, so that the frame the refresh asks for is sure to raise the
    // number. The ASSERT below returns from settle alone: the calling test records the failure and
    // runs on.
    size_t before = sdl(h).frames_presented();
    window(h).refresh();
    ASSERT_TRUE(pump_until([&] { return sdl(h).frames_presented() > before; }));
  }
  // The X server grants the focus in its own time and SDL learns of it from an event, so the loop
  // has to run before the change shows. False means that it never came.
  bool give_keyboard_focus(WindowHandle h) {
    SDL_SetWindowInputFocus(sdl(h).sdl_window());
    return pump_until([&] { return SDL_GetKeyboardFocus() == sdl(h).sdl_window(); });
  }
};

// Gives the X server's id of the window, or 0, which is no window's id, when SDL does not run on
// X11. SDL reads the version field to know which layout of the struct the caller has, so it is
// filled in before the call.
unsigned long x11_window_of(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

// Another X client, as a second program on the desktop would be.
struct XClient {
  ::Display* display = XOpenDisplay(nullptr);
  // XCloseDisplay must not be given null, which is what a failed XOpenDisplay leaves here.
  ~XClient() {
    if (display) XCloseDisplay(display);
  }
};

// Channels are signed so that they can be subtracted, and so that -1 can stand for a pixel that
// could not be read.
struct Rgb {
  int r, g, b;
};

// Each channel may be off by at most 7, which leaves room for rounding on the way to the screen:
// 248 passes for 255, 247 does not.
bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) < 8 && std::abs(a.g - b.g) < 8 && std::abs(a.b - b.b) < 8; }

// Alpha is dropped, so a screenshot's pixel can be compared with one read from the screen.
Rgb at(const gpu::Screenshot& s, int x, int y) {
  gpu::Rgba8 p = s.pixel(x, y);
  return {p.r, p.g, p.b};
}

// The pixel of the window on the X server's screen.
Rgb on_screen(XClient& x, unsigned long window, int px, int py) {
  // Reads a single pixel, in the window's own coordinates. The shifts below take red from the
  // third byte, green from the second and blue from the lowest: 0x336699 gives 0x33, 0x66 and
  // 0x99.
  XImage* image = XGetImage(x.display, window, px, py, 1, 1, AllPlanes, ZPixmap);
  // Far from the colours the tests look for, each of which has a channel well above zero, so a
  // failed read does not pass for a match.
  if (!image) return {-1, -1, -1};
  unsigned long v = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff)};
}

// Runs the command to its end while the application's loop stands still; what it caused is read by
// the next pump. A failed command ends this function, not the test that called it.
void run_ok(const std::vector<std::string>& argv) {
  auto r = zorv_testing::run(argv);
  ASSERT_TRUE(r.ok()) << argv[0] << ": " << r.err;
}

// Other threads read the environment while the platform starts (a git child being spawned):
// naming the class again must not touch it, since growing it frees the array they read.
TEST(SdlEnvironment, NamingTheWindowClassAgainLeavesTheEnvironmentAsItIs) {
  set_window_class("org.example.Frame");
  // The address of the array itself: setenv moves it when a new variable makes it grow.
  char** array = environ;
  const char* x11 = std::getenv("SDL_VIDEO_X11_WMCLASS");
  ASSERT_NE(x11, nullptr);
  EXPECT_STREQ(x11, "org.example.Frame");
  EXPECT_STREQ(std::getenv("SDL_VIDEO_WAYLAND_WMCLASS"), "org.example.Frame");
  set_window_class("org.example.Frame");
  // Here and below addresses are compared, not text. Setting the same value anew would leave equal
  // strings and still could have replaced what another thread is reading.
  EXPECT_EQ(environ, array);
  EXPECT_EQ(std::getenv("SDL_VIDEO_X11_WMCLASS"), x11);
}

// Each thing asked for is checked where it ends up: sizes and title through SDL, colours in the
// captured frame and again on the X server's screen, the application's id in the window's class.
TEST(SdlWindow, OpensAsAskedDrawsAndShowsItsPixels) {
  Sdl s;
  EXPECT_EQ(s.platform->video_driver(), "x11");
  WindowOptions options;
  options.size = {320, 200};
  options.min_size = Size<float>{200, 100};
  options.title = "Lorvandel test";
  options.app_id = "dev.lorvandel.FrameTest";
  WindowHandle h = s.open(options, [](Window&, App&) {
    return div()
        .size_full()
        .bg(rgb(0xff0000))
        .child(div().absolute().left(px(20)).top(px(20)).size(px(40)).bg(rgb(0x0000ff)));
  });
  SdlWindow& w = s.sdl(h);
  // Asked for before the loop first runs, so the first frame is the one captured.
  w.capture_next_frame();
  ASSERT_TRUE(s.pump_until([&] { return w.captured().has_value(); }));

  EXPECT_EQ(s.window(h).viewport_size(), (Size<float>{320, 200}));
  EXPECT_EQ(w.scale_factor(), 1);
  int width = 0, height = 0;
  SDL_GetWindowSize(w.sdl_window(), &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  // The minimum is read back from SDL, since nothing here tries to shrink the window.
  SDL_GetWindowMinimumSize(w.sdl_window(), &width, &height);
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 100);
  EXPECT_STREQ(SDL_GetWindowTitle(w.sdl_window()), "Lorvandel test");

  const gpu::Screenshot& shot = *w.captured();
  ASSERT_EQ(shot.width(), 320u);
  ASSERT_EQ(shot.height(), 200u);
  // The blue square covers 20 to 59 both ways, so (30, 30) lies inside it and (200, 100) well
  // outside.
  EXPECT_TRUE(near(at(shot, 30, 30), {0, 0, 255}));
  EXPECT_TRUE(near(at(shot, 200, 100), {255, 0, 0}));
  // Column 19 is the last one before the square, so red here shows that its left edge is neither
  // shifted nor smeared.
  EXPECT_TRUE(near(at(shot, 19, 30), {255, 0, 0}));

  // What the X server shows is that frame, and the window carries the application's id.
  XClient x;
  ASSERT_NE(x.display, nullptr);
  unsigned long xw = x11_window_of(w.sdl_window());
  ASSERT_NE(xw, 0u);
  // The capture can be ready before the X server shows the frame, so the first pixel is waited
  // for. The second belongs to the same frame and needs no wait.
  EXPECT_TRUE(s.pump_until([&] { return near(on_screen(x, xw, 30, 30), {0, 0, 255}); }));
  EXPECT_TRUE(near(on_screen(x, xw, 200, 100), {255, 0, 0}));
  // Zeroed, then filled by Xlib with two strings that it allocates and the caller has to free,
  // hence the two XFree calls.
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(x.display, xw, &hint));
  EXPECT_STREQ(hint.res_class, "dev.lorvandel.FrameTest");
  XFree(hint.res_name);
  XFree(hint.res_class);
}

// The first frame waits for the renderer's programs; until then the X server shows the
// window in its fill, and once a frame is in, no longer paints it over what was drawn.
TEST(SdlWindow, ShowsItsFillUntilItsFirstFrame) {
  Sdl s;
  WindowOptions options;
  options.size = {120, 80};
  options.fill = rgb(0x336699);
  WindowHandle h = s.open(options, [](Window&, App&) { return div().size_full().bg(rgb(0xff0000)); });
  SdlWindow& w = s.sdl(h);
  XClient x;
  ASSERT_NE(x.display, nullptr);
  unsigned long xw = x11_window_of(w.sdl_window());
  ASSERT_NE(xw, 0u);
  // The loop has not run yet, so what the screen shows now can only be the fill.
  ASSERT_EQ(w.frames_drawn(), 0u);
  // Two opposite corners and the middle: (119, 79) is the last pixel of a window of 120 by 80, so
  // a fill that stops short is noticed.
  for (auto [px, py] : {std::pair{0, 0}, {60, 40}, {119, 79}})
    EXPECT_TRUE(near(on_screen(x, xw, px, py), {0x33, 0x66, 0x99})) << px << "," << py;

  ASSERT_TRUE(s.pump_until([&] { return near(on_screen(x, xw, 60, 40), {255, 0, 0}); }));
  // Clearing paints the window's background, if it has one, and sends no expose event that would
  // prompt a redraw. Were the fill still the background, the middle would turn 0x336699 again.
  XClearWindow(x.display, xw);
  // Waits until the server has carried out the clear, so the pixel is read after it.
  XSync(x.display, False);
  EXPECT_TRUE(near(on_screen(x, xw, 60, 40), {255, 0, 0}));
}

// The renderer's warm-up compiles beside its thread, when the driver's shader cache is empty,
// in contexts of its own whose framebuffers are of the windows' format, so that what they
// compile is what the windows draw with.
TEST(SdlWindow, WarmUpThreadsDrawIntoFramebuffersOfTheWindowsFormat) {
  Sdl s;
  WindowHandle h = s.open_sized({80, 60}, [](Window&, App&) { return div().size_full().bg(rgb(0x336699)); });
  s.settle(h);
  // A frame was drawn on this thread: the windows' context is current here.
  EGLContext windows = eglGetCurrentContext();
  ASSERT_NE(windows, EGL_NO_CONTEXT);
  // Reads the channel depths of whatever framebuffer is bound on the calling thread, so the same
  // closure serves for the window here and for the other context below.
  auto bits = [] {
    std::array<GLint, 4> out{};
    glGetIntegerv(GL_RED_BITS, &out[0]);
    glGetIntegerv(GL_GREEN_BITS, &out[1]);
    glGetIntegerv(GL_BLUE_BITS, &out[2]);
    glGetIntegerv(GL_ALPHA_BITS, &out[3]);
    return out;
  };
  const std::array<GLint, 4> window_bits = bits();
  // Takes after the context current on this thread, so it has to come after the frame that made
  // the windows' context current.
  auto aside = gpu::EglWarmAside::of_current();
  ASSERT_NE(aside, nullptr);
  EGLContext seen = EGL_NO_CONTEXT;
  GLenum status = 0;
  std::array<GLint, 4> seen_bits{};
  // The closure writes to this test's locals by reference. They are read only after the wait,
  // which is what keeps the two threads from touching them at once.
  auto done = aside->start([&] {
    seen = eglGetCurrentContext();
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    seen_bits = bits();
  });
  ASSERT_TRUE(done.valid());
  done.wait();
  EXPECT_NE(seen, EGL_NO_CONTEXT);
  // A context can be current on one thread at a time, so work beside this thread needs another one
  // than the windows'.
  EXPECT_NE(seen, windows);
  EXPECT_EQ(status, static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(seen_bits, window_bits);
  // This thread must still have its context, or the next frame would draw into nothing.
  EXPECT_EQ(eglGetCurrentContext(), windows);
}

// A pane that logs the pointer, the wheel, unbound keys and its Save action (ctrl-s).
struct Pane {
  // Declared first because the focus handle's initializer already uses its application.
  Sdl s;
  std::vector<std::string> log;
  FocusHandle focus = s.app->focus_handle();
  WindowHandle h;

  // The listeners capture `this`, so a Pane must stay where it was built. The binding names the
  // context "Pane", the same string as key_context below; it would not apply to the element
  // otherwise.
  Pane() {
    auto b = KeyBinding::create("ctrl-s", Save{}, "Pane");
    s.app->bind_keys({std::move(*b)});
    h = s.open_sized({300, 200}, [this](Window&, App&) {
      // Makes a listener that logs a fixed word. The word is captured by value because the
      // listener outlives this call.
      auto note = [this](std::string what) {
        return [this, what](const MouseDownEvent&, Window&, App&) { log.push_back(what); };
      };
      return div()
          .id("pane")
          .key_context("Pane")
          .track_focus(focus)
          .size_full()
          .on_click(
              [this](const ClickEvent& e, Window&, App&) { log.push_back("click " + std::to_string(e.click_count())); })
          .on_mouse_down(MouseButton::Back, note("back"))
          .on_mouse_down(MouseButton::Forward, note("forward"))
          .on_mouse_down(MouseButton::Right, note("right"))
          .on_scroll_wheel([this](const ScrollWheelEvent& e, Window&, App&) {
            log.push_back(fmt::format("wheel {} {} {}", e.delta.amount.x, e.delta.amount.y,
                                      e.delta.unit == ScrollDelta::Unit::Lines ? "lines" : "pixels"));
          })
          .on_action<Save>([this](const Save&, Window&, App&) { log.push_back("save"); })
          .on_key_down([this](const KeyDownEvent& e, Window&, App&) {
            // Tells a key that types from one that does not: shift-x with its text logs "key
            // shift-x types X", F5 just "key f5".
            log.push_back("key " + e.keystroke.text() +
                          (e.keystroke.key_char ? " types " + *e.keystroke.key_char : ""));
          });
    });
    // Focused before the frame is settled, so keys pushed right after construction already find
    // the pane on their path.
    s.window(h).focus(focus);
    s.settle(h);
  }
  uint32_t id() { return s.sdl(h).sdl_id(); }
};

// Fills in what SDL would for a real press or release; the rest stays zero. The state follows from
// the type, so the two cannot disagree.
SDL_Event mouse_button_event(uint32_t type, uint32_t window, uint8_t button, int x, int y, uint8_t clicks) {
  SDL_Event e{};
  e.type = type;
  e.button.windowID = window;
  e.button.button = button;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event key_event(uint32_t type, uint32_t window, SDL_Keycode sym, uint16_t mod) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = window;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

// The event holds the text in a fixed array; SDL_strlcpy cuts what does not fit and always ends it
// with a zero.
SDL_Event text_event(uint32_t window, const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window;
  SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
  return e;
}

// SDL copies the event, so a caller may change its own and push it again. The result is 1 when the
// event was queued, 0 when a filter dropped it and negative on error, so a dropped event fails as
// well.
void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

// All the events are queued before the loop runs, so the log also shows that their order is kept.
TEST(SdlInput, EventsFromTheQueueReachListenersAndBindings) {
  Pane p;
  uint32_t id = p.id();
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.windowID = id;
  move.motion.x = 50;
  move.motion.y = 60;
  push(move);
  push(mouse_button_event(SDL_MOUSEBUTTONDOWN, id, SDL_BUTTON_LEFT, 50, 60, 2));
  push(mouse_button_event(SDL_MOUSEBUTTONUP, id, SDL_BUTTON_LEFT, 50, 60, 2));
  push(mouse_button_event(SDL_MOUSEBUTTONDOWN, id, SDL_BUTTON_X1, 50, 60, 1));
  push(mouse_button_event(SDL_MOUSEBUTTONDOWN, id, SDL_BUTTON_X2, 50, 60, 1));
  push(mouse_button_event(SDL_MOUSEBUTTONDOWN, id, SDL_BUTTON_RIGHT, 50, 60, 1));
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = id;
  // Just the precise amounts are set and the whole-number ones stay 0, so the 1.5 in the log must
  // come from these. The horizontal sign turns on the way: 2 is logged as -2, while 1.5 stays.
  wheel.wheel.preciseY = 1.5f;
  wheel.wheel.preciseX = 2;
  wheel.wheel.mouseX = 50;
  wheel.wheel.mouseY = 60;
  push(wheel);
  // The same amounts with the direction flipped: both signs change, giving 2 and -1.5.
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  push(wheel);
  push(key_event(SDL_KEYDOWN, id, SDLK_s, KMOD_LCTRL));
  push(key_event(SDL_KEYUP, id, SDLK_s, KMOD_LCTRL));
  // A press and the text it types, as SDL queues them.
  push(key_event(SDL_KEYDOWN, id, SDLK_x, KMOD_LSHIFT));
  // The text arrives as an event of its own but is logged with the press before it, as one entry.
  push(text_event(id, "X"));
  push(key_event(SDL_KEYDOWN, id, SDLK_F5, KMOD_NONE));
  // Nine entries are due. The motion, the left press before its release, and the key release add
  // none of their own.
  ASSERT_TRUE(p.s.pump_until([&] { return p.log.size() >= 9; }));
  EXPECT_EQ(p.log, (std::vector<std::string>{"click 2", "back", "forward", "right", "wheel -2 1.5 lines",
                                             "wheel 2 -1.5 lines", "save", "key shift-x types X", "key f5"}));
}

TEST(SdlInput, EventsFromTheXServerReachListenersAndBindings) {
  Pane p;
  unsigned long xw = x11_window_of(p.s.sdl(p.h).sdl_window());
  std::string window = std::to_string(xw);
  // Keys from the X server go to the window that has its focus; --sync holds the command until the
  // change is made.
  run_ok({"xdotool", "windowfocus", "--sync", window});
  run_ok({"xdotool", "mousemove", "--window", window, "40", "30", "click", "1"});
  // The click is awaited before any key is sent, so a pointer that does not get through is told
  // apart from keys that do not.
  ASSERT_TRUE(p.s.pump_until([&] { return !p.log.empty(); })) << "no click arrived";
  run_ok({"xdotool", "key", "ctrl+s", "q"});
  run_ok({"xdotool", "click", "8"});  // the back button
  ASSERT_TRUE(p.s.pump_until([&] { return p.log.size() >= 4; }));
  // No text element has the focus, so the input method is off and no key types text.
  EXPECT_EQ(p.log, (std::vector<std::string>{"click 1", "save", "key q", "back"}));
}

// The strips cover 0 to 99, 100 to 149 and 150 to 199, so x = 20, 120 and 170 fall into one each.
// The last case goes back to the first strip, to see a cursor return that was already used once.
TEST(SdlInput, CursorsFollowThePointer) {
  Sdl s;
  WindowHandle h = s.open_sized({200, 100}, [](Window&, App&) {
    return div()
        .flex()
        .size_full()
        .child(div().id("text").w(px(100)).h_full().cursor(CursorStyle::IBeam))
        .child(div().id("link").w(px(50)).h_full().cursor(CursorStyle::PointingHand))
        .child(div().id("splitter").w(px(50)).h_full().cursor(CursorStyle::ResizeColumn));
  });
  s.settle(h);
  std::string window = std::to_string(x11_window_of(s.sdl(h).sdl_window()));
  struct Case {
    int x;
    CursorStyle style;
  };
  for (Case c : {Case{20, CursorStyle::IBeam}, Case{120, CursorStyle::PointingHand},
                 Case{170, CursorStyle::ResizeColumn}, Case{30, CursorStyle::IBeam}}) {
    SCOPED_TRACE(c.x);
    run_ok({"xdotool", "mousemove", "--window", window, std::to_string(c.x), "50"});
    // Compared by address below, so the platform has to hand out the same cursor object for a
    // style each time it is asked.
    SDL_Cursor* want = s.platform->cursor(c.style);
    ASSERT_NE(want, nullptr);
    EXPECT_TRUE(s.pump_until([&] { return SDL_GetCursor() == want; }));
  }
}

// A text element that keeps its text in UTF-16 and logs every call of the input-method
// protocol.
std::u16string utf16(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

std::string range_text(std::optional<Utf16Range> r) {
  return r ? std::to_string(r->start) + ".." + std::to_string(r->end) : "none";
}

// Selection and marked text are ranges into `text`, in UTF-16 units. The methods trust the ranges
// they are given, and the log lets a test compare the exact calls and their order.
struct Field final : EntityInputHandler<Field> {
  FocusHandle focus;
  std::u16string text;
  Utf16Range selection;
  // The stretch of `text` that belongs to the composition under way; empty when there is none.
  std::optional<Utf16Range> marked;
  std::vector<std::string> log;

  // The canvas is there for its paint callback, which offers the field as the window's text input
  // for this focus handle, along with the bounds it was given. It does so anew each time it is
  // painted.
  AnyElement render(Window&, Context<Field>& cx) {
    return into_element(div().id("field").track_focus(focus).w(px(200)).h(px(24)).child(
        canvas([self = cx.entity(), f = focus](const Bounds& b, Window& w, App&) {
          w.handle_input(f, ArenaBox<InputHandler>::make<ElementInputHandler<Field>>(self, b));
        }).size_full()));
  }
  std::optional<Utf16Selection> input_selection(bool, Window&, Context<Field>&) override {
    return Utf16Selection{selection, false};
  }
  std::optional<Utf16Range> input_composition(Window&, Context<Field>&) override { return marked; }
  std::optional<std::string> input_text(Utf16Range r, std::optional<Utf16Range>& adjusted, Window&,
                                        Context<Field>&) override {
    // Declines to give any text, and reports the range as it was asked for.
    adjusted = r;
    return std::nullopt;
  }
  // Picks what new text replaces: the range given, else the composition, else the selection. With
  // "ab" and the caret at 2, composing "k" goes in at 2..2 and marks 2..3; the next text then
  // replaces 2..3, not the caret.
  Utf16Range target(std::optional<Utf16Range> r) const { return r ? *r : marked ? *marked : selection; }
  void replace_input(std::optional<Utf16Range> r, std::string_view t, Window&, Context<Field>& cx) override {
    log.push_back("replace " + range_text(r) + " \"" + std::string(t) + "\"");
    Utf16Range at = target(r);
    std::u16string inserted = utf16(t);
    text.replace(at.start, at.end - at.start, inserted);
    // The caret goes behind what was inserted. Clearing the mark next is what makes this a commit:
    // later text no longer replaces it.
    selection = {at.start + inserted.size(), at.start + inserted.size()};
    marked.reset();
    cx.notify();
  }
  void compose_input(std::optional<Utf16Range> r, std::string_view t, std::optional<Utf16Range> inside, Window&,
                     Context<Field>& cx) override {
    log.push_back("compose " + range_text(r) + " \"" + std::string(t) + "\" " + range_text(inside));
    Utf16Range at = target(r);
    std::u16string inserted = utf16(t);
    text.replace(at.start, at.end - at.start, inserted);
    // An empty text leaves no mark, so a dropped composition is over at once.
    marked =
        inserted.empty() ? std::nullopt : std::optional<Utf16Range>(Utf16Range{at.start, at.start + inserted.size()});
    // `inside` counts from the start of the inserted text. For an emoji and x put in at 2 with
    // 2..3 inside, the caret lands at 2 + 3 = 5; without it, the caret goes to the end.
    size_t caret = inside ? at.start + inside->end : at.start + inserted.size();
    selection = {caret, caret};
    cx.notify();
  }
  void end_composition(Window&, Context<Field>&) override { marked.reset(); }
  std::optional<Bounds> input_bounds(Utf16Range r, const Bounds& element, Window&, Context<Field>&) override {
    log.push_back("bounds " + range_text(r));
    // Pretends that each unit is 8 wide, so the caret at 2 lies 16 from the element's left edge.
    return Bounds{{element.origin.x + 8.0f * static_cast<float>(r.start), element.origin.y}, {1, 24}};
  }
  std::optional<size_t> input_index_at(Point<float>, Window&, Context<Field>&) override { return std::nullopt; }
};

// Start and length count characters, not bytes or UTF-16 units, which is what the emoji case
// relies on.
SDL_Event editing_event(uint32_t window, const char* text, int start, int length) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  e.edit.windowID = window;
  SDL_strlcpy(e.edit.text, text, sizeof(e.edit.text));
  e.edit.start = start;
  e.edit.length = length;
  return e;
}

TEST(SdlInputMethod, CompositionsBecomeMarkedTextAndCommitsReplaceThem) {
  Sdl s;
  Entity<Field> field = s.app->new_entity<Field>([&](Context<Field>& cx) {
    Field f;
    f.focus = cx.focus_handle();
    f.text = u"ab";
    f.selection = {2, 2};
    return f;
  });
  auto h = s.app->open_window(WindowOptions{}, [&](Window&, App&) { return AnyView::from(field); });
  ASSERT_TRUE(h.has_value());
  // Two kinds of focus are needed: the window's, from the X server, and the element's, given
  // further down. The input method must stay off with the first alone.
  ASSERT_TRUE(s.give_keyboard_focus(*h));
  s.settle(*h);
  // Nothing takes text: the input method is off.
  EXPECT_FALSE(SDL_IsTextInputActive());

  s.window(*h).focus(field.read(*s.app).focus);
  ASSERT_TRUE(s.pump_until([&] { return SDL_IsTextInputActive(); }));
  // The candidate window is placed from the caret's range.
  ASSERT_FALSE(field.read(*s.app).log.empty());
  for (const std::string& call : field.read(*s.app).log) EXPECT_EQ(call, "bounds 2..2");

  uint32_t id = s.sdl(*h).sdl_id();
  // Drops the calls made while the field was first drawn, so the log starts with the events below.
  field.update(*s.app, [](Field& fl, Context<Field>&) { fl.log.clear(); });
  // The text goes from "ab" to "abk", then か replaces k, then the emoji and x replace か and mark
  // 2..5, and the commit puts か in their place.
  push(editing_event(id, "k", 1, 0));
  push(editing_event(id, "\xE3\x81\x8B", 1, 0));       // か
  push(editing_event(id, "\xF0\x9F\x98\x80x", 1, 1));  // an emoji and x, with x selected
  push(text_event(id, "\xE3\x81\x8B"));
  // The length alone would not do: "ab" with one composed character is already 3 long. The missing
  // mark tells the commit from that.
  ASSERT_TRUE(s.pump_until([&] { return field.read(*s.app).text.size() == 3 && !field.read(*s.app).marked; }));
  const Field& f = field.read(*s.app);
  EXPECT_EQ(f.text, u"ab\u304B");
  EXPECT_EQ(f.selection, (Utf16Range{3, 3}));
  std::vector<std::string> calls;
  // How often the bounds are asked for depends on the frames drawn, so those calls are left out.
  for (const std::string& c : f.log)
    if (c.rfind("bounds", 0) != 0) calls.push_back(c);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"compose none \"k\" 1..1", "compose none \"\xE3\x81\x8B\" 1..1",
                                      "compose none \"\xF0\x9F\x98\x80x\" 2..3", "replace none \"\xE3\x81\x8B\""}));

  // An empty composition without one under way leaves the selection alone; a dropped
  // composition takes its text back.
  field.update(*s.app, [](Field& fl, Context<Field>&) {
    fl.log.clear();
    // Selects "ab" in "abか", so that a stray replacement would show in the text.
    fl.selection = {0, 2};
  });
  // Passed on to the field, this would replace the selection with nothing and delete "ab". It must
  // therefore not appear in the log.
  push(editing_event(id, "", 0, 0));
  push(editing_event(id, "z", 1, 0));
  // Now a composition is under way: z has replaced "ab" and is marked 0..1, so the empty text
  // removes z and leaves か.
  push(editing_event(id, "", 0, 0));
  auto composes = [&] {
    std::vector<std::string> out;
    for (const std::string& c : field.read(*s.app).log)
      if (c.rfind("compose", 0) == 0) out.push_back(c);
    return out;
  };
  ASSERT_TRUE(s.pump_until([&] { return composes().size() >= 2; }));
  // One more frame after the second call, so that a composition too many would have had time to be
  // logged.
  s.settle(*h);
  EXPECT_EQ(composes(), (std::vector<std::string>{"compose none \"z\" 1..1", "compose none \"\" none"}));
  EXPECT_EQ(field.read(*s.app).text, u"\u304B");
  EXPECT_FALSE(field.read(*s.app).marked);

  // Without a focused text element the input method is off again.
  s.window(*h).blur();
  EXPECT_TRUE(s.pump_until([&] { return !SDL_IsTextInputActive(); }));
}

// A key pressed while the frame that first draws a newly focused field is on its way is
// typed into it: the input method is on before the loop reads the queue again.
TEST(SdlInputMethod, AKeyPressedWhileAFocusedFieldIsFirstDrawnTypesIntoIt) {
  Sdl s;
  Entity<Field> field = s.app->new_entity<Field>([&](Context<Field>& cx) {
    Field f;
    f.focus = cx.focus_handle();
    return f;
  });
  auto h = s.app->open_window(WindowOptions{}, [&](Window&, App&) { return AnyView::from(field); });
  ASSERT_TRUE(h.has_value());
  ASSERT_TRUE(s.give_keyboard_focus(*h));
  // The keys further down come from the X server, so its focus is made sure of as well as SDL's.
  run_ok({"xdotool", "windowfocus", "--sync", std::to_string(x11_window_of(s.sdl(*h).sdl_window()))});
  s.settle(*h);
  ASSERT_FALSE(SDL_IsTextInputActive());

  s.window(*h).focus(field.read(*s.app).focus);
  // The loop below calls run_once alone. pump_until would also poll the queue after the frame, and
  // that would hide an input method switched on too late.
  const size_t before = s.sdl(*h).frames_presented();
  while (s.sdl(*h).frames_presented() == before) s.app->run_once();
  // Were the input method still off, these would arrive as plain keys without text and the field
  // would stay empty.
  run_ok({"xdotool", "key", "H", "i"});
  ASSERT_TRUE(s.pump_until([&] { return field.read(*s.app).text.size() >= 2; }));
  EXPECT_EQ(field.read(*s.app).text, u"Hi");
}

TEST(SdlClipboard, TextRoundTripsAndOtherClientsPasteIt) {
  Sdl s;
  WindowHandle h = s.open_sized({100, 100}, [](Window&, App&) { return div(); });
  s.settle(h);
  const std::string text = "h\xC3\xA9llo \xE2\x9C\x93";  // héllo ✓
  EXPECT_TRUE(s.app->write_to_clipboard(ClipboardItem::plain(text)));
  auto back = s.app->read_from_clipboard();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->text, text);

  // Another client asks the X server for the clipboard while the application's loop runs.
  XClient x;
  ASSERT_NE(x.display, nullptr);
  ::Window requestor = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(x.display, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(x.display, "UTF8_STRING", False);
  Atom property = XInternAtom(x.display, "FRAME_TEST_PASTE", False);
  // Asks the clipboard's owner to write its text, as UTF-8, into the property on the requestor's
  // window. The answer comes as a SelectionNotify event.
  XConvertSelection(x.display, clipboard, utf8, property, requestor, CurrentTime);
  XFlush(x.display);
  std::string pasted;
  // The owner is the application on this same thread, so blocking on the X event here would wait
  // for ever. The loop runs on and the event is looked for between rounds.
  bool answered = s.pump_until([&] {
    while (XPending(x.display)) {
      XEvent ev;
      XNextEvent(x.display, &ev);
      if (ev.type != SelectionNotify) continue;
      // No property means that the owner refused. That counts as an answer, and the empty `pasted`
      // then fails the comparison.
      if (ev.xselection.property == 0) return true;
      Atom type;
      int format;
      unsigned long count, rest;
      unsigned char* data = nullptr;
      // The limit counts units of four bytes, so up to 4 MiB are read in one go.
      XGetWindowProperty(x.display, requestor, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                         &rest, &data);
      if (data) {
        pasted.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
      }
      return true;
    }
    return false;
  });
  XDestroyWindow(x.display, requestor);
  ASSERT_TRUE(answered);
  EXPECT_EQ(pasted, text);
}

TEST(SdlClipboard, APasteKeepsWhatFollowsANul) {
  Sdl s;
  WindowHandle h = s.open_sized({100, 100}, [](Window&, App&) { return div(); });
  s.settle(h);
  // The length is given because a plain literal would end at the NUL: 4 + 1 + 3 = 8 bytes.
  const std::string ours("mine\0too", 8);
  EXPECT_TRUE(s.app->write_to_clipboard(ClipboardItem::plain(ours)));
  auto back = s.app->read_from_clipboard();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->text, ours);

  // Another client takes the clipboard, and answers every request with text that holds a NUL.
  const std::string theirs("before\0after", 12);
  XClient x;
  ASSERT_NE(x.display, nullptr);
  const ::Window owner = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(x.display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(x.display, "UTF8_STRING", False);
  XSetSelectionOwner(x.display, clipboard, owner, CurrentTime);
  XSync(x.display, False);
  // Makes sure that the ownership has moved; the application would otherwise read back its own
  // text and prove nothing.
  ASSERT_EQ(XGetSelectionOwner(x.display, clipboard), owner);
  std::atomic<bool> done{false};
  // Answers from a thread of its own, because the read below holds this one until the text is
  // there. Until the join, only that thread uses the connection.
  std::thread serve([&] {
    while (!done) {
      while (XPending(x.display)) {
        XEvent ev;
        XNextEvent(x.display, &ev);
        if (ev.type != SelectionRequest) continue;
        const XSelectionRequestEvent& request = ev.xselectionrequest;
        // The text is in place before the notice is sent, since the requestor reads the property
        // once it is told.
        XChangeProperty(x.display, request.requestor, request.property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(theirs.data()), static_cast<int>(theirs.size()));
        XEvent answer{};
        answer.xselection.type = SelectionNotify;
        answer.xselection.requestor = request.requestor;
        answer.xselection.selection = request.selection;
        answer.xselection.target = request.target;
        answer.xselection.property = request.property;
        answer.xselection.time = request.time;
        XSendEvent(x.display, request.requestor, False, 0, &answer);
        XFlush(x.display);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto pasted = s.app->read_from_clipboard();
  // The thread is stopped and joined before any ASSERT can return: destroying a thread that is
  // still joinable ends the program.
  done = true;
  serve.join();
  ASSERT_TRUE(pasted.has_value());
  EXPECT_EQ(pasted->text, theirs);
}

TEST(SdlDesktop, DisplaysAndTheScaleOfTheDesktop) {
  // Called here ahead of Sdl, because this test's own client connects first and needs the display.
  zorv_testing::x_display();
  XClient x;
  ASSERT_NE(x.display, nullptr);
  ::Window root = DefaultRootWindow(x.display);
  Atom resources = XInternAtom(x.display, "RESOURCE_MANAGER", False);
  // 96 dots per inch is a scale of 1, so 192 makes 2. The property is set before the platform is
  // created, so it is there when the scale is first read.
  const char dpi[] = "Xft.dpi:\t192\n";
  XChangeProperty(x.display, root, resources, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(dpi), sizeof(dpi) - 1);
  XSync(x.display, False);
  // The property sits on the root window and would outlast this client, doubling the scale for
  // later tests. Declared after `x` and before the platform, it runs when the platform is gone and
  // the connection still open.
  struct Restore {
    XClient& x;
    Atom a;
    ~Restore() {
      XDeleteProperty(x.display, DefaultRootWindow(x.display), a);
      XSync(x.display, False);
    }
  } restore{x, resources};

  // The pointer waits in a corner, away from the window.
  XWarpPointer(x.display, 0, root, 0, 0, 0, 0, 1279, 799);
  XSync(x.display, False);

  Sdl s;
  std::vector<Display> displays = s.platform->displays();
  ASSERT_EQ(displays.size(), 1u);
  // Logical pixels: the 1280 × 800 screen at twice the size.
  EXPECT_EQ(displays[0].bounds, (Bounds{{0, 0}, {640, 400}}));
  EXPECT_FALSE(displays[0].builtin);  // Xvfb's output is no panel
  ASSERT_TRUE(s.platform->primary_display().has_value());
  EXPECT_EQ(s.platform->primary_display()->id, displays[0].id);

  std::vector<Point<float>> moves;
  WindowHandle h = s.open_sized({200, 100}, [&](Window&, App&) {
    return div().id("area").size_full().bg(rgb(0x00ff00)).on_mouse_move([&](const MouseMoveEvent& e, Window&, App&) {
      moves.push_back(e.position);
    });
  });
  SdlWindow& w = s.sdl(h);
  w.capture_next_frame();
  ASSERT_TRUE(s.pump_until([&] { return w.captured().has_value(); }));
  // The size asked for is in logical pixels and stays 200 by 100, while the frame and SDL's window
  // are twice that, 400 by 200.
  EXPECT_EQ(s.window(h).viewport_size(), (Size<float>{200, 100}));
  EXPECT_EQ(w.scale_factor(), 2);
  EXPECT_EQ(w.captured()->width(), 400u);
  EXPECT_EQ(w.captured()->height(), 200u);
  int width = 0, height = 0;
  SDL_GetWindowSize(w.sdl_window(), &width, &height);
  EXPECT_EQ(width, 400);

  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.windowID = w.sdl_id();
  // SDL reports the window's own pixels; the listener gets them divided by the scale, so (100, 50)
  // becomes (50, 25).
  move.motion.x = 100;
  move.motion.y = 50;
  push(move);
  ASSERT_TRUE(s.pump_until([&] { return !moves.empty(); }));
  EXPECT_EQ(moves.back(), (Point<float>{50, 25}));
}

TEST(SdlLifecycle, CloseButtonActivationAndWakesFromOtherThreads) {
  Sdl s;
  WindowHandle h = s.open_sized({100, 100}, [](Window&, App&) { return div(); });
  s.settle(h);
  std::vector<std::string> log;
  Subscription active = s.window(h).observe_activation(
      [&](Window& w, App&) { log.push_back(w.is_window_active() ? "active" : "inactive"); });
  // The comparison becomes "1" for the window opened here and "0" for another one.
  Subscription closed =
      s.app->on_window_closed([&](WindowId id, App&) { log.push_back("closed " + std::to_string(id == h.id())); });

  ASSERT_TRUE(s.give_keyboard_focus(h));
  ASSERT_TRUE(s.pump_until([&] { return !log.empty(); }));
  EXPECT_EQ(log, (std::vector<std::string>{"active"}));

  // What SDL queues when the close button is pressed.
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = s.sdl(h).sdl_id();
  push(close);
  ASSERT_TRUE(s.pump_until([&] { return s.app->windows().empty(); }));
  // Just the last entry is looked at, since a change of activation may be logged before it.
  EXPECT_EQ(log.back(), "closed 1");

  // The loop sleeps without a deadline until another thread's result wakes it.
  auto [reply, answer] = oneshot<int>();
  // These are written through references by the task and the watchdog, so they must live until run
  // has returned and both threads are joined.
  std::optional<int> got;
  std::atomic<bool> done = false;
  std::atomic<bool> watchdog_fired = false;
  s.app
      ->spawn([answer = std::move(answer), &got, &done](AsyncApp cx) mutable -> Task<void> {
        // The task sleeps here until the sender's value arrives; quit then ends the run call
        // below.
        got = co_await answer;
        done = true;
        cx.app().quit();
      })
      .detach();
  std::thread sender([reply = std::move(reply)]() mutable {
    // Gives the loop time to fall asleep, so that the reply has to wake it.
    std::this_thread::sleep_for(50ms);
    reply.send(7);
  });
  // Should waking fail, the watchdog's own event ends the wait instead, and says so.
  std::thread watchdog([&] {
    // Up to 100 naps of 100 ms, about 10 s in all, but over within one nap once the answer is in.
    for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(100ms);
    if (!done) {
      // Set before the event is pushed, so that the flag is already up when the loop wakes. SDL
      // allows pushing from any thread.
      watchdog_fired = true;
      SDL_Event e{};
      e.type = SDL_USEREVENT;
      SDL_PushEvent(&e);
    }
  });
  s.app->run([](App&) {});
  // Both threads are joined before the results are read, so neither can still be writing.
  sender.join();
  watchdog.join();
  EXPECT_EQ(got, 7);
  // The answer alone would not prove the wake, since the watchdog's event could have let it
  // through.
  EXPECT_FALSE(watchdog_fired);
}

}  // namespace
}  // namespace frame::sdl
