#pragma once

// Texture atlases: pages of one GL texture each (single-channel coverage or premultiplied
// RGBA), filled shelf by shelf. Nothing is freed one by one; a full atlas is cleared whole.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace frame::gpu {

struct AtlasTile {
  uint16_t page = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};

// Where rectangles go on one square page (a gap of one texel is kept around each).
class ShelfAllocator {
 public:
  explicit ShelfAllocator(uint32_t size) : size_(size) {}
  std::optional<AtlasTile> allocate(uint32_t width, uint32_t height);
  void clear() { shelves_.clear(); }

 private:
  struct Shelf {
    uint32_t y, height, x;
  };
  uint32_t size_;
  std::vector<Shelf> shelves_;
};

class Atlas {
 public:
  enum class Format : uint8_t { Coverage, Rgba };
  Atlas(Format format, uint32_t page_size, uint32_t max_pages);
  ~Atlas();
  Atlas(const Atlas&) = delete;
  Atlas& operator=(const Atlas&) = delete;

  // Places and uploads `width` × `height` pixels (tightly packed); nothing when every page
  // is full.
  std::optional<AtlasTile> insert(uint32_t width, uint32_t height, std::span<const uint8_t> pixels);
  // Makes the first page, when there is none yet.
  void ensure_page();
  // Forgets every tile (the textures are kept).
  void clear();
  uint32_t texture(uint16_t page) const { return pages_[page].texture; }
  size_t page_count() const { return pages_.size(); }
  uint32_t page_size() const { return page_size_; }

 private:
  struct Page {
    uint32_t texture;
    ShelfAllocator shelves;
  };
  Format format_;
  uint32_t page_size_;
  uint32_t max_pages_;
  std::vector<Page> pages_;
  void add_page();
};

}  // namespace frame::gpu
