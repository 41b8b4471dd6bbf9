#pragma once

// An OpenGL ES 3.0 context through EGL. The headless one needs no window system: Mesa's
// surfaceless platform (llvmpipe on machines without a GPU) with drawing into framebuffer
// objects.

#include <expected>
#include <memory>

#include "frame/gpu/error.h"

namespace frame::gpu {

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
