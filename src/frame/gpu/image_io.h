#pragma once

// Rasterising SVG documents into coverage masks (librsvg) and writing and reading PNG files
// (libpng).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "frame/gpu/error.h"

namespace frame::gpu {

// The SVG drawn to fill `width` × `height` pixels (its proportions kept, centred), as the alpha of
// what it paints: one byte per pixel.
std::expected<std::vector<uint8_t>, GpuError> rasterize_svg(std::span<const uint8_t> svg, uint32_t width,
                                                            uint32_t height);

// One pixel, straight alpha.
struct Rgba8 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// Straight (not premultiplied) RGBA pixels, rows from the top.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

std::expected<void, GpuError> write_png(const std::string& path, const RgbaImage& image);
std::expected<RgbaImage, GpuError> read_png(const std::string& path);

}  // namespace frame::gpu
