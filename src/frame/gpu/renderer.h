#pragma once

// The OpenGL ES 3.0 renderer: draws a scene in paint order with instanced batches. Primitives
// join the earliest batch of their kind that keeps every overlap in paint order, so a frame
// takes a handful of draw calls. Glyphs, icons and paths are coverage sprites of one atlas,
// colour glyphs and images colour sprites of another; clip rectangles are tested per
// fragment, so they never split a batch. Output is premultiplied alpha.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/geometry.h"
#include "frame/gpu/atlas.h"
#include "frame/gpu/error.h"
#include "frame/gpu/path_raster.h"
#include "frame/kept_storage.h"
#include "frame/platform.h"
#include "frame/scene.h"
#include "frame/fonts/text_system.h"

namespace frame::gpu {

struct FrameStats {
  uint32_t draw_calls = 0;
  uint32_t instances = 0;
  uint32_t glyphs_rasterized = 0;
  uint32_t icons_rasterized = 0;
  uint32_t paths_rasterized = 0;
  uint32_t images_uploaded = 0;
  uint32_t flat_rects = 0;  // quads drawn as rectangles of whole pixels, without per-pixel work
  uint32_t hidden = 0;      // primitives left out: a later opaque rectangle covers all they touch
};

// Runs pieces of a warm-up beside the renderer's thread: start() hands `body` to a thread of
// its own with a GL context of its own current, whose framebuffer is of the renderer's format;
// what it gives is ready once the body is done, and is empty when no thread could be had.
class WarmAside {
 public:
  // The warm-up goes aside when its first pipeline took at least this much of the thread's
  // processor time to ready: several times what loading one from the driver's shader cache
  // takes, and a fraction of what compiling one does. (Processor time, unlike the time on the
  // clock, does not grow on a busy machine.)
  std::chrono::milliseconds when_slower_than{25};

  virtual ~WarmAside() = default;
  virtual std::shared_future<void> start(std::function<void()> body) = 0;
};

class Renderer {
 public:
  // Needs a current GLES 3 context. `text` rasterises glyphs and `assets` serves icons;
  // either may be null (then glyphs or icons draw nothing).
  // With `defer_rare`, the programs of underlines and colour sprites are made by
  // warm_up_others() or by the first frame that draws one, not here.
  static std::expected<std::unique_ptr<Renderer>, GpuError> create(fonts::TextSystem* text, const AssetSource* assets,
                                                                   bool defer_rare = false);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void set_assets(const AssetSource* assets) { assets_ = assets; }
  // Whether filled rectangles on whole pixels take the path without per-pixel work (on by
  // default; off, they draw as other quads do, to the same pixels).
  void set_flat_rects(bool on) { flat_rects_ = on; }
  // Whether primitives that a later opaque rectangle covers whole are left out (on by default;
  // off, they are drawn and then drawn over).
  void set_skip_hidden(bool on) { skip_hidden_ = on; }

  // Clears the bound framebuffer (`device_size` pixels) to transparent and draws `scene`,
  // whose logical pixels are `scale` device pixels.
  void draw(const Scene& scene, Size<uint32_t> device_size, float scale) {
    prepare(scene, device_size, scale);
    submit();
  }
  // draw() in its two steps: batching the scene (and rasterising what is not cached yet),
  // then handing the batches to GL.
  void prepare(const Scene& scene, Size<uint32_t> device_size, float scale);
  void submit();
  // A software driver readies a pipeline for the context at its first draw, which takes some
  // milliseconds. warm_up() readies the pipelines of boxes, shadows and glyphs, which nearly
  // every frame draws, by drawing nothing with each (the bound framebuffer is cleared), and
  // waits for the driver; warm_up_others() readies the rest (underlines, colour sprites) and
  // says whether anything was left to do. Without either, the first frame readies every pipeline
  // it does not draw itself.
  // A driver whose shader cache is empty compiles each pipeline from scratch, for a tenth of a
  // second and more each; warm_up() then has the pipelines after the first compiled on `aside`
  // threads at once, whose contexts leave them in that cache for this one.
  void warm_up(WarmAside* aside = nullptr);
  bool warm_up_others();

  const FrameStats& last_frame() const { return stats_; }
  // The bytes the storage of the frame's batches takes (kept for the next frame).
  size_t storage_bytes() const;

 private:
  enum class Kind : uint8_t { Quad, Shadow, Underline, MonoSprite, ColorSprite, PlainQuad, Rect };
  struct Batch {
    Kind kind;
    uint16_t page;
    std::vector<float> data;
    uint32_t count = 0;
  };
  struct GlyphKey {
    FontId font;
    GlyphId glyph;
    uint32_t size_quarters;  // device font size in quarter pixels
    uint8_t subpixel;
    bool operator==(const GlyphKey&) const = default;
  };
  struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const;
  };
  struct GlyphEntry {
    std::optional<AtlasTile> tile;  // none: nothing to draw
    int32_t left = 0;
    int32_t top = 0;
    bool color = false;
  };
  struct IconEntry {
    std::optional<AtlasTile> tile;
  };
  struct PathEntry {
    DevicePath shape;
    AtlasTile tile;
  };
  struct ImageEntry {
    std::weak_ptr<const RenderImage> image;
    AtlasTile tile;
  };
  struct Pipeline;

  Renderer() = default;
  std::expected<void, GpuError> init(bool defer_rare);
  static bool is_rare(Kind kind) { return kind == Kind::Underline || kind == Kind::ColorSprite; }
  std::expected<void, GpuError> build_pipeline(Kind kind);
  // Whether the kind's program is there, making it if it is not yet.
  bool has_pipeline(Kind kind);
  void reset_caches();
  Batch& batch_for(Kind kind, uint16_t page, const Bounds& device_bounds);
  void add_quad(const Quad& q, float scale);
  void add_rect(const Bounds& device, const Rgba& color);
  // Draws a bordered quad as flat rectangles when that gives the same pixels; false otherwise.
  bool add_bordered_rects(const Quad& q, const Bounds& device_bounds, const Bounds& device_clip, float scale);
  void add_shadow(const Shadow& s, float scale);
  void add_underline(const Underline& u, float scale);
  void add_glyph(const GlyphSprite& g, float scale);
  void add_icon(const IconSprite& i, float scale);
  void add_image(const ImageSprite& i, float scale);
  void add_path(const Scene& scene, const PathPrimitive& p, float scale);
  void add_sprite(Kind kind, const AtlasTile& tile, const Bounds& device, const Bounds& clip, const Rgba& color,
                  float rotation, const Corners<float>& radii, float opacity);

  fonts::TextSystem* text_ = nullptr;
  const AssetSource* assets_ = nullptr;
  std::unique_ptr<Atlas> mono_;
  std::unique_ptr<Atlas> color_;
  bool atlas_full_ = false;
  // Per Kind, as a bit: the pipeline has drawn once in this context.
  uint32_t ready_kinds_ = 0;
  // Per Kind, as a bit: its program could not be made.
  uint32_t broken_kinds_ = 0;
  // Set by the first frame or an explicit warm-up: the first frame then readies nothing more.
  bool warm_planned_ = false;
  // Draws one instance that covers no pixel with each of these kinds not ready yet (sprites
  // only where their atlas has a page); false when there was none.
  bool warm(std::span<const Kind> kinds);
  bool warm(std::initializer_list<Kind> kinds) { return warm(std::span<const Kind>(kinds.begin(), kinds.size())); }
  // Makes and readies the one pipeline of `kind` in the current context, as warm() does.
  static void warm_alone(Kind kind);
  // Clears the bound framebuffer and draws the prepared batches, then one empty instance of
  // each of `warm`.
  void draw_batches(std::span<const Kind> warm);
  bool flat_rects_ = true;
  bool skip_hidden_ = true;
  // Per primitive of the scene being prepared, in paint order: hidden by a later one.
  std::vector<uint8_t> hidden_;
  void find_hidden(const Scene& scene, float scale);
  std::unordered_map<GlyphKey, GlyphEntry, GlyphKeyHash> glyphs_;
  std::unordered_map<std::string, IconEntry> icons_;  // by path and device size
  std::unordered_multimap<uint64_t, PathEntry> paths_;
  std::unordered_map<const RenderImage*, ImageEntry> images_;
  std::vector<std::unique_ptr<Pipeline>> pipelines_;  // by Kind; null until made
  uint32_t instance_buffer_ = 0;

  // Per cell of a coarse grid: the last few batches that drew there, latest first, each with
  // the box it covered in the cell, and the latest of the batches before them.
  static constexpr int kCellSlots = 4;
  struct Slot {
    int32_t batch = -1;
    float left = 0, top = 0, right = 0, bottom = 0;
  };
  struct Cell {
    Slot slots[kCellSlots];
    int32_t earlier = -1;
  };

  // The batches of the frame being built.
  std::vector<Batch> batches_;
  size_t batch_count_ = 0;
  std::vector<Cell> grid_;
  uint32_t grid_columns_ = 0;
  uint32_t grid_rows_ = 0;
  Size<uint32_t> device_size_;
  TrimClock trim_clock_;
  bool trim_due_ = false;
  std::string icon_key_;
  FrameStats stats_;
};

}  // namespace frame::gpu
