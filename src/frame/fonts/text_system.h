#pragma once

// The real text system: fonts from memory and from the system (fontconfig), FreeType faces
// shaped with HarfBuzz, per-character fallback fonts for scripts and emoji, bidirectional
// lines and break opportunities from ICU, a cache of shaped lines, and glyph rasterising for
// the renderer's atlas.

#include <hb.h>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/hash_table.h"
#include "frame/text_system.h"
#include "frame/fonts/unicode.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct _FcConfig FcConfig;

namespace frame::fonts {

struct AsciiKerning;

// A glyph as pixels: `width` × `height` coverage bytes (mono) or premultiplied RGBA (colour),
// placed `left` pixels right of the pen and `top` pixels above the baseline.
struct GlyphImage {
  int32_t left = 0;
  int32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool color = false;
  std::vector<uint8_t> pixels;
};

class TextSystem final : public PlatformTextSystem {
 public:
  struct Options {
    // Whether families that were not added are looked up among the system's fonts, and the
    // system's fonts serve characters that the chosen font lacks.
    bool system_fonts = true;
    // Shaped lines kept (twice this many at most) before the least recent half is dropped.
    size_t line_cache_capacity = 4096;
    // The same for the bytes they take: long lines turn the cache over sooner.
    size_t line_cache_bytes = size_t{2} << 20;
  };

  static std::expected<std::unique_ptr<TextSystem>, TextSystemError> create(Options options);
  static std::expected<std::unique_ptr<TextSystem>, TextSystemError> create() { return create(Options{}); }
  ~TextSystem() override;
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

  std::expected<void, TextSystemError> add_fonts(std::span<const std::span<const uint8_t>> fonts) override;
  // Font 0 is the fallback font, given for families that are neither added nor installed.
  FontId font_id(const Font& font) override;
  FontMetrics metrics(FontId font) override;
  std::optional<GlyphId> glyph_for_char(FontId font, char32_t c) override;
  float advance(FontId font, float font_size, GlyphId glyph) override;
  LineLayout layout_line(std::string_view text, float font_size, std::span<const FontRun> runs) override;
  std::shared_ptr<const LineLayout> shared_line(std::string_view text, float font_size,
                                                std::span<const FontRun> runs) override;
  std::vector<uint32_t> line_breaks(std::string_view text) override;
  void take_from_system_fonts(std::span<const char32_t> chars) override;

  // The family name of a font ("" for a fallback font without a face).
  std::string family_name(FontId font) const;
  bool is_color_font(FontId font) const;
  // Rasterises `glyph` at `pixel_size` device pixels with the pen `subpixel_x` (0 to 1) of a
  // pixel right of a whole pixel. Nothing for a glyph without pixels (a space).
  std::optional<GlyphImage> rasterize(FontId font, GlyphId glyph, float pixel_size, float subpixel_x);

  // How many lines were shaped since the start (lines served from the cache not counted).
  uint64_t lines_shaped() const { return lines_shaped_; }
  // The bytes the kept shaped lines take, about (the generation being freed not counted), the
  // dropped lines kept for their storage included.
  size_t cached_line_bytes() const { return line_bytes_ + older_line_bytes_ + spare_bytes(); }
  // The bytes of the dropped lines and glyph lists kept for their storage, which the next
  // shaped lines take over: at most a quarter of `line_cache_bytes`, and counted in the newer
  // generation's share.
  size_t spare_bytes() const { return spare_line_bytes_ + spare_glyph_bytes_; }
  // Whether printable ASCII text in the font is laid out from its glyphs' advances alone: no
  // substitution or positioning that HarfBuzz would apply can touch those glyphs. Found out
  // from the font's tables once.
  bool shapes_ascii_directly(FontId font);
  // Whether printable ASCII text in the font is laid out from its glyphs' advances and the
  // kerning of each pair of neighbours, unless it holds the characters of a ligature: the
  // font's lookups change such text in no other way.
  bool shapes_ascii_from_kerning(FontId font);

 private:
  struct Face;
  struct FontEntry {
    std::shared_ptr<Face> face;  // null only for a fallback without any font
    std::vector<hb_feature_t> features;
    bool synthetic_bold = false;
    bool synthetic_italic = false;
    int8_t ascii_direct = 0;  // shapes_ascii_directly: 0 not found out yet, 1 yes, -1 no
    int8_t ascii_kerned = 0;  // shapes_ascii_from_kerning, the same way
    std::shared_ptr<const AsciiKerning> kerning = nullptr;
  };
  struct LineEntry {
    std::string text;
    float font_size = 0;
    std::vector<FontRun> runs;
    // Shared with those who asked for the line; written again only once nobody else holds it.
    std::shared_ptr<LineLayout> layout;
    bool is(std::string_view t, float size, std::span<const FontRun> r) const;
    size_t bytes() const;
  };
  static uint64_t line_hash(std::string_view text, float font_size, std::span<const FontRun> runs);
  using LineCache = HashTable<LineEntry>;
  struct Segment {
    uint32_t start = 0;
    uint32_t end = 0;
    FontId font = 0;
    bool rtl = false;
  };

  explicit TextSystem(Options options);
  const FontEntry* entry(FontId font) const;
  std::shared_ptr<Face> load_system_face(const std::string& path, int index);
  std::optional<FontId> match_added(const Font& font);
  std::optional<FontId> match_system(const Font& font);
  FontId add_entry(std::shared_ptr<Face> face, const Font& font, bool bold, bool italic);
  void ensure_fallback_face();
  // The font that draws the cluster starting at `cp` best when `primary` lacks it.
  // With `system_only`, among the system's fonts alone; `primary` when none has it.
  FontId fallback_for(FontId primary, char32_t cp, bool emoji, bool system_only = false);
  // Shapes into `out`, whose storage from an earlier line is used again.
  void shape_line(std::string_view text, float font_size, std::span<const FontRun> runs, LineLayout& out);
  // A dropped line whose storage nobody else holds, to shape the next line into, or null.
  std::unique_ptr<LineEntry> reusable_line();
  // Empties the dropped generation, keeping what fits among the spares.
  void keep_spares_of_retired();
  // Makes room for `more` glyphs after those in `glyphs`, with a spare list of the size class
  // that holds them when there is one.
  void make_room_for_glyphs(std::vector<ShapedGlyph>& glyphs, size_t more);
  // Keeps the storage of `glyphs` among the spares while they fit in their share, and empties it.
  void give_back_glyphs(std::vector<ShapedGlyph>& glyphs);
  const AsciiKerning* ascii_kerning(FontId font);
  void shape_segment(std::string_view line, const Segment& seg, float font_size, float& pen, ShapedRun& out);

  Options options_;
  FT_Library ft_ = nullptr;
  FcConfig* fc_ = nullptr;
  hb_buffer_t* buffer_ = nullptr;
  Unicode unicode_;
  std::vector<uint32_t> scratch_;
  std::vector<uint8_t> ligature_marks_;
  std::vector<Segment> logical_segments_;
  std::vector<Segment> visual_segments_;
  std::vector<std::shared_ptr<Face>> added_;
  std::unordered_map<std::string, std::shared_ptr<Face>> system_faces_;  // by "path#index"
  std::vector<FontEntry> fonts_;  // indexed by FontId; 0 is the fallback
  std::vector<std::pair<Font, FontId>> resolved_;
  std::unordered_map<uint64_t, FontId> fallbacks_;  // (primary, char, emoji) -> font
  std::vector<char32_t> system_first_;
  LineCache lines_;
  LineCache older_lines_;
  // The generation dropped last, freed a few lines per shaped line so that no frame pays for
  // all of it at once.
  LineCache retired_lines_;
  // Dropped lines kept for their storage.
  std::vector<std::unique_ptr<LineEntry>> spare_lines_;
  // Glyph lists of dropped lines, emptied, by the size class of their storage.
  static constexpr size_t kGlyphClasses = 32;
  std::array<std::vector<std::vector<ShapedGlyph>>, kGlyphClasses> spare_glyphs_;
  size_t spare_glyph_bytes_ = 0;
  size_t line_bytes_ = 0;
  size_t older_line_bytes_ = 0;
  size_t spare_line_bytes_ = 0;
  uint64_t lines_shaped_ = 0;
};

}  // namespace frame::fonts
