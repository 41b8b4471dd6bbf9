#pragma once

// Paths drawn on the CPU into coverage masks (antialiased by exact area coverage): filled
// with the non-zero rule, or stroked at a width with round joins and butt ends. A path is
// first moved to device pixels relative to its mask, snapped to a sixteenth of a pixel, so
// the same shape at the same sub-pixel offset gives the same mask and can be cached.

#include <cstdint>
#include <span>
#include <vector>

#include "frame/geometry.h"
#include "frame/scene.h"

namespace frame::gpu {

struct DevicePath {
  std::vector<PathCommand> commands;  // device pixels, relative to the mask's top-left
  float stroke_width = 0;             // device pixels; 0: filled
  int32_t x = 0;                      // the mask's top-left in device pixels
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t shape_hash = 0;  // of everything but the position

  bool same_shape(const DevicePath& o) const;
};

// The path `commands` (logical pixels) at `scale`; an empty mask when it covers nothing.
DevicePath to_device(std::span<const PathCommand> commands, float stroke_width, float scale);

// Coverage bytes, width × height.
std::vector<uint8_t> rasterize(const DevicePath& path);

}  // namespace frame::gpu
