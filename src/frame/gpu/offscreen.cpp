/*
 * Draws scenes into a renderbuffer-backed framebuffer and copies the result out. prepare() makes
 * the context current, sizes the target and lets the renderer build its batches; submit() binds
 * the target and draws them; read_pixels() turns GL's bottom-up premultiplied rows into top-down
 * straight RGBA. submit() and read_pixels() rely on the context that prepare() made current.
 */
#include "frame/gpu/offscreen.h"

#include <GLES3/gl3.h>

#include <cmath>
#include <cstring>

namespace frame::gpu {

Rgba8 Screenshot::pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= image.width || static_cast<uint32_t>(y) >= image.height) return {};
  const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + static_cast<uint32_t>(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

std::expected<std::unique_ptr<OffscreenRenderer>, GpuError> OffscreenRenderer::create(fonts::TextSystem* text,
                                                                                      const AssetSource* assets,
                                                                                      bool defer_rare) {
  std::unique_ptr<OffscreenRenderer> out(new OffscreenRenderer());
  auto context = EglContext::create_headless();
  if (!context) return std::unexpected(context.error());
  // The context comes first because setting up the renderer issues GL calls.
  out->context_ = std::move(*context);
  auto renderer = Renderer::create(text, assets, defer_rare);
  if (!renderer) return std::unexpected(renderer.error());
  out->renderer_ = std::move(*renderer);
  return out;
}

OffscreenRenderer::~OffscreenRenderer() {
  // GL objects can be deleted only with their context current, so the renderer is dropped here by
  // hand, ahead of the framebuffer and the context.
  if (!context_ || !context_->make_current()) return;
  renderer_.reset();
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (color_buffer_) glDeleteRenderbuffers(1, &color_buffer_);
}

void OffscreenRenderer::ensure_target(Size<uint32_t> size) {
  // An unchanged size keeps the storage; otherwise the same two objects are given new storage.
  if (framebuffer_ && size == target_size_) return;
  if (!framebuffer_) {
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &color_buffer_);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, color_buffer_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_buffer_);
  target_size_ = size;
}

void OffscreenRenderer::prepare(const Scene& scene, Size<float> size, float scale) {
  (void)context_->make_current();
  // At least one pixel each way, so an empty window still has a valid target: 100.4 × 1.5 gives
  // 151, and 0 gives 1.
  Size<uint32_t> device{static_cast<uint32_t>(std::max(1L, std::lround(size.width * scale))),
                        static_cast<uint32_t>(std::max(1L, std::lround(size.height * scale)))};
  ensure_target(device);
  renderer_->prepare(scene, device, scale);
}

void OffscreenRenderer::submit() {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  renderer_->submit();
}

void OffscreenRenderer::finish() { glFinish(); }

Screenshot OffscreenRenderer::read_pixels() {
  Screenshot shot;
  RgbaImage& img = shot.image;
  img.width = target_size_.width;
  img.height = target_size_.height;
  img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
  if (img.rgba.empty()) return shot;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<uint8_t> rows(img.rgba.size());
  glReadPixels(0, 0, static_cast<GLsizei>(img.width), static_cast<GLsizei>(img.height), GL_RGBA, GL_UNSIGNED_BYTE,
               rows.data());
  // GL's rows run from the bottom, and its pixels are premultiplied.
  size_t stride = static_cast<size_t>(img.width) * 4;
  for (uint32_t y = 0; y < img.height; ++y) {
    // With three rows, output row 0 is read from GL's row 2.
    const uint8_t* src = &rows[(img.height - 1 - y) * stride];
    uint8_t* dst = &img.rgba[y * stride];
    for (size_t x = 0; x < stride; x += 4) {
      uint32_t a = src[x + 3];
      // Divides by alpha, rounding to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
      // Zero alpha would divide by zero, and the cap holds colours brighter than their alpha at
      // 255.
      for (size_t c = 0; c < 3; ++c) dst[x + c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (src[x + c] * 255 + a / 2) / a));
      dst[x + 3] = static_cast<uint8_t>(a);
    }
  }
  return shot;
}

}  // namespace frame::gpu
