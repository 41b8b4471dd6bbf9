#pragma once

// Rendering without a window system: a surfaceless EGL context (Mesa's llvmpipe where there
// is no GPU) drawing into a framebuffer object whose pixels can be read back and saved as a
// PNG file.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "frame/geometry.h"
#include "frame/gpu/egl.h"
#include "frame/gpu/image_io.h"
#include "frame/gpu/renderer.h"

namespace frame::gpu {

// A rendered frame: straight RGBA pixels, rows from the top.
struct Screenshot {
  RgbaImage image;

  uint32_t width() const { return image.width; }
  uint32_t height() const { return image.height; }
  // The pixel at (x, y); transparent black outside the image.
  Rgba8 pixel(int32_t x, int32_t y) const;
  std::expected<void, GpuError> save_png(const std::string& path) const { return write_png(path, image); }
};

class OffscreenRenderer {
 public:
  // `defer_rare` as for Renderer::create.
  static std::expected<std::unique_ptr<OffscreenRenderer>, GpuError> create(fonts::TextSystem* text,
                                                                            const AssetSource* assets,
                                                                            bool defer_rare = false);
  ~OffscreenRenderer();
  OffscreenRenderer(const OffscreenRenderer&) = delete;
  OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

  // Draws `scene` for a window of `size` logical pixels at `scale` (the frame is `size` ×
  // `scale` device pixels, rounded).
  void draw(const Scene& scene, Size<float> size, float scale) {
    prepare(scene, size, scale);
    submit();
  }
  // draw() in its two steps (see Renderer).
  void prepare(const Scene& scene, Size<float> size, float scale);
  void submit();
  // Waits for the drawing to finish.
  void finish();
  // The pixels of the last frame drawn.
  Screenshot read_pixels();
  // draw() and read_pixels().
  Screenshot render(const Scene& scene, Size<float> size, float scale = 1) {
    draw(scene, size, scale);
    return read_pixels();
  }

  Renderer& renderer() { return *renderer_; }
  const EglContext& context() const { return *context_; }

 private:
  OffscreenRenderer() = default;
  void ensure_target(Size<uint32_t> size);

  std::unique_ptr<EglContext> context_;
  std::unique_ptr<Renderer> renderer_;
  uint32_t framebuffer_ = 0;
  uint32_t color_buffer_ = 0;
  Size<uint32_t> target_size_;
};

}  // namespace frame::gpu
