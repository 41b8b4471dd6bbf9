/*
 * Turns a scene into a short list of instanced GL draws. prepare() marks primitives hidden behind
 * opaque quads, then converts the rest to floats in per-kind batches, rasterising glyphs, icons
 * and paths into atlas pages on a cache miss. A grid of cells records which batch touched which
 * area, so a primitive may join an earlier batch without changing what ends up on top. submit()
 * draws the batches into the bound framebuffer. When an atlas is full, the primitive is left out
 * and the caches are emptied at the next prepare(). Warm-up draws reach the same drawing code
 * ahead of real frames.
 */
#include "frame/gpu/renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>

#include <fmt/format.h>

#include "frame/gpu/image_io.h"
#include "frame/gpu/shaders.h"
#include "zorv_base/log.h"

namespace frame::gpu {

namespace {

constexpr uint32_t kAtlasPageSize = 1024;
constexpr uint32_t kMaxPages = 4;
constexpr uint32_t kGridCell = 16;  // device pixels per cell of the overlap grid
// Glyphs are rasterised at horizontal offsets of 0, 0.25, 0.5 and 0.75 pixels.
constexpr int kSubpixelSteps = 4;

// Floats per instance (vec4 attributes × 4) of each kind.
constexpr uint32_t kFloats[] = {48, 20, 16, 24, 24, 48, 8};

// Tiles keep a gap of one texel on a page.
bool fits_page(uint32_t width, uint32_t height) { return width < kAtlasPageSize && height < kAtlasPageSize; }

// Joins the shared pieces and the body into one source; fragment shaders get an empty string in
// place of the vertex piece. The caller owns the returned shader, while one that fails is deleted
// here.
std::expected<GLuint, GpuError> compile(GLenum type, const char* body) {
  GLuint shader = glCreateShader(type);
  const char* sources[] = {shaders::kCommon, type == GL_VERTEX_SHADER ? shaders::kVertexCommon : "", body};
  glShaderSource(shader, 3, sources, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    return std::unexpected(GpuError{std::string("a shader did not compile: ") + log});
  }
  return shader;
}

void push(std::vector<float>& v, float a, float b, float c, float d) {
  v.push_back(a);
  v.push_back(b);
  v.push_back(c);
  v.push_back(d);
}
void push(std::vector<float>& v, const Bounds& b) { push(v, b.origin.x, b.origin.y, b.size.width, b.size.height); }
void push(std::vector<float>& v, const Rgba& c) { push(v, c.r, c.g, c.b, c.a); }

// Whether every edge of the rectangle lies on a pixel boundary.
std::chrono::nanoseconds thread_cpu_time() {
  // Counts this thread's processor time, so waiting for other threads adds next to nothing.
  // warm_up() uses it to tell whether the driver compiled on this thread.
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

bool on_whole_pixels(const Bounds& b) {
  auto whole = [](float v) { return v == std::floor(v); };
  return whole(b.origin.x) && whole(b.origin.y) && whole(b.origin.x + b.size.width) &&
         whole(b.origin.y + b.size.height);
}

Bounds scaled(const Bounds& b, float s) {
  return {{b.origin.x * s, b.origin.y * s}, {b.size.width * s, b.size.height * s}};
}

}  // namespace

// Each pipeline has a vertex array of its own: arrays left enabled or set by another kind's
// draws would change the driver's view of this kind's input (llvmpipe then compiles its
// shaders once more), so that a warm-up would not ready what frames draw.
struct Renderer::Pipeline {
  GLuint program = 0;
  GLuint vertex_array = 0;
  GLint viewport = -1;
  // Stays -1 in a program without this uniform; GL ignores uniform calls at location -1.
  GLint atlas = -1;
  GLint atlas_size = -1;
  // Counts vec4 attributes, not floats.
  uint32_t attributes = 0;
  // Needs the context current. The checks for 0 cover a pipeline given up halfway, such as one
  // whose program did not link and has no vertex array yet.
  ~Pipeline() {
    if (vertex_array) glDeleteVertexArrays(1, &vertex_array);
    if (program) glDeleteProgram(program);
  }
};

// Shifts the fields to different bit positions; the subpixel step, 0 to 3, fits the two bits below
// the size. Higher fields may overlap, which just makes collisions likelier, and the
// multiplication spreads the result.
size_t Renderer::GlyphKeyHash::operator()(const GlyphKey& k) const {
  uint64_t h = (static_cast<uint64_t>(k.font) << 40) ^ (static_cast<uint64_t>(k.glyph) << 12) ^
               (static_cast<uint64_t>(k.size_quarters) << 2) ^ k.subpixel;
  return static_cast<size_t>(h * 0x9e3779b97f4a7c15ull);
}

std::expected<std::unique_ptr<Renderer>, GpuError> Renderer::create(fonts::TextSystem* text, const AssetSource* assets,
                                                                    bool defer_rare) {
  std::unique_ptr<Renderer> r(new Renderer());
  // Both pointers are kept and used by later prepare() calls, so what they point to must outlive
  // those. Either may be null: glyphs or icons are then skipped.
  r->text_ = text;
  r->assets_ = assets;
  if (auto ok = r->init(defer_rare); !ok) return std::unexpected(ok.error());
  return r;
}

namespace {

struct ShaderSource {
  const char* vertex;
  const char* fragment;
};

// By Kind.
constexpr ShaderSource kSources[] = {{shaders::kQuadVertex, shaders::kQuadFragment},
                                     {shaders::kShadowVertex, shaders::kShadowFragment},
                                     {shaders::kUnderlineVertex, shaders::kUnderlineFragment},
                                     {shaders::kMonoSpriteVertex, shaders::kMonoSpriteFragment},
                                     {shaders::kSpriteVertex, shaders::kColorSpriteFragment},
                                     {shaders::kQuadVertex, shaders::kPlainQuadFragment},
                                     {shaders::kRectVertex, shaders::kRectFragment}};

}  // namespace

std::expected<void, GpuError> Renderer::build_pipeline(Kind kind) {
  const size_t i = static_cast<size_t>(kind);
  // Makes repeated calls cheap, so has_pipeline() and warm_alone() can ask without tracking what
  // was built.
  if (pipelines_[i]) return {};
  auto vs = compile(GL_VERTEX_SHADER, kSources[i].vertex);
  if (!vs) return std::unexpected(vs.error());
  auto fs = compile(GL_FRAGMENT_SHADER, kSources[i].fragment);
  if (!fs) {
    glDeleteShader(*vs);
    return std::unexpected(fs.error());
  }
  auto p = std::make_unique<Pipeline>();
  p->program = glCreateProgram();
  glAttachShader(p->program, *vs);
  glAttachShader(p->program, *fs);
  glLinkProgram(p->program);
  // The shaders are attached, so GL merely marks them for deletion and frees them along with the
  // program.
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(p->program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p->program, sizeof log, nullptr, log);
    // Returning drops p, whose destructor deletes the program; pipelines_ is filled in only on
    // success.
    return std::unexpected(GpuError{std::string("a shader program did not link: ") + log});
  }
  p->viewport = glGetUniformLocation(p->program, "u_viewport");
  p->atlas = glGetUniformLocation(p->program, "u_atlas");
  p->atlas_size = glGetUniformLocation(p->program, "u_atlas_size");
  // 48 floats make 12 attributes, and 8 make 2.
  p->attributes = kFloats[i] / 4;
  glGenVertexArrays(1, &p->vertex_array);
  glBindVertexArray(p->vertex_array);
  for (uint32_t a = 0; a < p->attributes; ++a) {
    glEnableVertexAttribArray(a);
    // Attributes advance once per instance, so the four corners of a strip read the same values.
    // Their pointers are set at each draw, once the buffer has its data.
    glVertexAttribDivisor(a, 1);
  }
  glBindVertexArray(0);
  pipelines_[i] = std::move(p);
  return {};
}

bool Renderer::has_pipeline(Kind kind) {
  const size_t i = static_cast<size_t>(kind);
  if (pipelines_[i]) return true;
  // A kind that failed once has its bit set and is not tried again, which would compile and log
  // anew for each use.
  if (broken_kinds_ & (1u << i)) return false;
  if (auto built = build_pipeline(kind); !built) {
    // Only a driver that rejects the program gets here; what needs it is left out.
    broken_kinds_ |= 1u << i;
    ZORV_ERROR("frame::gpu", "a pipeline could not be made", zorv_base::log::field("error", built.error().message()));
    return false;
  }
  return true;
}

std::expected<void, GpuError> Renderer::init(bool defer_rare) {
  pipelines_.resize(std::size(kSources));
  for (size_t i = 0; i < std::size(kSources); ++i) {
    const auto kind = static_cast<Kind>(i);
    // Skipped kinds are built by has_pipeline() when first needed. A failure here fails the whole
    // set-up, while a later one costs just the primitives of that kind.
    if (defer_rare && is_rare(kind)) continue;
    if (auto built = build_pipeline(kind); !built) return std::unexpected(built.error());
  }
  glGenBuffers(1, &instance_buffer_);
  mono_ = std::make_unique<Atlas>(Atlas::Format::Coverage, kAtlasPageSize, kMaxPages);
  color_ = std::make_unique<Atlas>(Atlas::Format::Rgba, kAtlasPageSize, kMaxPages);
  // GL holds an error until it is asked for, so one check covers the calls above.
  if (GLenum e = glGetError(); e != GL_NO_ERROR) {
    return std::unexpected(GpuError{fmt::format("the renderer could not be set up: GL error 0x{:04x}", e)});
  }
  return {};
}

// Deletes GL objects, so the context they belong to must be current.
Renderer::~Renderer() {
  pipelines_.clear();
  if (instance_buffer_) glDeleteBuffers(1, &instance_buffer_);
}

// The cached entries name places in the atlases, so both have to go together: a surviving entry
// would show whatever is put in its place next. Batches hold such places too, which is why
// prepare() calls this before it builds new ones.
void Renderer::reset_caches() {
  glyphs_.clear();
  icons_.clear();
  paths_.clear();
  images_.clear();
  mono_->clear();
  color_->clear();
  atlas_full_ = false;
}

// ---- Batching

Renderer::Batch& Renderer::batch_for(Kind kind, uint16_t page, const Bounds& bounds) {
  // The pixels the primitive can touch.
  float left = std::floor(bounds.left()), top = std::floor(bounds.top());
  Bounds b{{left, top}, {std::ceil(bounds.right()) - left, std::ceil(bounds.bottom()) - top}};
  // Positions outside the target are clamped to the border cells, so the index stays within the
  // grid. The limit is at least 1, which keeps limit - 1 from wrapping.
  auto cell = [](float v, uint32_t limit) {
    return std::min(limit - 1, static_cast<uint32_t>(std::max(0.0f, v) / static_cast<float>(kGridCell)));
  };
  // The bounds end on a whole pixel, so half a pixel is taken off to find the last one covered: a
  // right edge at 32 gives 31.5 / 16, cell 1 rather than cell 2.
  uint32_t x0 = cell(b.left(), grid_columns_), x1 = cell(b.right() - 0.5f, grid_columns_);
  uint32_t y0 = cell(b.top(), grid_rows_), y1 = cell(b.bottom() - 0.5f, grid_rows_);
  // The last batch that drew anything this primitive covers.
  int32_t after = -1;
  for (uint32_t y = y0; y <= y1; ++y) {
    for (uint32_t x = x0; x <= x1; ++x) {
      const Cell& c = grid_[y * grid_columns_ + x];
      // Batches summed up in `earlier` have no rectangle left, so they count as overlapping
      // wherever they touched the cell.
      after = std::max(after, c.earlier);
      for (const Slot& s : c.slots) {
        // Slots run from the newest batch to the oldest, so the remaining ones cannot raise
        // `after` any further.
        if (s.batch <= after) break;
        if (s.left < b.right() && b.left() < s.right && s.top < b.bottom() && b.top() < s.bottom) {
          after = s.batch;
          break;
        }
      }
    }
  }
  // The earliest batch of this kind not drawn before any of them.
  size_t index = batch_count_;
  // The search includes `after` itself, as instances within a batch are drawn in the order they
  // were added. Take quads in batch 0 and glyphs over them in batch 1: a quad clear of the glyphs
  // joins batch 0, while one that covers a glyph has after = 1 and opens batch 2.
  for (size_t i = static_cast<size_t>(std::max(after, 0)); i < batch_count_; ++i) {
    if (batches_[i].kind == kind && batches_[i].page == page) {
      index = i;
      break;
    }
  }
  if (index == batch_count_) {
    // Batches left from earlier frames are used again, along with the storage of their data; the
    // vector grows just when none is left.
    if (batches_.size() == batch_count_) batches_.push_back(Batch{kind, page, {}, 0});
    Batch& fresh = batches_[batch_count_++];
    fresh.kind = kind;
    fresh.page = page;
    fresh.data.clear();
    fresh.count = 0;
  }
  auto mark = static_cast<int32_t>(index);
  for (uint32_t y = y0; y <= y1; ++y) {
    for (uint32_t x = x0; x <= x1; ++x) {
      Cell& c = grid_[y * grid_columns_ + x];
      auto cx = static_cast<float>(x * kGridCell), cy = static_cast<float>(y * kGridCell);
      // The part of the primitive inside this cell, so that overlap is judged cell by cell.
      Slot mine{mark, std::max(b.left(), cx), std::max(b.top(), cy), std::min(b.right(), cx + kGridCell),
                std::min(b.bottom(), cy + kGridCell)};
      // Finds where this batch belongs among the slots, which must stay sorted from newest to
      // oldest for the search above to stop early.
      int at = 0;
      while (at < kCellSlots && c.slots[at].batch > mark) ++at;
      if (at < kCellSlots && c.slots[at].batch == mark) {
        Slot& s = c.slots[at];
        // The slot grows to the union of its batch's rectangles. It may then include area that
        // nothing touched, which can cost a merge but not the drawing order.
        s.left = std::min(s.left, mine.left);
        s.top = std::min(s.top, mine.top);
        s.right = std::max(s.right, mine.right);
        s.bottom = std::max(s.bottom, mine.bottom);
      } else if (at < kCellSlots) {
        // Insert in order; the oldest slot falls into `earlier`.
        c.earlier = std::max(c.earlier, c.slots[kCellSlots - 1].batch);
        for (int k = kCellSlots - 1; k > at; --k) c.slots[k] = c.slots[k - 1];
        c.slots[at] = mine;
      } else {
        // The slots are taken by newer batches, so this one is remembered without its rectangle.
        c.earlier = std::max(c.earlier, mark);
      }
    }
  }
  // The instance is counted before its data exists: the caller must push exactly the kind's number
  // of floats. It must do so before the next batch_for(), which may move the batches.
  Batch& batch = batches_[index];
  ++batch.count;
  return batch;
}

void Renderer::add_quad(const Quad& q, float s) {
  bool has_border = q.border_widths.top > 0 || q.border_widths.right > 0 || q.border_widths.bottom > 0 ||
                    q.border_widths.left > 0;
  // Without fill or border there is nothing to draw.
  if (q.background.is_none() && !has_border) return;
  Bounds bounds = scaled(q.bounds, s);
  Bounds clip = scaled(q.clip, s);
  Bounds visible = bounds.intersect(clip);
  if (visible.is_empty()) return;
  const Fill& f = q.background;
  const Corners<float>& r = q.corner_radii;
  const bool square = r.top_left <= 0 && r.top_right <= 0 && r.bottom_right <= 0 && r.bottom_left <= 0;
  if (flat_rects_ && !has_border && f.kind == Fill::Kind::Solid && square && on_whole_pixels(visible)) {
    // Its coverage is 1 on every pixel inside and 0 outside: nothing to work out per pixel.
    add_rect(visible, f.color.to_rgba());
    return;
  }
  // A false return means that no rectangle was added, so the quad can still take the general path
  // below.
  if (flat_rects_ && has_border && square && f.kind != Fill::Kind::LinearGradient &&
      add_bordered_rects(q, bounds, clip, s)) {
    return;
  }
  // Both kinds take the same 48 floats in the order pushed here; they differ in the fragment
  // shader.
  const Kind kind = has_border || f.kind == Fill::Kind::LinearGradient ? Kind::Quad : Kind::PlainQuad;
  std::vector<float>& d = batch_for(kind, 0, visible).data;
  push(d, bounds);
  push(d, clip);
  if (f.kind == Fill::Kind::LinearGradient) {
    push(d, f.from.color.to_rgba());
    push(d, f.to.color.to_rgba());
    // The leading 1 marks a gradient, and the angle goes from degrees to radians: 90 becomes about
    // 1.571. Other fills send one colour twice with a 0 mark.
    push(d, 1, f.angle * std::numbers::pi_v<float> / 180.0f, f.from.position, f.to.position);
  } else {
    Rgba c = f.kind == Fill::Kind::Solid ? f.color.to_rgba() : Rgba{};
    push(d, c);
    push(d, c);
    push(d, 0, 0, 0, 1);
  }
  const Edges<float>& w = q.border_widths;
  push(d, w.top * s, w.right * s, w.bottom * s, w.left * s);
  push(d, q.border_colors.top.to_rgba());
  push(d, q.border_colors.right.to_rgba());
  push(d, q.border_colors.bottom.to_rgba());
  push(d, q.border_colors.left.to_rgba());
  // Radii larger than half the box make no sense and would bend the outline.
  float limit = std::min(bounds.size.width, bounds.size.height) / 2;
  // On a box of 30×24 device pixels the limit is 12, so a radius of 20 becomes 12.
  push(d, std::min(r.top_left * s, limit), std::min(r.top_right * s, limit), std::min(r.bottom_right * s, limit),
       std::min(r.bottom_left * s, limit));
  push(d, q.border_style == BorderStyle::Dashed ? 1 : 0, 0, 0, 0);
}

// No clip is sent with the instance, so callers pass a rectangle that is already clipped and lies
// on whole pixels.
void Renderer::add_rect(const Bounds& device, const Rgba& color) {
  std::vector<float>& d = batch_for(Kind::Rect, 0, device).data;
  push(d, device);
  push(d, color);
  ++stats_.flat_rects;
}

// Returns false before adding anything when the box does not qualify, as the caller then draws the
// same quad another way.
bool Renderer::add_bordered_rects(const Quad& q, const Bounds& bounds, const Bounds& clip, float s) {
  // A box of whole pixels whose borders are whole pixels wide and of one colour (or on one
  // side only) is its fill and up to four strips, none overlapping: each pixel is either
  // border or fill, as the quad path finds it.
  if (q.border_style != BorderStyle::Solid || !on_whole_pixels(bounds)) return false;
  const Edges<float> w{q.border_widths.top * s, q.border_widths.right * s, q.border_widths.bottom * s,
                       q.border_widths.left * s};
  const float widths[] = {w.top, w.right, w.bottom, w.left};
  const Hsla* colours[] = {&q.border_colors.top, &q.border_colors.right, &q.border_colors.bottom,
                           &q.border_colors.left};
  const Hsla* colour = nullptr;
  int sides = 0;
  bool one_colour = true;
  for (int k = 0; k < 4; ++k) {
    // A border that is fractional after scaling would cover some pixels partly, which a flat
    // rectangle cannot show: 1 at scale 1.5 is refused, 2 becomes 3 and passes.
    if (widths[k] < 0 || widths[k] != std::floor(widths[k])) return false;
    // Sides without width do not matter, so their colour is not compared.
    if (widths[k] == 0) continue;
    ++sides;
    if (colour && !(*colours[k] == *colour)) one_colour = false;
    colour = colours[k];
  }
  if (!colour || (!one_colour && sides > 1)) return false;
  const float inner_w = bounds.size.width - w.left - w.right, inner_h = bounds.size.height - w.top - w.bottom;
  // Borders that meet or overlap leave no fill between them, and the strips would no longer be
  // disjoint.
  if (inner_w <= 0 || inner_h <= 0) return false;
  // The top and bottom strips take the corners. For a 100×40 box with borders of 2, the fill is
  // 96×36, the top and bottom strips 100×2, and the side strips 2×36.
  const Bounds pieces[] = {
      {{bounds.left() + w.left, bounds.top() + w.top}, {inner_w, inner_h}},             // the fill
      {bounds.origin, {bounds.size.width, w.top}},                                       // top
      {{bounds.left(), bounds.bottom() - w.bottom}, {bounds.size.width, w.bottom}},      // bottom
      {{bounds.left(), bounds.top() + w.top}, {w.left, inner_h}},                        // left
      {{bounds.right() - w.right, bounds.top() + w.top}, {w.right, inner_h}},            // right
  };
  // The clip may cut a piece at a fraction of a pixel. The pieces are tested before the first is
  // added, because giving up halfway would leave some of them drawn twice.
  for (const Bounds& piece : pieces) {
    const Bounds v = piece.intersect(clip);
    if (!v.is_empty() && !on_whole_pixels(v)) return false;
  }
  const Rgba fill = q.background.kind == Fill::Kind::Solid ? q.background.color.to_rgba() : Rgba{};
  const Rgba border = colour->to_rgba();
  for (size_t k = 0; k < std::size(pieces); ++k) {
    const Bounds v = pieces[k].intersect(clip);
    const Rgba& c = k == 0 ? fill : border;
    if (v.is_empty() || c.a <= 0) continue;
    add_rect(v, c);
  }
  return true;
}

void Renderer::add_shadow(const Shadow& sh, float s) {
  if (sh.color.is_transparent()) return;
  Bounds bounds = scaled(sh.bounds, s);
  Bounds clip = scaled(sh.clip, s);
  // The standard deviation is half the blur radius in device pixels, and an outer shadow is taken
  // to reach three of them beyond its box: blur 8 at scale 2 gives sigma 8 and a reach of 24. An
  // inset shadow stays inside its box.
  float sigma = sh.blur * s / 2;
  Bounds visible = (sh.inset ? bounds : bounds.dilate(3 * sigma)).intersect(clip);
  if (visible.is_empty()) return;
  std::vector<float>& d = batch_for(Kind::Shadow, 0, visible).data;
  push(d, bounds);
  push(d, clip);
  const Corners<float>& r = sh.corner_radii;
  push(d, r.top_left * s, r.top_right * s, r.bottom_right * s, r.bottom_left * s);
  push(d, sh.color.to_rgba());
  push(d, sigma, sh.inset ? 1 : 0, sh.spread * s, 0);
}

void Renderer::add_underline(const Underline& u, float s) {
  if (u.color.is_transparent() || u.width <= 0) return;
  // A line is at least one device pixel thick, so thin ones do not fade at small scales.
  Bounds bounds{{u.origin.x * s, u.origin.y * s}, {u.width * s, std::max(1.0f, u.thickness * s)}};
  Bounds clip = scaled(u.clip, s);
  // Room for the waves above and below the line: a thickness of 2 gives a reach of 5, so 12 pixels
  // in height. It widens the area used for the overlap test, while the shader gets the plain
  // bounds.
  float reach = u.wavy ? 2 * bounds.size.height + 1 : 0;
  Bounds visible = Bounds{{bounds.left(), bounds.top() - reach}, {bounds.size.width, bounds.size.height + 2 * reach}}
                       .intersect(clip);
  if (visible.is_empty()) return;
  std::vector<float>& d = batch_for(Kind::Underline, 0, visible).data;
  push(d, bounds);
  push(d, clip);
  push(d, u.color.to_rgba());
  push(d, u.wavy ? 1 : 0, 0, 0, 0);
}

void Renderer::add_sprite(Kind kind, const AtlasTile& tile, const Bounds& device, const Bounds& clip, const Rgba& color,
                          float rotation, const Corners<float>& radii, float opacity) {
  Bounds visible = device;
  if (rotation != 0) {
    // A turned sprite stays within the circle around its bounds.
    float reach = std::hypot(device.size.width, device.size.height) / 2;
    // A 30×40 sprite has a diagonal of 50, so the area becomes a 50×50 square around its centre.
    Point<float> c = device.center();
    visible = {{c.x - reach, c.y - reach}, {2 * reach, 2 * reach}};
  }
  visible = visible.intersect(clip);
  if (visible.is_empty()) return;
  // The page is part of what identifies a batch, as a draw call binds a single atlas texture.
  std::vector<float>& d = batch_for(kind, tile.page, visible).data;
  push(d, device);
  push(d, clip);
  push(d, tile.x, tile.y, tile.width, tile.height);
  // One vec4 holds either the colour for a mask or the opacity for a coloured image, so both
  // sprite kinds take 24 floats.
  if (kind == Kind::MonoSprite) {
    push(d, color);
  } else {
    push(d, opacity, 0, 0, 0);
  }
  push(d, radii.top_left, radii.top_right, radii.bottom_right, radii.bottom_left);
  push(d, rotation, 0, 0, 0);
}

void Renderer::add_glyph(const GlyphSprite& g, float s) {
  if (!text_ || g.color.is_transparent()) return;
  float x = g.origin.x * s;
  // The baseline goes to a whole pixel; horizontally the quarter-pixel step is kept.
  float y = std::round(g.origin.y * s);
  float ix = std::floor(x);
  bool color_font = text_->is_color_font(g.font);
  // x = 10.6 gives ix = 10 and step 2, drawn at offset 0.5. The cap is needed for tiny negative
  // positions, where x - ix can round to 1 and would give step 4. Colour fonts have one image for
  // all positions.
  auto sub = static_cast<uint8_t>(color_font ? 0 : std::min(kSubpixelSteps - 1, static_cast<int>((x - ix) * kSubpixelSteps)));
  // Sizes are told apart by quarter pixels, and the glyph is rasterised at the rounded size: 13.3
  // × 1.5 = 19.95 becomes 80 quarters, or 20 pixels.
  GlyphKey key{g.font, g.glyph, static_cast<uint32_t>(std::lround(g.font_size * s * 4)), sub};
  auto it = glyphs_.find(key);
  if (it == glyphs_.end()) {
    GlyphEntry entry;
    std::optional<fonts::GlyphImage> image = text_->rasterize(
        g.font, g.glyph, static_cast<float>(key.size_quarters) / 4, static_cast<float>(sub) / kSubpixelSteps);
    ++stats_.glyphs_rasterized;
    if (image) {
      entry.left = image->left;
      entry.top = image->top;
      entry.color = image->color;
      // A glyph larger than a page is never drawn; anything else waits for room.
      if (fits_page(image->width, image->height)) {
        entry.tile = (image->color ? color_ : mono_)->insert(image->width, image->height, image->pixels);
        if (!entry.tile) {
          // Returns without a cache entry, so the glyph is tried again after prepare() has emptied
          // the atlases.
          atlas_full_ = true;
          return;
        }
      }
    }
    // Glyphs with no image or too large for a page are stored as well, without a tile, so that
    // they are not rasterised again in later frames.
    it = glyphs_.emplace(key, entry).first;
  }
  const GlyphEntry& e = it->second;
  if (!e.tile) return;
  // The image's left is measured from the pen to the right, and its top from the baseline upwards,
  // hence the subtraction.
  Bounds device{{ix + static_cast<float>(e.left), y - static_cast<float>(e.top)},
                {static_cast<float>(e.tile->width), static_cast<float>(e.tile->height)}};
  Rgba color = g.color.to_rgba();
  // A mask takes the text colour, while a colour glyph keeps its own and takes just the alpha, as
  // opacity.
  add_sprite(e.color ? Kind::ColorSprite : Kind::MonoSprite, *e.tile, device, scaled(g.clip, s), color, 0, {},
             e.color ? color.a : 1);
}

void Renderer::add_icon(const IconSprite& icon, float s) {
  if (!assets_ || icon.color.is_transparent()) return;
  Bounds device = scaled(icon.bounds, s);
  auto w = static_cast<uint32_t>(std::lround(device.size.width));
  auto h = static_cast<uint32_t>(std::lround(device.size.height));
  if (w == 0 || h == 0) return;
  // An upright icon starts on a whole pixel, so that its mask's pixels match the screen's one to
  // one. A turned one has no such match and keeps its exact place.
  if (icon.rotation == 0) device.origin = {std::round(device.origin.x), std::round(device.origin.y)};
  device.size = {static_cast<float>(w), static_cast<float>(h)};
  icon_key_.assign(icon.path.view());
  // The device size is part of the key, such as "@24x24" after the path, because each size has a
  // mask of its own.
  icon_key_ += fmt::format("@{}x{}", w, h);
  auto it = icons_.find(icon_key_);
  if (it == icons_.end()) {
    IconEntry entry;
    if (std::optional<AssetBytes> bytes = assets_->load(icon.path.view())) {
      auto mask = rasterize_svg(bytes->bytes, w, h);
      ++stats_.icons_rasterized;
      if (mask && fits_page(w, h)) {
        entry.tile = mono_->insert(w, h, *mask);
        if (!entry.tile) {
          // Nothing is cached here, so the icon gets another try once the atlases are emptied.
          atlas_full_ = true;
          return;
        }
      } else if (!mask) {
        ZORV_WARN("frame::gpu", "an icon could not be drawn", zorv_base::log::field("path", std::string(icon.path.view())),
                  zorv_base::log::field("error", mask.error().message()));
      }
    }
    // An icon that could not be loaded or drawn is stored without a tile: it is neither loaded nor
    // logged again until the caches are cleared.
    it = icons_.emplace(icon_key_, entry).first;
  }
  if (!it->second.tile) return;
  add_sprite(Kind::MonoSprite, *it->second.tile, device, scaled(icon.clip, s), icon.color.to_rgba(), icon.rotation, {},
             1);
}

void Renderer::add_image(const ImageSprite& i, float s) {
  if (!i.image || i.image->width == 0 || i.image->height == 0 || i.opacity <= 0) return;
  const RenderImage& img = *i.image;
  // Images too large for an atlas page, or with fewer bytes than their size calls for, are left
  // out; the second test keeps the upload within the buffer.
  if (!fits_page(img.width, img.height) || img.rgba.size() < static_cast<size_t>(img.width) * img.height * 4)
    return;
  auto it = images_.find(&img);
  // The cache is keyed by address, and an address can come back for a different image. The entry's
  // weak pointer tells them apart: once the first image is gone it locks to null, which differs
  // from the image at hand.
  if (it != images_.end() && it->second.image.lock() != i.image) {
    images_.erase(it);  // the address was reused by another image
    it = images_.end();
  }
  if (it == images_.end()) {
    std::vector<uint8_t> premultiplied(img.rgba.size());
    for (size_t k = 0; k + 3 < img.rgba.size(); k += 4) {
      uint32_t a = img.rgba[k + 3];
      // Blending expects colours already multiplied by alpha. The 127 rounds to nearest: 200 at
      // alpha 128 gives (25600 + 127) / 255 = 100.
      for (size_t c = 0; c < 3; ++c) premultiplied[k + c] = static_cast<uint8_t>((img.rgba[k + c] * a + 127) / 255);
      premultiplied[k + 3] = static_cast<uint8_t>(a);
    }
    std::optional<AtlasTile> tile = color_->insert(img.width, img.height, premultiplied);
    ++stats_.images_uploaded;
    if (!tile) {
      atlas_full_ = true;
      return;
    }
    it = images_.emplace(&img, ImageEntry{i.image, *tile}).first;
  }
  Corners<float> r{i.corner_radii.top_left * s, i.corner_radii.top_right * s, i.corner_radii.bottom_right * s,
                   i.corner_radii.bottom_left * s};
  add_sprite(Kind::ColorSprite, it->second.tile, scaled(i.bounds, s), scaled(i.clip, s), {}, 0, r, i.opacity);
}

void Renderer::add_path(const Scene& scene, const PathPrimitive& p, float s) {
  if (p.color.is_transparent()) return;
  DevicePath dp = to_device(scene.path_commands(p), p.stroke_width, s);
  if (dp.width == 0 || dp.height == 0 || !fits_page(dp.width, dp.height)) return;
  Bounds device{{static_cast<float>(dp.x), static_cast<float>(dp.y)},
                {static_cast<float>(dp.width), static_cast<float>(dp.height)}};
  Bounds clip = scaled(p.clip, s);
  // Tested before the lookup, so a path outside its clip is neither rasterised nor given atlas
  // space.
  if (device.intersect(clip).is_empty()) return;
  const AtlasTile* tile = nullptr;
  // Different shapes may share a hash, so same_shape() decides among the entries found.
  auto [first, last] = paths_.equal_range(dp.shape_hash);
  for (auto it = first; it != last; ++it) {
    if (it->second.shape.same_shape(dp)) {
      tile = &it->second.tile;
      break;
    }
  }
  if (!tile) {
    std::vector<uint8_t> mask = rasterize(dp);
    ++stats_.paths_rasterized;
    std::optional<AtlasTile> placed = mono_->insert(dp.width, dp.height, mask);
    if (!placed) {
      atlas_full_ = true;
      return;
    }
    // Copied first because dp is moved from in the same call, and the order in which arguments are
    // evaluated is not fixed.
    uint64_t hash = dp.shape_hash;
    tile = &paths_.emplace(hash, PathEntry{std::move(dp), *placed})->second.tile;
  }
  add_sprite(Kind::MonoSprite, *tile, device, clip, p.color.to_rgba(), 0, {}, 1);
}

// ---- Hidden primitives

namespace {

// The device pixels a primitive can change, a little generously (edges, blur, the glyph's
// extent around its pen), or nothing when it draws nothing.
std::optional<Bounds> reach_of(const Scene& scene, const PrimitiveRef& ref, float s) {
  // These areas may be too large but not too small: a generous one loses a chance to skip the
  // primitive, while a tight one could hide something that still shows.
  auto cut = [&](Bounds b, const Bounds& clip) -> std::optional<Bounds> {
    Bounds v = b.intersect(scaled(clip, s));
    if (v.is_empty()) return std::nullopt;
    return v;
  };
  switch (ref.kind) {
    case PrimitiveKind::Quad: {
      const Quad& q = scene.quads()[ref.index];
      return cut(scaled(q.bounds, s).dilate(1), q.clip);
    }
    case PrimitiveKind::Shadow: {
      const Shadow& sh = scene.shadows()[ref.index];
      // 1.5 × blur equals the three standard deviations that add_shadow() allows, plus a pixel.
      return cut(scaled(sh.bounds, s).dilate(sh.inset ? 1 : 1.5f * sh.blur * s + 1), sh.clip);
    }
    case PrimitiveKind::Underline: {
      const Underline& u = scene.underlines()[ref.index];
      // Covers wavy lines as well: a thickness of 1 gives a reach of 4 on both sides of the
      // origin, and add_underline() needs 3 above and 4 below.
      const float reach = 2 * std::max(1.0f, u.thickness * s) + 2;
      return cut({{u.origin.x * s - 1, u.origin.y * s - reach}, {u.width * s + 2, 2 * reach}}, u.clip);
    }
    case PrimitiveKind::Glyph: {
      const GlyphSprite& g = scene.glyphs()[ref.index];
      const float em = std::max(1.0f, g.font_size * s);
      // For a 16-pixel font this is 16 to the left of the pen, 48 to the right, 32 above the
      // baseline and 16 below it. It is an estimate from the font size, so the glyph need not be
      // rasterised first.
      return cut({{g.origin.x * s - em, g.origin.y * s - 2 * em}, {4 * em, 3 * em}}, g.clip);
    }
    case PrimitiveKind::Icon: {
      const IconSprite& i = scene.icons()[ref.index];
      Bounds b = scaled(i.bounds, s);
      // Half the diagonal is added on each side, which is more than the circle a turned icon stays
      // in.
      const float turn = i.rotation != 0 ? std::hypot(b.size.width, b.size.height) / 2 : 0;
      return cut(b.dilate(turn + 1), i.clip);
    }
    case PrimitiveKind::Image: {
      const ImageSprite& i = scene.images()[ref.index];
      return cut(scaled(i.bounds, s).dilate(1), i.clip);
    }
    case PrimitiveKind::Path: {
      const PathPrimitive& p = scene.paths()[ref.index];
      // Grows by the whole stroke width although a stroke reaches out by half of it.
      return cut(scaled(p.bounds, s).dilate(p.stroke_width * s + 2), p.clip);
    }
  }
  return std::nullopt;
}

bool covers(const Bounds& outer, const Bounds& inner) {
  return inner.left() >= outer.left() && inner.top() >= outer.top() && inner.right() <= outer.right() &&
         inner.bottom() <= outer.bottom();
}

}  // namespace

void Renderer::find_hidden(const Scene& scene, float s) {
  const std::span<const PrimitiveRef> order = scene.order();
  empty_keeping(hidden_, trim_due_);
  // Set to one zero per primitive even when skipping is off, since prepare() reads hidden_ for
  // each of them.
  hidden_.assign(order.size(), 0);
  if (!skip_hidden_) return;
  // The largest opaque rectangles on whole pixels found so far, walking from the last drawn.
  constexpr size_t kCovers = 8;
  Bounds opaque[kCovers];
  size_t count = 0;
  // Goes from the topmost primitive down, so the rectangles collected so far are drawn over the
  // one being looked at.
  for (size_t i = order.size(); i-- > 0;) {
    const PrimitiveRef& ref = order[i];
    const std::optional<Bounds> reach = reach_of(scene, ref, s);
    // Draws nothing, so it can neither be hidden nor hide others.
    if (!reach) continue;
    bool inside = false;
    // One rectangle has to contain the whole reach; two that cover it just between them do not
    // count.
    for (size_t k = 0; k < count && !inside; ++k) inside = covers(opaque[k], *reach);
    if (inside) {
      hidden_[i] = 1;
      ++stats_.hidden;
      continue;
    }
    if (ref.kind != PrimitiveKind::Quad) continue;
    const Quad& q = scene.quads()[ref.index];
    const Corners<float>& r = q.corner_radii;
    const bool bordered =
        q.border_widths.top > 0 || q.border_widths.right > 0 || q.border_widths.bottom > 0 || q.border_widths.left > 0;
    // Borders, rounded corners, gradients or an alpha below 1 may let what lies behind show
    // through, so such quads hide nothing.
    if (bordered || q.background.kind != Fill::Kind::Solid || q.background.color.a < 1 || r.top_left > 0 ||
        r.top_right > 0 || r.bottom_right > 0 || r.bottom_left > 0)
      continue;
    // Its fill covers whole pixels from the first inside its edges to the last.
    Bounds box = scaled(q.bounds, s).intersect(scaled(q.clip, s));
    // Rounds inwards, as pixels at a fractional edge are covered partly and show what is behind:
    // 10.3 to 50.7 becomes 11 to 50.
    const float left = std::ceil(box.left()), top = std::ceil(box.top());
    const float right = std::floor(box.right()), bottom = std::floor(box.bottom());
    // Small rectangles are not worth one of the few places.
    if (right - left < 16 || bottom - top < 16) continue;
    const Bounds solid{{left, top}, {right - left, bottom - top}};
    const float area = solid.size.width * solid.size.height;
    if (count < kCovers) {
      opaque[count++] = solid;
      continue;
    }
    // With the places taken, a new rectangle replaces the smallest one, provided it is larger.
    size_t smallest = 0;
    for (size_t k = 1; k < count; ++k)
      if (opaque[k].size.width * opaque[k].size.height < opaque[smallest].size.width * opaque[smallest].size.height)
        smallest = k;
    if (opaque[smallest].size.width * opaque[smallest].size.height < area) opaque[smallest] = solid;
  }
}

// ---- Drawing

size_t Renderer::storage_bytes() const {
  size_t bytes = frame::storage_bytes(hidden_) + frame::storage_bytes(batches_);
  // Batches beyond batch_count_ are counted too, as their storage is kept for later frames.
  for (const Batch& b : batches_) bytes += frame::storage_bytes(b.data);
  return bytes;
}

void Renderer::prepare(const Scene& scene, Size<uint32_t> device_size, float scale) {
  // Done before any batch refers to a tile. What found no room in the last frame was missing from
  // it and is placed anew in this one.
  if (atlas_full_) reset_caches();
  // After a frame far larger than the others, its storage goes (kept_storage.h).
  trim_due_ = trim_clock_.tick();
  // batch_count_ still holds the last frame's count until it is reset below, so the batches past
  // it are those that frame left unused.
  if (trim_due_ && batches_.size() > batch_count_) {
    batches_.resize(batch_count_);
    batches_.shrink_to_fit();
  }
  for (size_t i = 0; i < batches_.size(); ++i) {
    if (i >= batch_count_) batches_[i].data.clear();
    empty_keeping(batches_[i].data, trim_due_);
  }
  // Reset before find_hidden(), which already counts into the statistics.
  stats_ = {};
  device_size_ = device_size;
  // Rounded up so that a partly filled last column has cells: 1000 pixels give 1015 / 16 = 63
  // columns.
  grid_columns_ = std::max(1u, (device_size.width + kGridCell - 1) / kGridCell);
  grid_rows_ = std::max(1u, (device_size.height + kGridCell - 1) / kGridCell);
  grid_.assign(static_cast<size_t>(grid_columns_) * grid_rows_, Cell{});
  batch_count_ = 0;
  find_hidden(scene, scale);
  const std::span<const PrimitiveRef> order = scene.order();
  // Follows the scene's painting order, on which batch_for() relies: whatever is already in the
  // grid lies beneath what is added now.
  for (size_t i = 0; i < order.size(); ++i) {
    const PrimitiveRef& ref = order[i];
    if (hidden_[i]) continue;
    switch (ref.kind) {
      case PrimitiveKind::Quad:
        add_quad(scene.quads()[ref.index], scale);
        break;
      case PrimitiveKind::Shadow:
        add_shadow(scene.shadows()[ref.index], scale);
        break;
      case PrimitiveKind::Underline:
        add_underline(scene.underlines()[ref.index], scale);
        break;
      case PrimitiveKind::Glyph:
        add_glyph(scene.glyphs()[ref.index], scale);
        break;
      case PrimitiveKind::Icon:
        add_icon(scene.icons()[ref.index], scale);
        break;
      case PrimitiveKind::Image:
        add_image(scene.images()[ref.index], scale);
        break;
      case PrimitiveKind::Path:
        add_path(scene, scene.paths()[ref.index], scale);
        break;
    }
  }
}

void Renderer::warm_up(WarmAside* aside) {
  // Keeps submit() from adding warm-up draws of its own to the first frame.
  warm_planned_ = true;
  // Glyphs and icons are drawn from the first page of the coverage atlas: with the page in
  // place the sprite pipeline is readied for what it will sample.
  mono_->ensure_page();
  // Rectangles have the simplest program: how long it takes tells whether the driver compiles.
  constexpr Kind kFirst[] = {Kind::Rect};
  constexpr Kind kRest[] = {Kind::PlainQuad, Kind::Quad, Kind::MonoSprite, Kind::Shadow};
  auto started = thread_cpu_time();
  // Waiting for the drawing to finish brings work the driver put off into the time measured.
  if (warm(kFirst)) glFinish();
  if (aside && thread_cpu_time() - started >= aside->when_slower_than) {
    std::vector<std::pair<Kind, std::shared_future<void>>> handed;
    for (Kind kind : kRest) {
      // Kinds already drawn need no thread, and those whose program cannot be built are left out.
      if (ready_kinds_ & (1u << static_cast<uint32_t>(kind)) || !has_pipeline(kind)) continue;
      // The thread gets the kind by value and nothing of this renderer. If no valid future comes
      // back, the kind is left to the last warm() below.
      if (auto done = aside->start([kind] { warm_alone(kind); }); done.valid()) handed.emplace_back(kind, done);
    }
    // Each pipeline then comes from the cache once its thread is done. One that is compiled
    // here all the same tells that the cache does not carry them (it is off, or cannot be
    // written): the rest is then compiled here without waiting.
    bool through_cache = true;
    for (const auto& [kind, done] : handed) {
      // A wait adds little to the processor time measured next, which therefore shows whether this
      // thread compiled as well.
      if (through_cache) done.wait();
      auto before = thread_cpu_time();
      const Kind one[] = {kind};
      if (warm(one)) glFinish();
      if (thread_cpu_time() - before >= aside->when_slower_than) through_cache = false;
    }
  }
  // Picks up whatever is left, as warm() passes over kinds already drawn. With no helper, or a
  // driver quick enough on the first kind, that is the whole list.
  if (warm(kRest)) glFinish();
}

// Runs on a thread with a GL context of its own and uses a throwaway renderer with one pipeline,
// so it shares no state with the renderer that asked. The context must stay current until the end,
// when the destructor deletes the GL objects.
void Renderer::warm_alone(Kind kind) {
  Renderer r;
  r.pipelines_.resize(std::size(kSources));
  if (!r.build_pipeline(kind)) return;
  glGenBuffers(1, &r.instance_buffer_);
  r.mono_ = std::make_unique<Atlas>(Atlas::Format::Coverage, kAtlasPageSize, kMaxPages);
  r.color_ = std::make_unique<Atlas>(Atlas::Format::Rgba, kAtlasPageSize, kMaxPages);
  // Without a page warm() would pass over the sprite kinds, as they would have no texture to
  // sample.
  if (kind == Kind::MonoSprite) r.mono_->ensure_page();
  if (kind == Kind::ColorSprite) r.color_->ensure_page();
  const Kind kinds[] = {kind};
  if (r.warm(kinds)) glFinish();
}

bool Renderer::warm_up_others() {
  warm_planned_ = true;
  // Returns whether anything was drawn and does not wait for it. Coloured sprites are passed over
  // while their atlas has no page.
  return warm({Kind::Underline, Kind::ColorSprite});
}

// Draws an empty instance of each given kind that is not ready yet, and tells whether there was
// one. It discards the current batches, so calling it between prepare() and submit() would lose
// that frame.
bool Renderer::warm(std::span<const Kind> kinds) {
  std::vector<Kind> due;
  for (Kind kind : kinds) {
    if (ready_kinds_ & (1u << static_cast<uint32_t>(kind))) continue;
    if (!has_pipeline(kind)) continue;
    // Not marked as ready either, so a later call can still warm it once a page exists.
    if (kind == Kind::MonoSprite && mono_->page_count() == 0) continue;
    if (kind == Kind::ColorSprite && color_->page_count() == 0) continue;
    due.push_back(kind);
  }
  if (due.empty()) return false;
  // Nothing of the frame before is drawn again: a 1×1 target with no batches.
  batch_count_ = 0;
  device_size_ = {1, 1};
  // This clears the whole bound framebuffer, since glClear is not limited by the viewport; a
  // picture still wanted there would be lost.
  draw_batches(due);
  return true;
}

void Renderer::submit() {
  // A kind first drawn in a later frame would delay that frame: unless a warm-up was asked
  // for, the first frame also draws one empty instance (no pixel covered) of every kind it
  // did not draw.
  std::vector<Kind> to_warm;
  if (!warm_planned_) {
    warm_planned_ = true;
    for (size_t k = 0; k < pipelines_.size(); ++k) {
      auto kind = static_cast<Kind>(k);
      bool drawn = false;
      for (size_t i = 0; i < batch_count_ && !drawn; ++i) drawn = batches_[i].kind == kind;
      // Sprites are left out while their atlas has no page, as the draw would have no texture to
      // bind.
      if (kind == Kind::MonoSprite && mono_->page_count() == 0) continue;
      if (kind == Kind::ColorSprite && color_->page_count() == 0) continue;
      if (!drawn && has_pipeline(kind)) to_warm.push_back(kind);
    }
  }
  draw_batches(to_warm);
}

void Renderer::draw_batches(std::span<const Kind> warm) {
  Size<uint32_t> device_size = device_size_;
  glViewport(0, 0, static_cast<GLsizei>(device_size.width), static_cast<GLsizei>(device_size.height));
  // Sets the state it depends on each time, so other code that uses the context between frames may
  // change it.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  // The source factor of one suits colours that are already multiplied by alpha.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

  glBindBuffer(GL_ARRAY_BUFFER, instance_buffer_);
  // Matches no kind, so the first draw selects its program; later draws of the same kind skip
  // that.
  int current = -1;
  auto draw = [&](Kind kind, uint16_t page, uint32_t count, const float* instances) {
    const Pipeline& p = *pipelines_[static_cast<size_t>(kind)];
    if (current != static_cast<int>(kind)) {
      glUseProgram(p.program);
      glBindVertexArray(p.vertex_array);
      glUniform2f(p.viewport, static_cast<float>(device_size.width), static_cast<float>(device_size.height));
      current = static_cast<int>(kind);
    }
    if (kind == Kind::MonoSprite || kind == Kind::ColorSprite) {
      const Atlas& atlas = kind == Kind::MonoSprite ? *mono_ : *color_;
      glActiveTexture(GL_TEXTURE0);
      // Bound again for each sprite batch, since two batches of one kind may use different pages.
      glBindTexture(GL_TEXTURE_2D, atlas.texture(page));
      glUniform1i(p.atlas, 0);
      glUniform2f(p.atlas_size, static_cast<float>(atlas.page_size()), static_cast<float>(atlas.page_size()));
    }
    // Each batch has the buffer to itself, in a new store (so no earlier drawing is waited
    // for), from its start: llvmpipe compiles its vertex fetch for where the instances start,
    // which is then the same in every draw, the warm-up's among them.
    GLsizei stride = static_cast<GLsizei>(p.attributes * 4 * sizeof(float));
    // Must come before the attribute pointers only in content, not in binding: the pointers take
    // the buffer bound above and offsets from its start.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * stride, instances, GL_STREAM_DRAW);
    for (uint32_t a = 0; a < p.attributes; ++a) {
      // Attributes are packed one after another, 16 bytes each, so attribute 2 starts at byte 32.
      glVertexAttribPointer(a, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(a * 4 * sizeof(float)));
    }
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(count));
    // Real draws count as well as warm-up draws, so warm() does not repeat a kind a frame has
    // already used.
    ready_kinds_ |= 1u << static_cast<uint32_t>(kind);
  };
  for (size_t i = 0; i < batch_count_; ++i) {
    const Batch& b = batches_[i];
    // Leaves out batches whose program could not be built; the others are drawn as usual.
    if (!has_pipeline(b.kind)) continue;
    draw(b.kind, b.page, b.count, b.data.data());
    ++stats_.draw_calls;
    stats_.instances += b.count;
  }
  // Zero bounds and clip: the instance's corners all fall on one point.
  const std::vector<float> nothing(*std::max_element(std::begin(kFloats), std::end(kFloats)), 0.0f);
  // The block of zeros is as long as the largest kind needs, 48 floats, so it serves any of them.
  // These draws are not counted in the statistics.
  for (Kind kind : warm) draw(kind, 0, 1, nothing.data());
  // Unbinds the last pipeline's array, so that attribute set-up done elsewhere does not change it.
  glBindVertexArray(0);
}

}  // namespace frame::gpu
