/*
 * Hooks an offscreen renderer into a headless window's presenter callback, which replaces the
 * stored screenshot and counts up on each call.
 */
#include "frame/gpu/window_capture.h"

namespace frame::gpu {

std::expected<std::unique_ptr<WindowCapture>, GpuError> WindowCapture::attach(headless::HeadlessWindow& window,
                                                                              fonts::TextSystem& text,
                                                                              const AssetSource* assets) {
  auto renderer = OffscreenRenderer::create(&text, assets);
  if (!renderer) return std::unexpected(renderer.error());
  std::unique_ptr<WindowCapture> capture(new WindowCapture());
  capture->window_ = &window;
  capture->renderer_ = std::move(*renderer);
  WindowCapture* self = capture.get();
  // The captured pointer stays valid when the unique_ptr is handed out, since the object itself
  // doesn't move.
  window.set_presenter([self](const Scene& scene, Size<float> size) {
    self->last_ = self->renderer_->render(scene, size, self->window_->scale_factor());
    ++self->frames_;
  });
  return capture;
}

WindowCapture::~WindowCapture() {
  // The callback points into this object, so it must go first; the window has to outlive the
  // capture.
  if (window_) window_->set_presenter(nullptr);
}

}  // namespace frame::gpu
