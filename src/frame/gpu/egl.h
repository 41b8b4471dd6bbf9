#pragma once

// An OpenGL ES 3.0 context through EGL. The headless one needs no window system: Mesa's
// surfaceless platform (llvmpipe on machines without a GPU) with drawing into framebuffer
// objects.

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "frame/gpu/error.h"
#include "frame/gpu/renderer.h"

namespace frame::gpu {

// Starts the GL driver on a surfaceless display of its own and ends that display again,
// keeping the driver's libraries loaded. A window system's display started afterwards, or
// meanwhile on another thread, then finds them loaded and their one-time set-up done: loading
// a software rasteriser's compiler takes tens of milliseconds. Does nothing where EGL has no
// surfaceless platform, and leaves a surfaceless display that is in use as it is.
void preload_driver();

// Keeps the GL drivers loaded now loaded until the process ends, whoever closes them.
void keep_drivers_loaded();

// Threads for a renderer's warm-up on the EGL display and config of the context current on
// the thread that makes it: each body runs with a context of its own current on a 1×1 pbuffer
// of that config, so that the driver compiles for the framebuffer the renderer draws into.
// The threads are waited for when the value goes.
class EglWarmAside final : public WarmAside {
 public:
  // None when no EGL context is current.
  static std::unique_ptr<EglWarmAside> of_current();
  ~EglWarmAside() override { join(); }
  EglWarmAside(const EglWarmAside&) = delete;
  EglWarmAside& operator=(const EglWarmAside&) = delete;

  std::shared_future<void> start(std::function<void()> body) override;
  // Waits for every body handed over.
  void join();

 private:
  EglWarmAside() = default;
  void* display_ = nullptr;
  void* config_ = nullptr;
  std::vector<std::thread> threads_;
};

class EglContext {
 public:
  // Fails with a clear message when no EGL display or GLES 3 context can be had.
  static std::expected<std::unique_ptr<EglContext>, GpuError> create_headless();
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  // Makes the context current on this thread.
  std::expected<void, GpuError> make_current();
  // The GL renderer's name ("llvmpipe (...)" on Mesa's software rasteriser).
  const char* renderer_name() const;

 private:
  EglContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace frame::gpu
