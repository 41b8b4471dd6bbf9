#include "frame/sdl/platform.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

#include "frame/gpu/egl.h"
#include "frame/input_handler.h"
#include "frame/sdl/keys.h"
#include "frame/sdl/wayland.h"
#include "zorv_base/thread.h"

namespace frame::sdl {

namespace {

std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

int cursor_key(CursorStyle style) { return static_cast<int>(style); }

SDL_SystemCursor system_cursor(CursorStyle style) {
  switch (style) {
    case CursorStyle::Arrow:
      return SDL_SYSTEM_CURSOR_ARROW;
    case CursorStyle::IBeam:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorStyle::PointingHand:
    case CursorStyle::OpenHand:
      return SDL_SYSTEM_CURSOR_HAND;
    case CursorStyle::ResizeColumn:
    case CursorStyle::ResizeLeftRight:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorStyle::ResizeRow:
    case CursorStyle::ResizeUpDown:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorStyle::ClosedHand:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorStyle::Crosshair:
      return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorStyle::NotAllowed:
      return SDL_SYSTEM_CURSOR_NO;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

std::optional<MouseButton> pressed_button(uint32_t state) {
  if (state & SDL_BUTTON_LMASK) return MouseButton::Left;
  if (state & SDL_BUTTON_RMASK) return MouseButton::Right;
  if (state & SDL_BUTTON_MMASK) return MouseButton::Middle;
  if (state & SDL_BUTTON_X1MASK) return MouseButton::Back;
  if (state & SDL_BUTTON_X2MASK) return MouseButton::Forward;
  return std::nullopt;
}

// Hints that hold for the whole process; set before the video system starts.
void set_hints() {
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
}

// Runs `body` on a thread named `name`, which is waited for when the result goes; without a
// thread nothing runs.
[[maybe_unused]] std::jthread start_aside(const char* name, std::function<void()> body) {
  try {
    return std::jthread([name, body = std::move(body)] {
      zorv_base::set_thread_name(name);
      body();
    });
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace

// ---- SdlWindow

SdlWindow::SdlWindow(SdlPlatform& platform, SDL_Window* window, float coord_scale)
    : platform_(platform), window_(window), id_(SDL_GetWindowID(window)), coord_scale_(coord_scale) {
  update_geometry();
}

SdlWindow::~SdlWindow() {
  platform_.windows_.erase(id_);
  // Its surface goes with it: the shared context moves back to the hidden window.
  platform_.make_current(nullptr);
  SDL_DestroyWindow(window_);
}

bool SdlWindow::is_active() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0; }

WindowAppearance SdlWindow::appearance() const { return platform_.window_appearance(); }

void SdlWindow::set_title(std::string_view title) { SDL_SetWindowTitle(window_, std::string(title).c_str()); }

void SdlWindow::set_cursor_style(CursorStyle style) {
  cursor_ = style;
  if (SDL_GetMouseFocus() == window_) apply_cursor();
}

void SdlWindow::apply_cursor() {
  if (SDL_Cursor* c = platform_.cursor(cursor_)) SDL_SetCursor(c);
}

void SdlWindow::update_geometry() {
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_GL_GetDrawableSize(window_, &dw, &dh);
  pixel_ratio_ = w > 0 ? static_cast<float>(dw) / static_cast<float>(w) : 1.0f;
  size_ = {static_cast<float>(w) / coord_scale_, static_cast<float>(h) / coord_scale_};
}

void SdlWindow::present(const Scene& scene, bool changed) {
  // The window keeps the pixels of the frame before; a software rasteriser would spend tens of
  // milliseconds drawing them again.
  if (!changed && !capture_ && drawn_) {
    ++frames_;
    text_input_due_ = true;
    return;
  }
  drawn_ = true;
  ++frames_drawn_;
  platform_.make_current(window_);
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(window_, &dw, &dh);
  Size<uint32_t> device{static_cast<uint32_t>(std::max(dw, 1)), static_cast<uint32_t>(std::max(dh, 1))};
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  platform_.renderer_->draw(scene, device, scale_factor());
  if (capture_) {
    capture_ = false;
    gpu::Screenshot shot;
    shot.image.width = device.width;
    shot.image.height = device.height;
    size_t stride = static_cast<size_t>(device.width) * 4;
    std::vector<uint8_t> rows(stride * device.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(device.width), static_cast<GLsizei>(device.height), GL_RGBA,
                 GL_UNSIGNED_BYTE, rows.data());
    // GL's rows run from the bottom; the window has no alpha, so its pixels are opaque.
    shot.image.rgba.resize(rows.size());
    for (uint32_t y = 0; y < device.height; ++y)
      std::memcpy(&shot.image.rgba[y * stride], &rows[(device.height - 1 - y) * stride], stride);
    captured_ = std::move(shot);
  }
  SDL_GL_SwapWindow(window_);
  if (filled_) {
    filled_ = false;
    set_x11_background(window_, std::nullopt);
  }
  ++frames_;
  text_input_due_ = true;
}

void SdlWindow::deliver(const PlatformInput& input) {
  if (callbacks_.input) callbacks_.input(input);
}

void SdlWindow::update_text_input() {
  text_input_due_ = false;
  bool takes_text = false;
  std::optional<Bounds> caret;
  if (callbacks_.with_input_handler) {
    callbacks_.with_input_handler([&](InputHandler& handler, Window& w, App& a) {
      takes_text = handler.accepts_text_input(w, a);
      if (!takes_text) return;
      if (auto selection = handler.selected_text_range(false, w, a))
        caret = handler.bounds_for_range(selection->range, w, a);
    });
  }
  if (!takes_text) {
    if (SDL_IsTextInputActive()) SDL_StopTextInput();
    return;
  }
  if (!SDL_IsTextInputActive()) {
    SDL_StartTextInput();
    caret_.reset();
  }
  if (caret) {
    // The input method's candidate window opens beside the caret.
    SDL_Rect r{static_cast<int>(std::floor(caret->origin.x * coord_scale_)),
               static_cast<int>(std::floor(caret->origin.y * coord_scale_)),
               std::max(1, static_cast<int>(std::ceil(caret->size.width * coord_scale_))),
               std::max(1, static_cast<int>(std::ceil(caret->size.height * coord_scale_)))};
    // Told only when it moved: the input method may be another process.
    if (!caret_ || caret_->x != r.x || caret_->y != r.y || caret_->w != r.w || caret_->h != r.h) {
      SDL_SetTextInputRect(&r);
      caret_ = r;
    }
  }
}

void SdlWindow::handle(const SDL_Event& e) {
  auto at = [&](int x, int y) {
    return Point<float>{static_cast<float>(x) / coord_scale_, static_cast<float>(y) / coord_scale_};
  };
  switch (e.type) {
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          // Also a request for a new frame: what was shown may be gone.
          update_geometry();
          if (callbacks_.resize) callbacks_.resize(size_, scale_factor());
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
          text_input_due_ = true;
          if (callbacks_.active_changed) callbacks_.active_changed(e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
          break;
        case SDL_WINDOWEVENT_ENTER:
          apply_cursor();
          break;
        case SDL_WINDOWEVENT_LEAVE:
          mouse_ = {-1e9f, -1e9f};
          deliver(MouseExitEvent{mouse_, modifiers_});
          break;
        case SDL_WINDOWEVENT_CLOSE:
          if (callbacks_.close_requested) callbacks_.close_requested();
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEMOTION:
      mouse_ = at(e.motion.x, e.motion.y);
      modifiers_ = modifiers_of(static_cast<uint16_t>(SDL_GetModState()));
      deliver(MouseMoveEvent{mouse_, pressed_button(e.motion.state), modifiers_});
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      auto button = mouse_button(e.button.button);
      if (!button) break;
      mouse_ = at(e.button.x, e.button.y);
      modifiers_ = modifiers_of(static_cast<uint16_t>(SDL_GetModState()));
      uint32_t clicks = std::max<uint32_t>(1, e.button.clicks);
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        deliver(MouseDownEvent{*button, mouse_, modifiers_, clicks});
      } else {
        deliver(MouseUpEvent{*button, mouse_, modifiers_, clicks});
      }
      break;
    }
    case SDL_MOUSEWHEEL: {
      float x = e.wheel.preciseX, y = e.wheel.preciseY;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        x = -x;
        y = -y;
      }
      mouse_ = at(e.wheel.mouseX, e.wheel.mouseY);
      modifiers_ = modifiers_of(static_cast<uint16_t>(SDL_GetModState()));
      // SDL counts notches, up and right positive; content follows the wheel up and left.
      deliver(ScrollWheelEvent{mouse_, ScrollDelta::lines(-x, y), modifiers_});
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      SDL_Keycode code = e.key.keysym.sym;
      modifiers_ = modifiers_of(e.key.keysym.mod);
      if (is_modifier_key(code)) {
        deliver(ModifiersChangedEvent{modifiers_});
        break;
      }
      std::optional<std::string> typed;
      if (e.type == SDL_KEYDOWN) {
        // The text a press types is queued right behind it.
        SDL_Event next;
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && next.type == SDL_TEXTINPUT &&
            next.text.windowID == id_) {
          SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
          typed = std::string(next.text.text);
        }
      }
      std::optional<std::string> name = key_name(code);
      if (!name) {
        if (typed) commit_text(*typed);
        break;
      }
      Keystroke k{modifiers_, std::move(*name), std::move(typed)};
      if (e.type == SDL_KEYDOWN) {
        deliver(KeyDownEvent{std::move(k), e.key.repeat != 0});
      } else {
        deliver(KeyUpEvent{std::move(k)});
      }
      break;
    }
    case SDL_TEXTINPUT:
      commit_text(e.text.text);
      break;
    case SDL_DROPBEGIN:
      dropped_.clear();
      break;
    case SDL_DROPFILE:
      if (e.drop.file) dropped_.emplace_back(e.drop.file);
      SDL_free(e.drop.file);
      break;
    case SDL_DROPTEXT:
      SDL_free(e.drop.file);
      break;
    case SDL_DROPCOMPLETE: {
      std::vector<std::string> paths = std::move(dropped_);
      dropped_.clear();
      if (!paths.empty() && callbacks_.paths_dropped) callbacks_.paths_dropped(std::move(paths));
      break;
    }
    case SDL_TEXTEDITING:
      compose(e.edit.text, static_cast<size_t>(std::max(0, e.edit.start)),
              static_cast<size_t>(std::max(0, e.edit.length)));
      break;
    case SDL_TEXTEDITING_EXT:
      compose(e.editExt.text ? e.editExt.text : "", static_cast<size_t>(std::max(0, e.editExt.start)),
              static_cast<size_t>(std::max(0, e.editExt.length)));
      SDL_free(e.editExt.text);
      break;
    default:
      break;
  }
}

void SdlWindow::commit_text(std::string_view text) {
  if (!callbacks_.with_input_handler || text.empty()) return;
  callbacks_.with_input_handler([&](InputHandler& h, Window& w, App& a) {
    if (h.accepts_text_input(w, a)) h.replace_text_in_range(std::nullopt, text, w, a);
  });
  text_input_due_ = true;
}

void SdlWindow::compose(std::string_view text, size_t cursor, size_t selected) {
  if (!callbacks_.with_input_handler) return;
  callbacks_.with_input_handler([&](InputHandler& h, Window& w, App& a) {
    if (!h.accepts_text_input(w, a)) return;
    if (text.empty()) {
      // The composition was dropped; without one there is nothing to take back.
      if (h.marked_text_range(w, a)) h.replace_and_mark_text_in_range(std::nullopt, "", std::nullopt, w, a);
      return;
    }
    Utf16Range inside{utf16_offset_of_chars(text, cursor), utf16_offset_of_chars(text, cursor + selected)};
    h.replace_and_mark_text_in_range(std::nullopt, text, inside, w, a);
  });
  text_input_due_ = true;
}

void set_window_class(const std::string& app_id) {
  for (const char* name : {"SDL_VIDEO_X11_WMCLASS", "SDL_VIDEO_WAYLAND_WMCLASS"}) {
    const char* now = std::getenv(name);
    if (now && app_id == now) continue;
    ::setenv(name, app_id.c_str(), 1);
  }
}

// ---- SdlPlatform

std::expected<std::unique_ptr<SdlPlatform>, PlatformError> SdlPlatform::create(Options options) {
  std::unique_ptr<SdlPlatform> p(new SdlPlatform());
  p->assets_ = std::move(options.assets);
  set_hints();
  // Loading the GL driver's libraries, a software rasteriser's compiler among them, takes tens
  // of milliseconds, most of them under the loader's lock; a thread of its own does it while
  // SDL starts, and the display SDL then starts finds the driver loaded. Not under
  // AddressSanitizer: without a session bus SDL's D-Bus library forks to start one, and the
  // child allocates, which hangs it when the sanitizer's allocator was held by this thread.
#if !defined(__SANITIZE_ADDRESS__)
  std::jthread driver = start_aside("frame-gl-load", [] { gpu::preload_driver(); });
#endif
  // Read once, when the video system starts.
  if (!options.app_id.empty()) set_window_class(options.app_id);
  // Also before SDL starts: SDL keeps the handler it finds and puts it back as it quits, when
  // it closes its second connection, which may still hold the failure of a wake-up that SDL
  // sent to a window destroyed a moment later.
  log_x11_request_errors();
  if (auto refused = avoid_seatless_wayland()) return std::unexpected(PlatformError{*refused});
  if (SDL_Init(SDL_INIT_VIDEO) != 0)
    return std::unexpected(PlatformError{sdl_error("the window system could not be started")});
  p->sdl_started_ = true;
  p->wake_event_ = SDL_RegisterEvents(1);
  if (p->wake_event_ == static_cast<uint32_t>(-1))
    return std::unexpected(PlatformError{sdl_error("no event type for waking")});
  p->events_ready_ = true;
  // The desktop's portal (its first answer is waited for) and the font configuration take
  // milliseconds each; they start on threads of their own while the GL driver starts, and are
  // waited for at the end. Not before SDL_Init: without a session bus, SDL's D-Bus library
  // forks to start one, and a child forked while other threads allocate may hang.
  SdlPlatform* raw = p.get();
  auto portal_started = std::async(std::launch::async, [raw, portal = std::move(options.portal)]() mutable {
    zorv_base::set_thread_name("frame-start");
    return desktop::Portal::start(std::move(portal), [raw](WindowAppearance) {
      raw->appearance_changed_ = true;
      if (raw->events_ready_) raw->wake();
    });
  });
  auto text_started = std::async(std::launch::async, [] {
    zorv_base::set_thread_name("frame-start");
    return fonts::TextSystem::create();
  });
  p->x11_ = p->video_driver() == "x11";
  if (p->x11_) {
    log_x11_request_errors();
    p->x11_desktop_ = query_x11_desktop();
  }

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  p->context_window_ = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!p->context_window_)
    return std::unexpected(PlatformError{sdl_error("the drawing context's window could not be made")});
  p->context_ = SDL_GL_CreateContext(p->context_window_);
  if (!p->context_) return std::unexpected(PlatformError{sdl_error("no OpenGL ES 3.0 context could be made")});
#if defined(__SANITIZE_ADDRESS__)
  // Mesa's drivers keep what they allocate in their own globals. SDL unloads them when it
  // quits, and the leak checker would then report those allocations at every exit.
  gpu::keep_drivers_loaded();
#endif
  auto text = text_started.get();
  if (!text) return std::unexpected(PlatformError{"the text system could not be started: " + text.error().message()});
  p->text_ = std::move(*text);
  // Compiling the renderer's programs and readying them for the driver takes tens of
  // milliseconds on a software rasteriser: a thread of its own does it with the context while
  // the application starts. A window opens once the programs are made (or could not be), and
  // draws its first frame once they are ready.
  SDL_GL_MakeCurrent(p->context_window_, nullptr);
  p->renderer_made_ = p->renderer_promise_.get_future();
  p->gl_start_ = SDL_CreateThread(
      [](void* data) {
        auto* self = static_cast<SdlPlatform*>(data);
        SDL_GL_MakeCurrent(self->context_window_, self->context_);
        if (auto renderer = gpu::Renderer::create(self->text_.get(), self->assets_.get(), true)) {
          self->renderer_ = std::move(*renderer);
        } else {
          self->gl_error_ = "the renderer could not be started: " + renderer.error().message();
        }
        // From here on the platform reads renderer_ (whether it is there) but leaves it alone.
        self->renderer_promise_.set_value();
        if (self->renderer_) self->renderer_->warm_up(gpu::EglWarmAside::of_current().get());
        SDL_GL_MakeCurrent(self->context_window_, nullptr);
        return 0;
      },
      "frame-gl-start", raw);
  if (!p->gl_start_) {
    // Without a thread the renderer is made here.
    p->renderer_made_ = {};
    p->make_current(nullptr);
    auto renderer = gpu::Renderer::create(p->text_.get(), p->assets_.get());
    if (!renderer)
      return std::unexpected(PlatformError{"the renderer could not be started: " + renderer.error().message()});
    p->renderer_ = std::move(*renderer);
  }

  p->portal_ = portal_started.get();
  // Text input is turned on while a text element has the focus.
  SDL_StopTextInput();
  return p;
}

SdlPlatform::~SdlPlatform() {
  {
    std::lock_guard lock(wake_mutex_);
    wakes_closed_ = true;
  }
  portal_.reset();
  for (auto& [key, cursor] : cursors_) SDL_FreeCursor(cursor);
  (void)finish_gl_start();
  if (context_) {
    make_current(nullptr);
    renderer_.reset();
    SDL_GL_DeleteContext(context_);
  }
  if (context_window_) SDL_DestroyWindow(context_window_);
  text_.reset();
  if (sdl_started_) SDL_Quit();
}

std::string SdlPlatform::video_driver() const {
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? d : "";
}

void SdlPlatform::make_current(SDL_Window* window) {
  (void)finish_gl_start();
  SDL_GL_MakeCurrent(window ? window : context_window_, context_);
}

std::expected<void, PlatformError> SdlPlatform::renderer_made() {
  if (renderer_made_.valid()) renderer_made_.wait();
  if (!renderer_) return std::unexpected(PlatformError{gl_error_.value_or("the renderer was not started")});
  return {};
}

std::expected<void, PlatformError> SdlPlatform::finish_gl_start() {
  if (gl_start_) {
    SDL_WaitThread(gl_start_, nullptr);
    gl_start_ = nullptr;
  }
  return renderer_made();
}

void SdlPlatform::wake() {
  if (wake_pending_.exchange(true)) return;
  std::lock_guard lock(wake_mutex_);
  if (wakes_closed_) return;
  SDL_Event e{};
  e.type = wake_event_;
  // A full queue wakes the loop anyway; the next wake tries again.
  if (SDL_PushEvent(&e) != 1) wake_pending_ = false;
}

void SdlPlatform::update_text_input() {
  SDL_Window* focused = SDL_GetKeyboardFocus();
  for (auto& [id, w] : windows_) {
    if (w->window_ == focused && w->text_input_due_) w->update_text_input();
  }
}

void SdlPlatform::poll_events(std::optional<Instant> deadline) {
  // A frame may have just put a text field under the focus: the input method goes on before
  // SDL reads the keys that came meanwhile, or their text is lost.
  update_text_input();
  // About to wait, after the first frame: the pipelines that start-up left unready are
  // readied now rather than in the frame that first needs them. (A drawn window means the
  // renderer's thread has been waited for.)
  if (!others_warmed_ && (!deadline || *deadline > clock_.now()) &&
      std::any_of(windows_.begin(), windows_.end(), [](const auto& w) { return w.second->drawn_; }) && renderer_) {
    others_warmed_ = true;
    make_current(nullptr);
    renderer_->warm_up_others();
  }
  SDL_Event e;
  bool got;
  if (!deadline) {
    got = SDL_WaitEvent(&e) == 1;
  } else {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - clock_.now()).count();
    got = SDL_WaitEventTimeout(&e, static_cast<int>(std::clamp<int64_t>(left, 0, 1 << 30))) == 1;
  }
  if (got) {
    handle(e);
    while (SDL_PollEvent(&e)) handle(e);
  }
  if (appearance_changed_.exchange(false)) {
    WindowAppearance a = window_appearance();
    for (auto& [id, w] : windows_)
      if (w->callbacks_.appearance_changed) w->callbacks_.appearance_changed(a);
  }
  update_text_input();
}

SdlWindow* SdlPlatform::window_by_sdl_id(uint32_t id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second;
}

void SdlPlatform::handle(const SDL_Event& e) {
  if (e.type == wake_event_) {
    wake_pending_ = false;
    return;
  }
  uint32_t window = 0;
  switch (e.type) {
    case SDL_WINDOWEVENT:
      window = e.window.windowID;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      window = e.key.windowID;
      break;
    case SDL_TEXTINPUT:
      window = e.text.windowID;
      break;
    case SDL_TEXTEDITING:
      window = e.edit.windowID;
      break;
    case SDL_TEXTEDITING_EXT:
      window = e.editExt.windowID;
      if (!window_by_sdl_id(window)) SDL_free(e.editExt.text);
      break;
    case SDL_MOUSEMOTION:
      window = e.motion.windowID;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      window = e.button.windowID;
      break;
    case SDL_MOUSEWHEEL:
      window = e.wheel.windowID;
      break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
      window = e.drop.windowID;
      if (!window_by_sdl_id(window)) SDL_free(e.drop.file);
      break;
    case SDL_DISPLAYEVENT:
      refresh_desktop();
      return;
    default:
      return;
  }
  if (SdlWindow* w = window_by_sdl_id(window)) w->handle(e);
}

void SdlPlatform::refresh_desktop() {
  if (x11_) x11_desktop_ = query_x11_desktop();
}

std::expected<std::unique_ptr<PlatformWindow>, PlatformError> SdlPlatform::open_window(const WindowOptions& options) {
  if (auto made = renderer_made(); !made) return std::unexpected(made.error());
  float cs = x11_ ? x11_desktop_.scale : 1.0f;
  int display = -1;
  if (options.display) {
    int n = SDL_GetNumVideoDisplays();
    if (*options.display >= 1 && static_cast<int>(*options.display) <= n)
      display = static_cast<int>(*options.display) - 1;
  }
  int x, y;
  if (options.origin) {
    x = static_cast<int>(std::lround(options.origin->x * cs));
    y = static_cast<int>(std::lround(options.origin->y * cs));
  } else {
    x = y = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(std::max(display, 0)));
  }
  int w = std::max(1, static_cast<int>(std::lround(options.size.width * cs)));
  int h = std::max(1, static_cast<int>(std::lround(options.size.height * cs)));

  std::string title(options.title.view());
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), x, y, w, h,
                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!window) return std::unexpected(PlatformError{sdl_error("the window could not be made")});
  if (options.min_size) {
    SDL_SetWindowMinimumSize(window, std::max(1, static_cast<int>(std::lround(options.min_size->width * cs))),
                             std::max(1, static_cast<int>(std::lround(options.min_size->height * cs))));
  }
  if (x11_ && !options.app_id.empty()) set_x11_class(window, std::string(options.app_id.view()));
  // The first frame waits for the renderer's programs: until it is swapped in, the X server
  // paints the window in its fill. (A Wayland window shows nothing before its first frame.)
  const bool filled = x11_ && options.fill;
  if (filled) set_x11_background(window, options.fill->to_rgba());
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, options.focus ? "0" : "1");
  SDL_ShowWindow(window);
  if (options.focus) SDL_RaiseWindow(window);

  std::unique_ptr<SdlWindow> out(new SdlWindow(*this, window, cs));
  out->filled_ = filled;
  windows_[out->sdl_id()] = out.get();
  return out;
}

void SdlPlatform::activate(bool ignoring_other_apps) {
  SDL_Window* target = nullptr;
  for (auto& [id, w] : windows_) {
    if (!target || w->is_active()) target = w->window_;
  }
  if (!target) return;
  SDL_SetHint(SDL_HINT_FORCE_RAISEWINDOW, ignoring_other_apps ? "1" : "0");
  SDL_RaiseWindow(target);
}

SDL_Cursor* SdlPlatform::cursor(CursorStyle style) {
  auto it = cursors_.find(cursor_key(style));
  if (it != cursors_.end()) return it->second;
  SDL_Cursor* c = SDL_CreateSystemCursor(system_cursor(style));
  if (c) cursors_[cursor_key(style)] = c;
  return c;
}

bool SdlPlatform::write_to_clipboard(ClipboardItem item) {
  if (SDL_SetClipboardText(item.text.c_str()) != 0) return false;
  clipboard_written_ = std::move(item.text);
  return true;
}

std::optional<ClipboardItem> SdlPlatform::read_from_clipboard() {
  if (!SDL_HasClipboardText()) return std::nullopt;
  char* text = SDL_GetClipboardText();
  if (!text) return std::nullopt;
  std::string cut(text);
  SDL_free(text);
  // SDL's text ends at a NUL; a paste must not silently lose what follows it.
  if (clipboard_written_ && std::string_view(*clipboard_written_).substr(0, clipboard_written_->find('\0')) == cut)
    return ClipboardItem::plain(*clipboard_written_);
  clipboard_written_.reset();
  if (x11_) {
    std::optional<std::string> whole = read_x11_clipboard(std::chrono::milliseconds(250));
    if (whole && whole->find('\0') != std::string::npos && whole->starts_with(cut)) return ClipboardItem::plain(*whole);
  }
  return ClipboardItem::plain(std::move(cut));
}

std::vector<Display> SdlPlatform::displays() const {
  std::vector<Display> out;
  float cs = x11_ ? x11_desktop_.scale : 1.0f;
  int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    Display d;
    d.id = static_cast<DisplayId>(i + 1);
    d.bounds = {{static_cast<float>(r.x) / cs, static_cast<float>(r.y) / cs},
                {static_cast<float>(r.w) / cs, static_cast<float>(r.h) / cs}};
    if (x11_) {
      Bounds pixels{{static_cast<float>(r.x), static_cast<float>(r.y)},
                    {static_cast<float>(r.w), static_cast<float>(r.h)}};
      for (const X11Monitor& m : x11_desktop_.monitors)
        if (m.pixels == pixels && is_builtin_connector(m.connector)) d.builtin = true;
    } else if (const char* name = SDL_GetDisplayName(i)) {
      d.builtin = is_builtin_connector(name);
    }
    out.push_back(d);
  }
  return out;
}

std::optional<Display> SdlPlatform::primary_display() const {
  // SDL lists the primary display first.
  std::vector<Display> all = displays();
  if (all.empty()) return std::nullopt;
  return all.front();
}

OneshotReceiver<DesktopResult> SdlPlatform::open_url(std::string_view url) {
  return portal_->open_uri(std::string(url));
}

OneshotReceiver<DesktopResult> SdlPlatform::reveal_path(std::string_view path) {
  return portal_->open_directory(std::string(path));
}

OneshotReceiver<PathPromptResult> SdlPlatform::prompt_for_paths(const PathPromptOptions& options) {
  return portal_->choose_paths(options);
}

}  // namespace frame::sdl
