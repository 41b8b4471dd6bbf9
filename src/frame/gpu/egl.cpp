/*
 * Sets up EGL in three ways: loading the driver ahead of use, running GL work on a side thread
 * with a context of its own, and making a context that needs no window. The first and last start
 * from the same surfaceless Mesa display, while the side thread borrows the display and config of
 * the context current when it was prepared. Failures in making the headless context come back as
 * errors with a message; preloading and warming just do less.
 */
#include "frame/gpu/egl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "zorv_base/thread.h"

namespace frame::gpu {

namespace {

// Reading the error also resets it, so this must come right after the failed call and only once.
std::string egl_error() { return fmt::format("EGL error 0x{:04x}", eglGetError()); }

// Accepts whole names only: a search for "EGL_KHR_image" passes over "EGL_KHR_image_base", because
// an underscore follows the match.
bool has_extension(const char* list, const char* name) {
  if (!list) return false;
  size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)); p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

std::expected<EGLDisplay, GpuError> surfaceless_display() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_MESA_platform_surfaceless")) {
    return std::unexpected(GpuError{"EGL has no surfaceless platform (EGL_MESA_platform_surfaceless): install Mesa's EGL"});
  }
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_display) return std::unexpected(GpuError{"EGL lacks eglGetPlatformDisplayEXT"});
  EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::unexpected(GpuError{"could not get a surfaceless EGL display: " + egl_error()});
  return display;
}

}  // namespace

void keep_drivers_loaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        // RTLD_NOLOAD loads nothing new; together with RTLD_NODELETE it marks the already loaded
        // library to stay in memory when its last user closes it.
        if (name.ends_with("_dri.so")) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

void preload_driver() {
  // Asking an uninitialised display for its vendor gives null, which is how one that is not in use
  // is told apart.
  auto display = surfaceless_display();
  // A display that answers is in use (the headless platform's): it is left as it is, and its
  // driver is loaded already.
  if (display && !eglQueryString(*display, EGL_VENDOR)) {
    EGLint major = 0, minor = 0;
    if (eglInitialize(*display, &major, &minor)) {
      // Ending the display would close the driver, which the window system's display would
      // then load again.
      keep_drivers_loaded();
      eglTerminate(*display);
    }
  }
  eglReleaseThread();
}

// Must run on the thread where the context is current, and returns null when there is none or its
// config cannot be found again.
std::unique_ptr<EglWarmAside> EglWarmAside::of_current() {
  EGLDisplay display = eglGetCurrentDisplay();
  EGLContext context = eglGetCurrentContext();
  if (display == EGL_NO_DISPLAY || context == EGL_NO_CONTEXT) return nullptr;
  EGLint id = 0, count = 0;
  if (!eglQueryContext(display, context, EGL_CONFIG_ID, &id)) return nullptr;
  // A config ID names a single config, and EGL ignores other criteria when it is given.
  const EGLint wanted[] = {EGL_CONFIG_ID, id, EGL_NONE};
  EGLConfig config = nullptr;
  if (!eglChooseConfig(display, wanted, &config, 1, &count) || count != 1) return nullptr;
  std::unique_ptr<EglWarmAside> out(new EglWarmAside());
  out->display_ = display;
  out->config_ = config;
  return out;
}

std::shared_future<void> EglWarmAside::start(std::function<void()> body) {
  std::promise<void> finished;
  // The future is taken before the promise moves into the thread.
  std::shared_future<void> done = finished.get_future().share();
  try {
    // Display and config are copied into the lambda, so the thread does not read this object's
    // fields.
    threads_.emplace_back([display = display_, config = config_, body = std::move(body),
                           finished = std::move(finished)]() mutable {
      zorv_base::set_thread_name("frame-gl-warm");
      const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
      const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
      // The bound API is per-thread state, so the new thread must choose OpenGL ES itself.
      eglBindAPI(EGL_OPENGL_ES_API);
      // The context shares no objects with others: whatever GL objects the body makes end with it.
      EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
      EGLSurface surface = context != EGL_NO_CONTEXT ? eglCreatePbufferSurface(display, config, size) : EGL_NO_SURFACE;
      // A config without pbuffers warms nothing here; the renderer's thread then does it all.
      if (surface != EGL_NO_SURFACE && eglMakeCurrent(display, surface, surface, context)) {
        body();
        // A context that is still current is only marked for destruction, so it is released first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
      if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
      eglReleaseThread();
      // Set last, after the EGL objects are gone, and also when the body never ran, so a waiter is
      // not left hanging but cannot tell the two apart.
      finished.set_value();
    });
  } catch (const std::system_error&) {
    // When no thread can be started the future is empty; callers must check valid() before waiting
    // on it.
    return {};
  }
  return done;
}

void EglWarmAside::join() {
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

std::expected<std::unique_ptr<EglContext>, GpuError> EglContext::create_headless() {
  auto found = surfaceless_display();
  if (!found) return std::unexpected(found.error());
  EGLDisplay display = *found;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    return std::unexpected(GpuError{"could not initialise the surfaceless EGL display: " + egl_error()});
  }
  std::unique_ptr<EglContext> out(new EglContext());
  out->display_ = display;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  // One extension allows a context to be current without a surface, the other allows creating it
  // without a config; both are used below.
  if (!has_extension(extensions, "EGL_KHR_surfaceless_context") ||
      !has_extension(extensions, "EGL_KHR_no_config_context")) {
    return std::unexpected(GpuError{"the EGL display cannot make a context without a surface"});
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return std::unexpected(GpuError{"EGL cannot serve OpenGL ES: " + egl_error()});
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    return std::unexpected(GpuError{"could not create an OpenGL ES 3.0 context: " + egl_error()});
  }
  // Stored before it is made current, so that if this fails the destructor still destroys it.
  out->context_ = context;
  if (auto current = out->make_current(); !current) return std::unexpected(current.error());
  return out;
}

EglContext::~EglContext() {
  if (display_) {
    // This releases whatever context is current on the calling thread, so destroy the object on
    // the thread that uses it.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display_, context_);
    // The display is shared by the process (EGL hands out the same one): it is not terminated.
  }
}

std::expected<void, GpuError> EglContext::make_current() {
  if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
    return std::unexpected(GpuError{"could not make the OpenGL ES context current: " + egl_error()});
  }
  return {};
}

// GL answers for the context current on the calling thread, so make_current must have succeeded
// there.
const char* EglContext::renderer_name() const {
  return reinterpret_cast<const char*>(glGetString(GL_RENDERER));
}

}  // namespace frame::gpu
