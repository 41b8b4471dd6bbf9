/*
 * Converts between encoded images and plain pixel buffers. An SVG is drawn through cairo into a
 * temporary ARGB surface, of which just the alpha bytes are kept as a tightly packed mask; PNG
 * files go through libpng's simplified API as 8-bit RGBA. Failures come back as a GpuError with
 * the library's own message, after what was allocated has been released.
 */
#include "frame/gpu/image_io.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <cstring>

namespace frame::gpu {

std::expected<std::vector<uint8_t>, GpuError> rasterize_svg(std::span<const uint8_t> svg, uint32_t width,
                                                            uint32_t height) {
  // A zero-sized request succeeds with an empty mask, before any library object exists.
  if (width == 0 || height == 0) return std::vector<uint8_t>{};
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(svg.data(), svg.size(), &error);
  if (!handle) {
    std::string reason = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected(GpuError{"the SVG could not be read: " + reason});
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
  // Released before the result is looked at, so both outcomes share it; the surface lives on until
  // its pixels are copied.
  cairo_destroy(cr);
  g_object_unref(handle);
  if (!ok) {
    std::string reason = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    cairo_surface_destroy(surface);
    return std::unexpected(GpuError{"the SVG could not be drawn: " + reason});
  }
  // Cairo requires a flush before its pixel memory is read directly.
  cairo_surface_flush(surface);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t px;
      // Rows lie stride bytes apart, which may be more than width × 4. Reading a whole
      // native-endian word puts alpha in the top byte on either byte order: 0x80400000 gives 128.
      std::memcpy(&px, data + static_cast<size_t>(y) * static_cast<size_t>(stride) + x * 4, 4);
      out[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(px >> 24);  // ARGB32: alpha on top
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

std::expected<void, GpuError> write_png(const std::string& path, const RgbaImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  // The row stride of 0 means tightly packed rows, so image.rgba must hold width × height × 4
  // bytes.
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    std::string reason = png.message[0] ? png.message : "unknown error";
    png_image_free(&png);
    return std::unexpected(GpuError{"could not write the PNG file " + path + ": " + reason});
  }
  return {};
}

std::expected<RgbaImage, GpuError> read_png(const std::string& path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    return std::unexpected(GpuError{"could not read the PNG file " + path + ": " + png.message});
  }
  // Set before the buffer is sized, as PNG_IMAGE_SIZE depends on the format: a 3×2 image needs 24
  // bytes.
  png.format = PNG_FORMAT_RGBA;
  RgbaImage out{png.width, png.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string reason = png.message;
    png_image_free(&png);
    return std::unexpected(GpuError{"could not read the PNG file " + path + ": " + reason});
  }
  return out;
}

}  // namespace frame::gpu
