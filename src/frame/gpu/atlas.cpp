/*
 * Packs small images into square GL textures and uploads their pixels. An insert asks the pages in
 * order for a place, adds a page when none has room and the limit allows, then writes the pixels
 * at that place. The allocator only does arithmetic, while the atlas makes the GL calls and so
 * needs its context current, also when it is destroyed.
 */
#include "frame/gpu/atlas.h"

#include <GLES3/gl3.h>

namespace frame::gpu {

std::optional<AtlasTile> ShelfAllocator::allocate(uint32_t width, uint32_t height) {
  // The extra texel is the gap to the right and below, so on a page of 1024 the widest tile is
  // 1023.
  uint32_t w = width + 1, h = height + 1;
  if (w > size_ || h > size_) return std::nullopt;
  // The lowest shelf that is tall enough without wasting more than half of it.
  Shelf* best = nullptr;
  for (Shelf& s : shelves_) {
    // With h at 11, shelves from 11 to 18 high qualify, and the least high of them wins.
    if (s.height >= h && s.height <= h + h / 2 + 2 && s.x + w <= size_ && (!best || s.height < best->height)) best = &s;
  }
  if (!best) {
    uint32_t top = shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().height;
    if (top + h > size_) {
      // No new shelf fits: take any shelf that is tall enough.
      for (Shelf& s : shelves_)
        if (s.height >= h && s.x + w <= size_) best = &s;
      if (!best) return std::nullopt;
    } else {
      shelves_.push_back({top, h, 0});
      // Adding a shelf may move the vector's storage, so the pointer is taken only afterwards.
      best = &shelves_.back();
    }
  }
  // The allocator knows no pages; insert fills in the page number.
  AtlasTile tile{0, static_cast<uint16_t>(best->x), static_cast<uint16_t>(best->y), static_cast<uint16_t>(width),
                 static_cast<uint16_t>(height)};
  best->x += w;
  return tile;
}

Atlas::Atlas(Format format, uint32_t page_size, uint32_t max_pages)
    : format_(format), page_size_(page_size), max_pages_(max_pages) {}

Atlas::~Atlas() {
  for (Page& p : pages_) glDeleteTextures(1, &p.texture);
}

void Atlas::add_page() {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  bool rgba = format_ == Format::Rgba;
  glTexImage2D(GL_TEXTURE_2D, 0, rgba ? GL_RGBA8 : GL_R8, static_cast<GLsizei>(page_size_),
               static_cast<GLsizei>(page_size_), 0, rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  pages_.push_back({tex, ShelfAllocator(page_size_)});
  // A fresh page starts clear, so the gaps between tiles sample as nothing.
  std::vector<uint8_t> zero(static_cast<size_t>(page_size_) * (rgba ? 4 : 1) * 64, 0);
  // Zeros go up in strips of 64 rows, so the page size must be a multiple of 64 for the last strip
  // to fit.
  for (uint32_t y = 0; y < page_size_; y += 64) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(y), static_cast<GLsizei>(page_size_), 64,
                    rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, zero.data());
  }
}

void Atlas::ensure_page() {
  if (pages_.empty() && max_pages_ > 0) add_page();
}

std::optional<AtlasTile> Atlas::insert(uint32_t width, uint32_t height, std::span<const uint8_t> pixels) {
  for (size_t i = 0;; ++i) {
    if (i == pages_.size()) {
      if (pages_.size() >= max_pages_) return std::nullopt;
      add_page();
    }
    std::optional<AtlasTile> tile = pages_[i].shelves.allocate(width, height);
    if (!tile) continue;
    tile->page = static_cast<uint16_t>(i);
    glBindTexture(GL_TEXTURE_2D, pages_[i].texture);
    // GL expects rows aligned to 4 bytes by default, so a coverage tile 5 wide would be read as 8
    // bytes a row and come out skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, tile->x, tile->y, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                    format_ == Format::Rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    return tile;
  }
}

// Tiles handed out earlier are void after this, since their places will be given to others.
void Atlas::clear() {
  for (Page& p : pages_) p.shelves.clear();
  // Old tiles' pixels stay until overwritten; only the gaps must be clear, and new tiles are
  // written whole, so a cleared page is zeroed again.
  std::vector<uint8_t> zero(static_cast<size_t>(page_size_) * (format_ == Format::Rgba ? 4 : 1) * 64, 0);
  for (Page& p : pages_) {
    glBindTexture(GL_TEXTURE_2D, p.texture);
    for (uint32_t y = 0; y < page_size_; y += 64) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(y), static_cast<GLsizei>(page_size_), 64,
                      format_ == Format::Rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, zero.data());
    }
  }
}

}  // namespace frame::gpu
