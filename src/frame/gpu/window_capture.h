#pragma once

// Screenshots of headless test windows: every frame a window presents is drawn by the GPU
// renderer offscreen, and the last one can be looked at or saved as a PNG file.

#include <expected>
#include <memory>

#include "frame/gpu/offscreen.h"
#include "frame/headless/headless.h"

namespace frame::gpu {

class WindowCapture {
 public:
  // Draws `window`'s frames from now on, with the glyphs of `text` (the text system the
  // window shapes with) and the icons of `assets` (may be null).
  static std::expected<std::unique_ptr<WindowCapture>, GpuError> attach(headless::HeadlessWindow& window,
                                                                        fonts::TextSystem& text,
                                                                        const AssetSource* assets);
  ~WindowCapture();
  WindowCapture(const WindowCapture&) = delete;
  WindowCapture& operator=(const WindowCapture&) = delete;

  // The last frame presented since attaching (empty before the first).
  const Screenshot& last_frame() const { return last_; }
  size_t frames() const { return frames_; }

 private:
  WindowCapture() = default;
  headless::HeadlessWindow* window_ = nullptr;
  std::unique_ptr<OffscreenRenderer> renderer_;
  Screenshot last_;
  size_t frames_ = 0;
};

}  // namespace frame::gpu
