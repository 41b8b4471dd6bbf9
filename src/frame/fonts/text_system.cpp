#include "frame/fonts/text_system.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>

#include "frame/shared_string.h"
#include "zorv_base/utf8.h"

namespace frame::fonts {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ft_error_text(FT_Error e) {
  const char* s = FT_Error_String(e);
  return s ? std::string(s) : "FreeType error " + std::to_string(e);
}

// The family names in a face's name table: the typographic family and the legacy one.
std::vector<std::string> family_names(FT_Face face) {
  std::vector<std::string> out;
  auto add = [&](std::string name) {
    if (name.empty()) return;
    std::string l = lower(name);
    for (const std::string& o : out)
      if (o == l) return;
    out.push_back(std::move(l));
  };
  FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UShort wanted : {FT_UShort(TT_NAME_ID_TYPOGRAPHIC_FAMILY), FT_UShort(TT_NAME_ID_FONT_FAMILY)}) {
    for (FT_UInt i = 0; i < count; ++i) {
      FT_SfntName name;
      if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != wanted) continue;
      std::string text;
      if (name.platform_id == TT_PLATFORM_MICROSOFT) {
        // UTF-16BE; family names are within the BMP in practice.
        for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
          zorv_base::append_utf8(text, (static_cast<char32_t>(name.string[k]) << 8) | name.string[k + 1]);
        }
      } else if (name.platform_id == TT_PLATFORM_MACINTOSH) {
        text.assign(reinterpret_cast<const char*>(name.string), name.string_len);
      }
      add(std::move(text));
    }
  }
  if (face->family_name) add(face->family_name);
  return out;
}

uint64_t fallback_key(char32_t c, bool emoji, bool bold, bool italic, bool system_only) {
  return (static_cast<uint64_t>(c) << 4) | (system_only ? 8 : 0) | (emoji ? 4 : 0) | (bold ? 2 : 0) | (italic ? 1 : 0);
}

void mix(uint64_t& h, uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }

// Area-averaging resize of premultiplied RGBA pixels (colour bitmap glyphs come in fixed sizes).
std::vector<uint8_t> resize_rgba(const std::vector<uint8_t>& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * 4);
  float fx = static_cast<float>(sw) / static_cast<float>(dw);
  float fy = static_cast<float>(sh) / static_cast<float>(dh);
  for (uint32_t y = 0; y < dh; ++y) {
    float y0 = static_cast<float>(y) * fy, y1 = y0 + fy;
    for (uint32_t x = 0; x < dw; ++x) {
      float x0 = static_cast<float>(x) * fx, x1 = x0 + fx;
      float acc[4] = {0, 0, 0, 0};
      float total = 0;
      for (auto sy = static_cast<uint32_t>(y0); sy < sh && static_cast<float>(sy) < y1; ++sy) {
        float wy = std::min(y1, static_cast<float>(sy + 1)) - std::max(y0, static_cast<float>(sy));
        for (auto sx = static_cast<uint32_t>(x0); sx < sw && static_cast<float>(sx) < x1; ++sx) {
          float w = wy * (std::min(x1, static_cast<float>(sx + 1)) - std::max(x0, static_cast<float>(sx)));
          const uint8_t* p = &src[(static_cast<size_t>(sy) * sw + sx) * 4];
          for (int k = 0; k < 4; ++k) acc[k] += w * p[k];
          total += w;
        }
      }
      uint8_t* d = &out[(static_cast<size_t>(y) * dw + x) * 4];
      for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(std::lround(total > 0 ? acc[k] / total : 0));
    }
  }
  return out;
}

bool printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Big-endian numbers of a font table; 0 past its end.
struct TableReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t u16(size_t at) const { return at + 2 <= size ? (uint32_t{data[at]} << 8) | data[at + 1] : 0; }
  uint32_t u32(size_t at) const { return (u16(at) << 16) | u16(at + 2); }
};

// Whether the Coverage table at `at` lists a glyph of `glyphs` (a format it does not know:
// yes, to be safe).
bool covers_any(const TableReader& t, size_t at, const hb_set_t* glyphs) {
  const uint32_t format = t.u16(at), count = t.u16(at + 2);
  if (format != 1 && format != 2) return true;
  for (uint32_t i = 0; i < count; ++i) {
    if (format == 1) {
      if (hb_set_has(glyphs, t.u16(at + 4 + 2 * i))) return true;
      continue;
    }
    const uint32_t first = t.u16(at + 4 + 6 * i), last = t.u16(at + 6 + 6 * i);
    hb_codepoint_t next = first == 0 ? HB_SET_VALUE_INVALID : first - 1;
    if (first <= last && hb_set_next(glyphs, &next) && next <= last) return true;
  }
  return false;
}

// Whether each of the `count` coverages whose offsets (from `base`) are listed at `at` lists a
// glyph of `glyphs`.
bool all_cover(const TableReader& t, size_t base, size_t at, uint32_t count, const hb_set_t* glyphs) {
  for (uint32_t i = 0; i < count; ++i)
    if (!covers_any(t, base + t.u16(at + 2 * i), glyphs)) return false;
  return true;
}

// Whether a subtable of a GSUB (or GPOS) lookup of `type` could change a run made of
// `glyphs` alone: its first coverage lists one of them and, for a chained rule given by
// coverages, each position of its context does too.
bool may_apply(const TableReader& t, bool gsub, uint32_t type, size_t at, const hb_set_t* glyphs, int depth = 0) {
  if (type == (gsub ? 7u : 9u)) {
    return depth > 0 || may_apply(t, gsub, t.u16(at + 2), at + t.u32(at + 4), glyphs, depth + 1);
  }
  const uint32_t format = t.u16(at);
  if (type == (gsub ? 5u : 7u) && format == 3) return all_cover(t, at, at + 6, t.u16(at + 2), glyphs);
  if (type == (gsub ? 6u : 8u) && format == 3) {
    size_t list = at + 2;
    for (int part = 0; part < 3; ++part) {  // backtrack, input, lookahead
      const uint32_t count = t.u16(list);
      if (!all_cover(t, at, list + 2, count, glyphs)) return false;
      list += 2 + 2 * size_t{count};
    }
    return true;
  }
  if (gsub && type == 8) {  // reverse chained: coverage, backtrack, lookahead
    if (!covers_any(t, at + t.u16(at + 2), glyphs)) return false;
    const uint32_t back = t.u16(at + 4);
    const size_t ahead = at + 6 + 2 * size_t{back};
    return all_cover(t, at, at + 6, back, glyphs) && all_cover(t, at, ahead + 2, t.u16(ahead), glyphs);
  }
  // Every other kind begins with the coverage of the glyph it applies at; for the mark
  // attachments of positioning, that is the mark's.
  return covers_any(t, at + t.u16(at + 2), glyphs);
}

bool has_table(hb_face_t* face, hb_tag_t tag) {
  hb_blob_t* blob = hb_face_reference_table(face, tag);
  const bool present = hb_blob_get_length(blob) > 0;
  hb_blob_destroy(blob);
  return present;
}

using ShapePlan = std::unique_ptr<hb_shape_plan_t, void (*)(hb_shape_plan_t*)>;

// The features HarfBuzz plans with for `features`, the automatic fractions left out: they
// apply only around U+2044.
std::vector<hb_feature_t> planned_features(const std::vector<hb_feature_t>& features) {
  std::vector<hb_feature_t> planned = features;
  for (const char* name : {"frac", "numr", "dnom"}) {
    const hb_tag_t tag = hb_tag_from_string(name, 4);
    if (std::none_of(features.begin(), features.end(), [&](const hb_feature_t& f) { return f.tag == tag; }))
      planned.push_back({tag, 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  }
  return planned;
}

// The plan HarfBuzz shapes text like `sample` with, left to right.
ShapePlan shape_plan_for(hb_face_t* face, const char* sample, const std::vector<hb_feature_t>& planned) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, sample, 1, 0, 1);
  hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);
  hb_segment_properties_t props;
  hb_buffer_get_segment_properties(buffer, &props);
  hb_buffer_destroy(buffer);
  return ShapePlan(hb_shape_plan_create_cached(face, &props, planned.data(), static_cast<unsigned>(planned.size()), nullptr),
                   hb_shape_plan_destroy);
}

// Calls f(t, lookup) with a reader of `table` and the offset of each lookup that the plan takes
// from it; answers false as soon as f does.
template <class F>
bool for_each_plan_lookup(hb_face_t* face, hb_shape_plan_t* plan, hb_tag_t table, F&& f) {
  std::unique_ptr<hb_set_t, void (*)(hb_set_t*)> lookups(hb_set_create(), hb_set_destroy);
  hb_ot_shape_plan_collect_lookups(plan, table, lookups.get());
  if (hb_set_is_empty(lookups.get())) return true;
  std::unique_ptr<hb_blob_t, void (*)(hb_blob_t*)> blob(hb_face_reference_table(face, table), hb_blob_destroy);
  unsigned size = 0;
  const char* bytes = hb_blob_get_data(blob.get(), &size);
  const TableReader t{reinterpret_cast<const uint8_t*>(bytes), size};
  const size_t list = t.u16(8);
  for (hb_codepoint_t index = HB_SET_VALUE_INVALID; hb_set_next(lookups.get(), &index);)
    if (!f(t, list + t.u16(list + 2 + 2 * size_t{index}))) return false;
  return true;
}

// Whether HarfBuzz, shaping printable ASCII left to right with `features`, would give each
// character its nominal glyph at its advance: no kerning or AAT table, no such glyph a mark,
// and no lookup of the shaping plan (for Latin text and for text of digits and signs alone,
// in the default language) able to change a run of those glyphs. The automatic fractions are
// left out: they apply only around U+2044.
bool ascii_unchanged_by_shaping(hb_face_t* face, hb_font_t* font, const std::vector<hb_feature_t>& features) {
  for (const char* tag : {"kern", "kerx", "morx", "mort", "trak"})
    if (has_table(face, hb_tag_from_string(tag, 4))) return false;
  std::unique_ptr<hb_set_t, void (*)(hb_set_t*)> glyphs(hb_set_create(), hb_set_destroy);
  for (hb_codepoint_t c = 0x20; c < 0x7F; ++c) {
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(font, c, &glyph)) continue;
    if (hb_ot_layout_get_glyph_class(face, glyph) == HB_OT_LAYOUT_GLYPH_CLASS_MARK) return false;
    hb_set_add(glyphs.get(), glyph);
  }
  const std::vector<hb_feature_t> planned = planned_features(features);
  for (const char* sample : {"a", "1"}) {
    const ShapePlan plan = shape_plan_for(face, sample, planned);
    for (const hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
      const bool untouched = for_each_plan_lookup(face, plan.get(), table, [&](const TableReader& t, size_t lookup) {
        const uint32_t type = t.u16(lookup), subtables = t.u16(lookup + 4);
        for (uint32_t s = 0; s < subtables; ++s)
          if (may_apply(t, table == HB_OT_TAG_GSUB, type, lookup + t.u16(lookup + 6 + 2 * size_t{s}), glyphs.get()))
            return false;
        return true;
      });
      if (!untouched) return false;
    }
  }
  return true;
}

// The index of `glyph` in the Coverage table at `at`, or -1.
int coverage_index(const TableReader& t, size_t at, uint32_t glyph) {
  const uint32_t format = t.u16(at), count = t.u16(at + 2);
  for (uint32_t i = 0; i < count; ++i) {
    if (format == 1) {
      if (t.u16(at + 4 + 2 * i) == glyph) return static_cast<int>(i);
    } else if (format == 2) {
      const uint32_t first = t.u16(at + 4 + 6 * i), last = t.u16(at + 6 + 6 * i);
      if (glyph >= first && glyph <= last) return static_cast<int>(t.u16(at + 8 + 6 * i) + glyph - first);
    }
  }
  return -1;
}

// The class of `glyph` in the ClassDef table at `at` (0 when it lists none).
uint32_t glyph_class(const TableReader& t, size_t at, uint32_t glyph) {
  const uint32_t format = t.u16(at);
  if (format == 1) {
    const uint32_t start = t.u16(at + 2), count = t.u16(at + 4);
    return glyph >= start && glyph - start < count ? t.u16(at + 6 + 2 * (glyph - start)) : 0;
  }
  if (format == 2) {
    const uint32_t ranges = t.u16(at + 2);
    for (uint32_t i = 0; i < ranges; ++i) {
      if (glyph >= t.u16(at + 4 + 6 * i) && glyph <= t.u16(at + 6 + 6 * i)) return t.u16(at + 8 + 6 * i);
    }
  }
  return 0;
}

// A lookup's subtable with an extension resolved: its type and where it begins.
std::pair<uint32_t, size_t> resolve_subtable(const TableReader& t, bool gsub, uint32_t type, size_t at) {
  if (type == (gsub ? 7u : 9u)) return {t.u16(at + 2), at + t.u32(at + 4)};
  return {type, at};
}

}  // namespace

// How HarfBuzz lays out printable ASCII in a font whose only changes to it are ligatures and
// pair kerning of advances: for one plan, the kerning of each pair in font units and the
// character sequences that a ligature replaces. A line without such a sequence is each
// character's glyph at its advance plus the kerning with the next one.
struct AsciiKerning {
  static constexpr int kChars = 0x7F - 0x20;
  struct Plan {
    std::vector<int32_t> kerning = std::vector<int32_t>(kChars * kChars, 0);
    std::vector<std::string> ligatures;
    int32_t kern(char a, char b) const { return kerning[(a - 0x20) * kChars + (b - 0x20)]; }
    bool has_ligature(std::string_view text) const {
      for (const std::string& l : ligatures)
        if (text.find(l) != std::string_view::npos) return true;
      return false;
    }
  };
  // Text with a letter is shaped as Latin; text of digits and signs alone in the common script.
  Plan latin, common;
  const Plan& plan_for(std::string_view text) const {
    for (char c : text)
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return latin;
    return common;
  }
};

namespace {

using AsciiKerningPlan = AsciiKerning::Plan;

// Fills `out` for the plan of text like `sample`, or answers false when the plan may change
// printable ASCII in another way than ligatures and kerning of advances between pairs.
bool read_ascii_plan(hb_face_t* face, hb_font_t* font, const std::vector<hb_feature_t>& planned, const char* sample,
                     AsciiKerningPlan& out) {
  std::unique_ptr<hb_set_t, void (*)(hb_set_t*)> glyphs(hb_set_create(), hb_set_destroy);
  std::array<int32_t, 0x80> glyph_of{};
  glyph_of.fill(-1);
  std::map<uint32_t, char> char_of;
  for (hb_codepoint_t c = 0x20; c < 0x7F; ++c) {
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(font, c, &glyph)) continue;
    if (hb_ot_layout_get_glyph_class(face, glyph) == HB_OT_LAYOUT_GLYPH_CLASS_MARK) return false;
    hb_set_add(glyphs.get(), glyph);
    glyph_of[c] = static_cast<int32_t>(glyph);
    if (!char_of.emplace(glyph, static_cast<char>(c)).second) return false;  // two characters of one glyph
  }
  const ShapePlan plan = shape_plan_for(face, sample, planned);
  for (const hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
    const bool gsub = table == HB_OT_TAG_GSUB;
    const bool read = for_each_plan_lookup(face, plan.get(), table, [&](const TableReader& t, size_t lookup) {
      const uint32_t lookup_type = t.u16(lookup), lookup_flags = t.u16(lookup + 2), subtables = t.u16(lookup + 4);
      // The pairs one lookup has adjusted: its first subtable that applies to a pair wins.
      std::vector<bool> done(gsub ? 0 : AsciiKerningPlan{}.kerning.size(), false);
      for (uint32_t s = 0; s < subtables; ++s) {
        const auto [type, at] = resolve_subtable(t, gsub, lookup_type, lookup + t.u16(lookup + 6 + 2 * size_t{s}));
        if (!may_apply(t, gsub, type, at, glyphs.get())) continue;
        const uint32_t format = t.u16(at);
        if (gsub) {
          if (type != 4 || format != 1) return false;
          // Ligatures: the sequences of ASCII glyphs they replace.
          const size_t coverage = at + t.u16(at + 2);
          for (const auto& [first, c] : char_of) {
            const int ci = coverage_index(t, coverage, first);
            if (ci < 0) continue;
            const size_t set = at + t.u16(at + 6 + 2 * static_cast<size_t>(ci));
            for (uint32_t l = 0, n = t.u16(set); l < n; ++l) {
              const size_t lig = set + t.u16(set + 2 + 2 * l);
              std::string seq(1, c);
              for (uint32_t k = 1, parts = t.u16(lig + 2); k < parts; ++k) {
                auto it = char_of.find(t.u16(lig + 4 + 2 * (k - 1)));
                if (it == char_of.end()) {
                  seq.clear();  // a part that is no ASCII glyph: never in ASCII text
                  break;
                }
                seq += it->second;
              }
              if (!seq.empty()) out.ligatures.push_back(std::move(seq));
            }
          }
          continue;
        }
        // Positioning: pair adjustments of the first glyph's advance alone. Skipping other
        // glyphs than marks, or adjusting the second glyph (which then begins no pair), would
        // not be a sum over neighbouring pairs.
        const uint32_t value1 = t.u16(at + 4), value2 = t.u16(at + 6);
        if (type != 2 || (format != 1 && format != 2) || value1 != 0x0004 || value2 != 0 || (lookup_flags & 0x6) != 0)
          return false;
        const size_t coverage = at + t.u16(at + 2);
        // A class table is read once per character, not once per pair.
        std::array<uint32_t, 0x7F> second_class{};
        if (format == 2) {
          for (hb_codepoint_t b = 0x20; b < 0x7F; ++b)
            if (glyph_of[b] >= 0) second_class[b] = glyph_class(t, at + t.u16(at + 10), static_cast<uint32_t>(glyph_of[b]));
        }
        for (hb_codepoint_t a = 0x20; a < 0x7F; ++a) {
          if (glyph_of[a] < 0) continue;
          const int ci = coverage_index(t, coverage, static_cast<uint32_t>(glyph_of[a]));
          if (ci < 0) continue;
          const uint32_t c1 = format == 2 ? glyph_class(t, at + t.u16(at + 8), static_cast<uint32_t>(glyph_of[a])) : 0;
          for (hb_codepoint_t b = 0x20; b < 0x7F; ++b) {
            if (glyph_of[b] < 0) continue;
            const size_t pair = (a - 0x20) * AsciiKerning::kChars + (b - 0x20);
            if (done[pair]) continue;
            std::optional<int16_t> value;
            if (format == 1) {
              const size_t set = at + t.u16(at + 10 + 2 * static_cast<size_t>(ci));
              for (uint32_t r = 0, n = t.u16(set); r < n; ++r) {
                if (t.u16(set + 2 + 4 * r) == static_cast<uint32_t>(glyph_of[b])) {
                  value = static_cast<int16_t>(t.u16(set + 4 + 4 * r));
                  break;
                }
              }
            } else {
              const uint32_t c2 = second_class[b];
              const uint32_t count1 = t.u16(at + 12), count2 = t.u16(at + 14);
              if (c1 < count1 && c2 < count2) value = static_cast<int16_t>(t.u16(at + 16 + 2 * (size_t{c1} * count2 + c2)));
            }
            if (!value) continue;
            done[pair] = true;
            out.kerning[pair] += *value;
          }
        }
      }
      return true;
    });
    if (!read) return false;
  }
  return true;
}

}  // namespace

// ---- Faces

struct TextSystem::Face {
  FT_Face ft = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;
  std::vector<std::string> families;  // lower case
  int weight = 400;
  bool italic = false;
  bool color = false;
  bool bitmap_only = false;
  float upem = 1000;
  FontMetrics metrics;
  // Each ASCII character's glyph and advance (in font units), asked of HarfBuzz once.
  struct AsciiGlyph {
    int8_t known = 0;  // 0 not asked yet, 1 drawn, -1 missing
    hb_codepoint_t glyph = 0;
    hb_position_t advance = 0;
  };
  std::array<AsciiGlyph, 128> ascii_glyphs{};

  ~Face() {
    if (hb_font) hb_font_destroy(hb_font);
    if (hb_face) hb_face_destroy(hb_face);
    if (ft) FT_Done_Face(ft);
  }

  const AsciiGlyph& ascii_glyph(char c) {
    AsciiGlyph& g = ascii_glyphs[static_cast<unsigned char>(c) & 0x7F];
    if (g.known == 0) {
      g.known = hb_font && hb_font_get_nominal_glyph(hb_font, static_cast<unsigned char>(c) & 0x7F, &g.glyph) ? 1 : -1;
      if (g.known > 0) g.advance = hb_font_get_glyph_h_advance(hb_font, g.glyph);
    }
    return g;
  }
  bool has_ascii_glyph(char c) { return ascii_glyph(c).known > 0; }

  bool has_family(const std::string& lowered) const {
    return std::find(families.begin(), families.end(), lowered) != families.end();
  }

  // Fills in what is read from the FreeType face once both handles exist.
  void describe() {
    families = family_names(ft);
    italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 && os2->usWeightClass > 0) {
      weight = os2->usWeightClass;
    } else if (ft->style_flags & FT_STYLE_FLAG_BOLD) {
      weight = 700;
    }
    color = FT_HAS_COLOR(ft);
    bitmap_only = !FT_IS_SCALABLE(ft);
    upem = static_cast<float>(std::max<unsigned>(1, hb_face_get_upem(hb_face)));
    hb_font_set_scale(hb_font, static_cast<int>(upem), static_cast<int>(upem));
    hb_font_extents_t ext{};
    hb_font_get_h_extents(hb_font, &ext);
    metrics.ascent = static_cast<float>(ext.ascender) / upem;
    metrics.descent = static_cast<float>(-ext.descender) / upem;
    if (metrics.ascent <= 0) metrics = FontMetrics{};
  }
};

// ---- Creation

TextSystem::TextSystem(Options options) : options_(options) {}

std::expected<std::unique_ptr<TextSystem>, TextSystemError> TextSystem::create(Options options) {
  std::unique_ptr<TextSystem> ts(new TextSystem(options));
  if (FT_Error e = FT_Init_FreeType(&ts->ft_)) {
    return std::unexpected(TextSystemError{"could not start FreeType: " + ft_error_text(e)});
  }
  if (options.system_fonts) {
    ts->fc_ = FcInitLoadConfigAndFonts();
    if (!ts->fc_) return std::unexpected(TextSystemError{"could not load the fontconfig configuration"});
  }
  ts->buffer_ = hb_buffer_create();
  ts->fonts_.push_back(FontEntry{});  // the fallback, given a face on demand
  return ts;
}

TextSystem::~TextSystem() {
  lines_.clear();
  older_lines_.clear();
  retired_lines_.clear();
  spare_lines_.clear();
  fonts_.clear();
  added_.clear();
  system_faces_.clear();
  if (buffer_) hb_buffer_destroy(buffer_);
  if (fc_) FcConfigDestroy(fc_);
  if (ft_) FT_Done_FreeType(ft_);
}

std::expected<void, TextSystemError> TextSystem::add_fonts(std::span<const std::span<const uint8_t>> fonts) {
  std::vector<std::shared_ptr<Face>> loaded;
  for (size_t n = 0; n < fonts.size(); ++n) {
    std::span<const uint8_t> bytes = fonts[n];
    auto face = std::make_shared<Face>();
    if (FT_Error e = FT_New_Memory_Face(ft_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face->ft)) {
      face->ft = nullptr;
      return std::unexpected(TextSystemError{"font " + std::to_string(n + 1) + " of " + std::to_string(fonts.size()) +
                                             " could not be read: " + ft_error_text(e)});
    }
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face->hb_face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    face->hb_font = hb_font_create(face->hb_face);
    face->describe();
    loaded.push_back(std::move(face));
  }
  // All or nothing: a bad file leaves the fonts as they were.
  for (auto& f : loaded) added_.push_back(std::move(f));
  resolved_.clear();
  return {};
}

std::shared_ptr<TextSystem::Face> TextSystem::load_system_face(const std::string& path, int index) {
  std::string key = path + "#" + std::to_string(index);
  if (auto it = system_faces_.find(key); it != system_faces_.end()) return it->second;
  auto face = std::make_shared<Face>();
  if (FT_New_Face(ft_, path.c_str(), index, &face->ft) != 0) {
    face->ft = nullptr;
    system_faces_[key] = nullptr;
    return nullptr;
  }
  hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
  face->hb_face = hb_face_create(blob, static_cast<unsigned>(index));
  hb_blob_destroy(blob);
  face->hb_font = hb_font_create(face->hb_face);
  face->describe();
  system_faces_[key] = face;
  return face;
}

// ---- Resolving fonts

FontId TextSystem::add_entry(std::shared_ptr<Face> face, const Font& font, bool bold, bool italic) {
  std::vector<hb_feature_t> features;
  for (uint8_t i = 0; i < font.features.count; ++i) {
    const auto& t = font.features.tags[i];
    features.push_back({HB_TAG(t[0], t[1], t[2], t[3]), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  }
  for (size_t id = 1; id < fonts_.size(); ++id) {
    const FontEntry& e = fonts_[id];
    if (e.face == face && e.synthetic_bold == bold && e.synthetic_italic == italic &&
        e.features.size() == features.size() &&
        std::equal(features.begin(), features.end(), e.features.begin(),
                   [](const hb_feature_t& a, const hb_feature_t& b) { return a.tag == b.tag; })) {
      return static_cast<FontId>(id);
    }
  }
  fonts_.push_back(FontEntry{std::move(face), std::move(features), bold, italic});
  return static_cast<FontId>(fonts_.size() - 1);
}

std::optional<FontId> TextSystem::match_added(const Font& font) {
  std::string family = lower(font.family.view());
  bool want_italic = font.style == FontStyle::Italic;
  int want = static_cast<int>(font.weight);
  std::shared_ptr<Face> best;
  int best_score = 0;
  for (const auto& face : added_) {
    if (!face->has_family(family)) continue;
    int score = (face->italic != want_italic ? 10000 : 0) + std::abs(face->weight - want);
    if (!best || score < best_score) {
      best = face;
      best_score = score;
    }
  }
  if (!best) return std::nullopt;
  bool bold = want >= 600 && best->weight <= want - 200;
  bool italic = want_italic && !best->italic;
  return add_entry(best, font, bold, italic);
}

std::optional<FontId> TextSystem::match_system(const Font& font) {
  if (!fc_ || font.family.view().empty()) return std::nullopt;
  std::string family(font.family.view());
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(static_cast<int>(font.weight)));
  FcPatternAddInteger(pattern, FC_SLANT, font.style == FontStyle::Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(fc_, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(fc_, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<FontId> out;
  // fontconfig always answers with some font: accept it only when it is the family asked for.
  bool same_family = false;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (lower(reinterpret_cast<const char*>(name)) == lower(family)) same_family = true;
  }
  FcChar8* file = nullptr;
  int index = 0;
  if (same_family && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    if (auto face = load_system_face(reinterpret_cast<const char*>(file), index)) {
      int want = static_cast<int>(font.weight);
      bool bold = want >= 600 && face->weight <= want - 200;
      bool italic = font.style == FontStyle::Italic && !face->italic;
      out = add_entry(face, font, bold, italic);
    }
  }
  FcPatternDestroy(match);
  return out;
}

FontId TextSystem::font_id(const Font& font) {
  for (const auto& [f, id] : resolved_)
    if (f == font) return id;
  std::optional<FontId> id = match_added(font);
  if (!id) id = match_system(font);
  FontId out = id.value_or(0);
  if (out == 0) ensure_fallback_face();
  resolved_.emplace_back(font, out);
  return out;
}

void TextSystem::ensure_fallback_face() {
  if (fonts_[0].face) return;
  if (fc_) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(fc_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(fc_, pattern, &result)) {
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        fonts_[0].face = load_system_face(reinterpret_cast<const char*>(file), index);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  if (!fonts_[0].face && !added_.empty()) fonts_[0].face = added_.front();
}

const TextSystem::FontEntry* TextSystem::entry(FontId font) const {
  if (font >= fonts_.size()) return nullptr;
  return &fonts_[font];
}

FontMetrics TextSystem::metrics(FontId font) {
  const FontEntry* e = entry(font);
  if (!e || !e->face) return {};
  return e->face->metrics;
}

std::optional<GlyphId> TextSystem::glyph_for_char(FontId font, char32_t c) {
  const FontEntry* e = entry(font);
  if (!e || !e->face) return std::nullopt;
  hb_codepoint_t g = 0;
  if (!hb_font_get_nominal_glyph(e->face->hb_font, c, &g)) return std::nullopt;
  return static_cast<GlyphId>(g);
}

float TextSystem::advance(FontId font, float font_size, GlyphId glyph) {
  const FontEntry* e = entry(font);
  if (!e || !e->face) return 0;
  return static_cast<float>(hb_font_get_glyph_h_advance(e->face->hb_font, glyph)) * font_size / e->face->upem;
}

std::string TextSystem::family_name(FontId font) const {
  const FontEntry* e = entry(font);
  if (!e || !e->face || !e->face->ft->family_name) return "";
  return e->face->ft->family_name;
}

bool TextSystem::is_color_font(FontId font) const {
  const FontEntry* e = entry(font);
  return e && e->face && e->face->color;
}

void TextSystem::take_from_system_fonts(std::span<const char32_t> chars) {
  system_first_.assign(chars.begin(), chars.end());
}

FontId TextSystem::fallback_for(FontId primary, char32_t cp, bool emoji, bool system_only) {
  const FontEntry* p = entry(primary);
  bool bold = p && p->face && (p->face->weight >= 600 || p->synthetic_bold);
  bool italic = p && p->face && (p->face->italic || p->synthetic_italic);
  uint64_t key = fallback_key(cp, emoji, bold, italic, system_only);
  // Where no system font has it the answer is the primary itself, so it is kept per primary.
  if (system_only) key |= static_cast<uint64_t>(primary) << 32;
  if (auto it = fallbacks_.find(key); it != fallbacks_.end()) return it->second;
  FontId found = primary;
  // The fonts the program added come first, then the system's.
  for (const auto& face : added_) {
    if (system_only) break;
    hb_codepoint_t g;
    if ((!emoji || face->color) && hb_font_get_nominal_glyph(face->hb_font, cp, &g)) {
      Font f;
      f.weight = static_cast<FontWeight>(face->weight);
      found = add_entry(face, f, false, false);
      break;
    }
  }
  if (found == primary && fc_) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(emoji ? "emoji" : "sans-serif"));
    if (emoji) FcPatternAddBool(pattern, FC_COLOR, FcTrue);
    FcCharSet* chars = FcCharSetCreate();
    FcCharSetAddChar(chars, cp);
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcCharSetDestroy(chars);
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(fc_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcFontSet* set = FcFontSort(fc_, pattern, FcTrue, nullptr, &result)) {
      for (int i = 0; i < set->nfont; ++i) {
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, cp))
          continue;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        auto face = load_system_face(reinterpret_cast<const char*>(file), index);
        if (!face) continue;
        Font f;
        f.weight = bold ? FontWeight::Bold : FontWeight::Normal;
        f.style = italic ? FontStyle::Italic : FontStyle::Normal;
        found = add_entry(face, f, bold && face->weight < 600, italic && !face->italic);
        break;
      }
      FcFontSetDestroy(set);
    }
    FcPatternDestroy(pattern);
  }
  fallbacks_[key] = found;
  return found;
}

// ---- Shaping

bool TextSystem::LineEntry::is(std::string_view t, float size, std::span<const FontRun> r) const {
  return font_size == size && text == t && runs.size() == r.size() &&
         std::equal(runs.begin(), runs.end(), r.begin(),
                    [](const FontRun& x, const FontRun& y) { return x.len == y.len && x.font == y.font; });
}

uint64_t TextSystem::line_hash(std::string_view text, float font_size, std::span<const FontRun> runs) {
  uint32_t size_bits;
  std::memcpy(&size_bits, &font_size, sizeof size_bits);
  uint64_t h = hash_text(text, size_bits);
  for (const FontRun& r : runs) {
    mix(h, r.len);
    mix(h, r.font);
  }
  return h;
}

size_t TextSystem::LineEntry::bytes() const {
  size_t n = sizeof(LineEntry) + sizeof(LineLayout) + text.capacity() + runs.capacity() * sizeof(FontRun) +
             layout->carets.capacity() * sizeof(CaretStop);
  for (const ShapedRun& r : layout->runs) n += sizeof(ShapedRun) + r.glyphs.capacity() * sizeof(ShapedGlyph);
  return n;
}

LineLayout TextSystem::layout_line(std::string_view text, float font_size, std::span<const FontRun> runs) {
  return *shared_line(text, font_size, runs);
}

std::shared_ptr<const LineLayout> TextSystem::shared_line(std::string_view text, float font_size,
                                                          std::span<const FontRun> runs) {
  const uint64_t hash = line_hash(text, font_size, runs);
  auto same = [&](const LineEntry& e) { return e.is(text, font_size, runs); };
  if (const LineEntry* e = lines_.find(hash, same)) return e->layout;
  if (std::unique_ptr<LineEntry> e = older_lines_.take(hash, same)) {
    const size_t bytes = e->bytes();
    older_line_bytes_ -= std::min(older_line_bytes_, bytes);
    line_bytes_ += bytes;
    std::shared_ptr<const LineLayout> layout = e->layout;
    lines_.insert(hash, std::move(e));
    return layout;
  }
  ++lines_shaped_;
  if (lines_.size() >= options_.line_cache_capacity ||
      line_bytes_ + spare_bytes() >= options_.line_cache_bytes) {
    // About empty by now: each shaping since the last turn took one or two. What is left
    // that nobody else holds is kept as spares, for the lines shaped next.
    keep_spares_of_retired();
    retired_lines_ = std::move(older_lines_);
    older_lines_ = std::move(lines_);
    older_line_bytes_ = line_bytes_;
    line_bytes_ = 0;
    lines_.reserve(std::min<size_t>(options_.line_cache_capacity, older_lines_.size()));
  }
  std::unique_ptr<LineEntry> entry = reusable_line();
  if (!entry) {
    entry = std::make_unique<LineEntry>();
    entry->layout = std::make_shared<LineLayout>();
  }
  // Storage far larger than this line needs is let go rather than carried on.
  const size_t roomy = 2 * text.size() + 64;
  entry->text.assign(text);
  if (entry->text.capacity() > roomy) entry->text.shrink_to_fit();
  entry->font_size = font_size;
  entry->runs.assign(runs.begin(), runs.end());
  shape_line(text, font_size, runs, *entry->layout);
  std::shared_ptr<const LineLayout> layout = entry->layout;
  line_bytes_ += entry->bytes();
  lines_.insert(hash, std::move(entry));
  return layout;
}

std::unique_ptr<TextSystem::LineEntry> TextSystem::reusable_line() {
  // One line of the dropped generation goes per shaped line, two when the first is still held
  // elsewhere, so that it is about gone by the next turn; the first that nobody else holds
  // serves this line.
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<LineEntry> e = retired_lines_.take_next();
    if (!e) break;
    if (e->layout.use_count() == 1) return e;
  }
  if (spare_lines_.empty()) return nullptr;
  std::unique_ptr<LineEntry> out = std::move(spare_lines_.back());
  spare_lines_.pop_back();
  spare_line_bytes_ -= std::min(spare_line_bytes_, out->bytes());
  return out;
}

void TextSystem::keep_spares_of_retired() {
  while (std::unique_ptr<LineEntry> e = retired_lines_.take_next()) {
    if (e->layout.use_count() != 1) continue;
    const size_t bytes = e->bytes();
    if (spare_bytes() + bytes > options_.line_cache_bytes / 4) continue;
    spare_line_bytes_ += bytes;
    spare_lines_.push_back(std::move(e));
  }
}

namespace {

// Glyph storage comes in size classes of 16, 20, 24, 28, 32, 40, ... glyphs, four to each
// doubling, so that a list is at most a quarter larger than asked and a dropped line's list
// serves the next line of about its length.
constexpr size_t kSmallestGlyphClass = 16;

size_t glyph_class_size(size_t k) {
  const size_t base = kSmallestGlyphClass << (k / 4);
  return base + base / 4 * (k % 4);
}

// The smallest class of at least `n` glyphs.
size_t glyph_class_for(size_t n) {
  if (n <= kSmallestGlyphClass) return 0;
  const size_t base = std::bit_floor(n);
  const size_t step = base / 4;
  return 4 * (static_cast<size_t>(std::countr_zero(base)) - 4) + (n - base + step - 1) / step;
}

// The largest class of at most `capacity` glyphs (at least the smallest class).
size_t glyph_class_within(size_t capacity) {
  const size_t base = std::bit_floor(capacity);
  return 4 * (static_cast<size_t>(std::countr_zero(base)) - 4) + (capacity - base) / (base / 4);
}

}  // namespace

void TextSystem::make_room_for_glyphs(std::vector<ShapedGlyph>& glyphs, size_t more) {
  const size_t need = glyphs.size() + more;
  if (glyphs.capacity() >= need) return;
  const size_t k = glyph_class_for(need);
  if (k >= kGlyphClasses) {
    glyphs.reserve(need);
    return;
  }
  std::vector<std::vector<ShapedGlyph>>& spares = spare_glyphs_[k];
  if (spares.empty()) {
    glyphs.reserve(glyph_class_size(k));
    return;
  }
  std::vector<ShapedGlyph> room = std::move(spares.back());
  spares.pop_back();
  spare_glyph_bytes_ -= std::min(spare_glyph_bytes_, room.capacity() * sizeof(ShapedGlyph));
  room.insert(room.end(), glyphs.begin(), glyphs.end());
  glyphs.swap(room);
  give_back_glyphs(room);
}

void TextSystem::give_back_glyphs(std::vector<ShapedGlyph>& glyphs) {
  const size_t capacity = glyphs.capacity();
  const size_t bytes = capacity * sizeof(ShapedGlyph);
  const size_t k = capacity >= kSmallestGlyphClass ? glyph_class_within(capacity) : kGlyphClasses;
  if (k >= kGlyphClasses || spare_bytes() + bytes > options_.line_cache_bytes / 4) {
    std::vector<ShapedGlyph>().swap(glyphs);
    return;
  }
  glyphs.clear();
  spare_glyph_bytes_ += bytes;
  spare_glyphs_[k].push_back(std::move(glyphs));
  glyphs = {};
}

void TextSystem::shape_line(std::string_view text, float font_size, std::span<const FontRun> runs, LineLayout& out) {
  for (ShapedRun& run : out.runs) give_back_glyphs(run.glyphs);
  out.runs.clear();
  out.font_size = font_size;
  out.width = 0;
  out.len = text.size();
  out.carets.clear();
  FontId first_font = runs.empty() ? 0 : runs.front().font;
  if (first_font == 0) ensure_fallback_face();
  FontMetrics m = metrics(first_font);
  out.ascent = m.ascent * font_size;
  out.descent = m.descent * font_size;
  if (text.empty()) return;

  // The font of each byte's run (runs shorter than the text leave the rest to the last one).
  auto font_at = [&, run = size_t{0}, run_end = runs.empty() ? size_t{0} : runs[0].len](size_t at) mutable {
    if (runs.empty()) return FontId{0};
    while (run + 1 < runs.size() && at >= run_end) run_end += runs[++run].len;
    return runs[run].font;
  };

  // Clusters get their font: the run's, or a fallback for what it lacks.
  std::vector<uint32_t>& clusters = scratch_;
  unicode_.graphemes(text, clusters);
  std::vector<Segment>& logical = logical_segments_;
  logical.clear();
  for (size_t c = 0; c < clusters.size(); ++c) {
    uint32_t start = clusters[c];
    uint32_t end = c + 1 < clusters.size() ? clusters[c + 1] : static_cast<uint32_t>(text.size());
    FontId primary = font_at(start);
    const FontEntry* pe = entry(primary);
    hb_font_t* hb = pe && pe->face ? pe->face->hb_font : nullptr;
    bool missing = false;
    bool emoji = false;
    bool text_presentation = false;
    char32_t base = 0;
    if (end == start + 1 && static_cast<unsigned char>(text[start]) < 0x80) {
      // An ASCII character alone: no joiner, no selector, no emoji presentation.
      base = static_cast<unsigned char>(text[start]);
      missing = !hb || !pe->face->has_ascii_glyph(text[start]);
    } else {
      for (size_t i = start; i < end;) {
        zorv_base::Utf8Char ch = zorv_base::decode_utf8(text, i);
        char32_t cp = ch.code;
        i += ch.size;
        if (base == 0) base = cp;
        if (cp == 0xFE0F) emoji = true;
        if (cp == 0xFE0E) text_presentation = true;
        if (is_format_char(cp)) continue;
        hb_codepoint_t g;
        if (!hb || !hb_font_get_nominal_glyph(hb, cp, &g)) missing = true;
      }
      emoji = !text_presentation && (emoji || is_emoji_presentation(base));
    }
    FontId font = primary;
    bool primary_color = pe && pe->face && pe->face->color;
    if (base != '\t' && base >= 0x20) {
      if (!system_first_.empty() && std::find(system_first_.begin(), system_first_.end(), base) != system_first_.end()) {
        font = fallback_for(primary, base, emoji, true);
      }
      if (font == primary && (missing || (emoji && !primary_color))) font = fallback_for(primary, base, emoji);
    }
    if (!logical.empty() && logical.back().font == font && logical.back().end == start) {
      logical.back().end = end;
    } else {
      logical.push_back({start, end, font, false});
    }
  }

  // Direction: split segments at the bidi runs and order them visually.
  const bool bidi_text = may_hold_rtl(text);
  std::vector<Segment>& visual = bidi_text ? visual_segments_ : logical;
  bool any_rtl = false;
  bool rtl_paragraph = false;
  if (bidi_text) {
    visual.clear();
    BidiLine bidi = bidi_runs(text);
    rtl_paragraph = bidi.rtl;
    for (const BidiRun& br : bidi.runs) {
      size_t first = visual.size();
      for (const Segment& s : logical) {
        uint32_t a = std::max(s.start, br.start), b = std::min(s.end, br.end);
        if (a < b) visual.push_back({a, b, s.font, br.rtl});
      }
      if (br.rtl) {
        any_rtl = true;
        std::reverse(visual.begin() + static_cast<std::ptrdiff_t>(first), visual.end());
      }
    }
  }

  float pen = 0;
  for (const Segment& seg : visual) {
    if (out.runs.empty() || out.runs.back().font != seg.font) out.runs.push_back(ShapedRun{seg.font, {}});
    shape_segment(text, seg, font_size, pen, out.runs.back());
  }
  out.width = pen;

  if (any_rtl) {
    // Each cluster's edges; the caret before a cluster stands at its leading edge.
    struct Edges {
      float left = 1e30f, right = -1e30f;
      bool rtl = false;
    };
    std::map<uint32_t, Edges> edges;
    std::vector<const ShapedGlyph*> glyphs;
    for (const ShapedRun& run : out.runs)
      for (const ShapedGlyph& glyph : run.glyphs) glyphs.push_back(&glyph);
    size_t seg = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const ShapedGlyph& glyph = *glyphs[i];
      while (seg + 1 < visual.size() && !(glyph.index >= visual[seg].start && glyph.index < visual[seg].end)) ++seg;
      // A glyph reaches to where the next one in visual order begins.
      float right = i + 1 < glyphs.size() ? glyphs[i + 1]->x : out.width;
      Edges& e = edges[glyph.index];
      e.left = std::min(e.left, glyph.x);
      e.right = std::max(e.right, right);
      e.rtl = visual[seg].rtl;
    }
    // Where a boundary falls between runs of two directions, the character in the paragraph's
    // direction decides, so that no two boundaries share a place; the ends are the line's.
    auto leading = [](const Edges& e) { return e.rtl ? e.right : e.left; };
    auto trailing = [](const Edges& e) { return e.rtl ? e.left : e.right; };
    out.carets.push_back({0, rtl_paragraph ? out.width : 0});
    for (auto it = std::next(edges.begin()); it != edges.end(); ++it) {
      const Edges& here = it->second;
      const Edges& before = std::prev(it)->second;
      float x = here.rtl != rtl_paragraph && before.rtl == rtl_paragraph ? trailing(before) : leading(here);
      out.carets.push_back({it->first, x});
    }
    out.carets.push_back({static_cast<uint32_t>(text.size()), rtl_paragraph ? 0 : out.width});
  }
}

std::vector<uint32_t> TextSystem::line_breaks(std::string_view text) {
  std::vector<uint32_t> out;
  unicode_.line_breaks(text, out);
  return out;
}

bool TextSystem::shapes_ascii_directly(FontId font) {
  if (font >= fonts_.size() || !fonts_[font].face || !fonts_[font].face->hb_font) return false;
  FontEntry& e = fonts_[font];
  if (e.ascii_direct == 0) e.ascii_direct = ascii_unchanged_by_shaping(e.face->hb_face, e.face->hb_font, e.features) ? 1 : -1;
  return e.ascii_direct > 0;
}

bool TextSystem::shapes_ascii_from_kerning(FontId font) { return ascii_kerning(font) != nullptr; }

const AsciiKerning* TextSystem::ascii_kerning(FontId font) {
  if (font >= fonts_.size() || !fonts_[font].face || !fonts_[font].face->hb_font) return nullptr;
  FontEntry& e = fonts_[font];
  if (e.ascii_kerned == 0) {
    hb_face_t* face = e.face->hb_face;
    bool usable = true;
    for (const char* tag : {"kern", "kerx", "morx", "mort", "trak"})
      if (has_table(face, hb_tag_from_string(tag, 4))) usable = false;
    auto kerning = std::make_shared<AsciiKerning>();
    const std::vector<hb_feature_t> planned = planned_features(e.features);
    usable = usable && read_ascii_plan(face, e.face->hb_font, planned, "a", kerning->latin) &&
             read_ascii_plan(face, e.face->hb_font, planned, "1", kerning->common);
    e.ascii_kerned = usable ? 1 : -1;
    if (usable) e.kerning = std::move(kerning);
  }
  return e.kerning.get();
}

void TextSystem::shape_segment(std::string_view line, const Segment& seg, float font_size, float& pen,
                               ShapedRun& out) {
  const FontEntry* e = entry(seg.font);
  if (!e || !e->face) return;
  const std::string_view part = line.substr(seg.start, seg.end - seg.start);
  make_room_for_glyphs(out.glyphs, part.size());
  if (!seg.rtl && printable_ascii(part) &&
      std::all_of(part.begin(), part.end(), [&](char c) { return e->face->has_ascii_glyph(c); })) {
    // What HarfBuzz would give, without its cost: each character's glyph at its advance, plus
    // the kerning with the next character in a font that kerns.
    const float scale = font_size / e->face->upem;
    if (shapes_ascii_directly(seg.font)) {
      for (uint32_t i = seg.start; i < seg.end; ++i) {
        const Face::AsciiGlyph& g = e->face->ascii_glyph(line[i]);
        out.glyphs.push_back(ShapedGlyph{g.glyph, pen, i});
        pen += static_cast<float>(g.advance) * scale;
      }
      return;
    }
    if (const AsciiKerning* kerning = ascii_kerning(seg.font)) {
      const AsciiKerning::Plan& plan = kerning->plan_for(part);
      // Each character from advances and pairs, up to `end`; a character whose neighbour
      // follows beyond `end` is kerned with it.
      auto from_pairs = [&](uint32_t from, uint32_t end) {
        for (uint32_t i = from; i < end; ++i) {
          const Face::AsciiGlyph& g = e->face->ascii_glyph(line[i]);
          const hb_position_t advance = g.advance + (i + 1 < seg.end ? plan.kern(line[i], line[i + 1]) : 0);
          out.glyphs.push_back(ShapedGlyph{g.glyph, pen, i});
          pen += static_cast<float>(advance) * scale;
        }
      };
      if (!plan.has_ligature(part)) {
        from_pairs(seg.start, seg.end);
        return;
      }
      // Only the stretches that hold a ligature go through HarfBuzz, each with one character
      // of its neighbours, so that the ligature's kerning with them is HarfBuzz's; between
      // stretches every pair is of plain glyphs, which the pairs give.
      std::vector<uint8_t>& marked = ligature_marks_;
      marked.assign(part.size(), 0);
      for (const std::string& l : plan.ligatures)
        for (size_t at = part.find(l); at != std::string_view::npos; at = part.find(l, at + 1))
          std::fill_n(marked.begin() + static_cast<std::ptrdiff_t>(at), l.size(), uint8_t{1});
      // The segment's script and language, as HarfBuzz would guess them for all of it: from
      // its first letter, the first character of a script of its own.
      const size_t letter = std::find_if(part.begin(), part.end(), [](char c) {
                              return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
                            }) - part.begin();
      hb_buffer_clear_contents(buffer_);
      hb_buffer_add_utf8(buffer_, line.data(), static_cast<int>(line.size()),
                         seg.start + static_cast<unsigned>(letter < part.size() ? letter : 0),
                         letter < part.size() ? 1 : static_cast<int>(part.size()));
      hb_buffer_set_direction(buffer_, HB_DIRECTION_LTR);
      hb_buffer_guess_segment_properties(buffer_);
      hb_segment_properties_t props;
      hb_buffer_get_segment_properties(buffer_, &props);
      const auto n = static_cast<uint32_t>(part.size());
      const size_t glyphs_before = out.glyphs.size();
      const float pen_before = pen;
      bool neighbours_plain = true;
      uint32_t done = seg.start;
      for (uint32_t i = 0; i < n && neighbours_plain;) {
        if (!marked[i]) {
          ++i;
          continue;
        }
        // The marked characters from i with one plain character on each side; one plain
        // character between two marked stretches is the neighbour of both, which are one.
        const uint32_t a = i > 0 ? i - 1 : 0;
        uint32_t j = i;
        for (;;) {
          while (j < n && marked[j]) ++j;
          if (j + 1 < n && marked[j + 1]) {
            ++j;
            continue;
          }
          break;
        }
        const uint32_t b = std::min(j + 1, n);
        from_pairs(done, seg.start + a);
        hb_buffer_clear_contents(buffer_);
        hb_buffer_add_utf8(buffer_, line.data(), static_cast<int>(line.size()), seg.start + a, static_cast<int>(b - a));
        hb_buffer_set_segment_properties(buffer_, &props);
        hb_shape(e->face->hb_font, buffer_, e->features.data(), static_cast<unsigned>(e->features.size()));
        unsigned count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &count);
        // A neighbour that a ligature took in after all (a ligature of a ligature and it):
        // the whole segment goes through HarfBuzz.
        auto plain_at = [&](unsigned k, uint32_t at) {
          return count > 0 && info[k].cluster == at && info[k].codepoint == e->face->ascii_glyph(line[at]).glyph;
        };
        if ((i > 0 && !plain_at(0, seg.start + a)) || (b < n && !plain_at(count - 1, seg.start + b - 1))) {
          neighbours_plain = false;
          break;
        }
        // The stretch ends on a plain character: its pair with the next one is the table's.
        const hb_position_t last_kern = b < n ? plan.kern(line[seg.start + b - 1], line[seg.start + b]) : 0;
        for (unsigned k = 0; k < count; ++k) {
          out.glyphs.push_back(
              ShapedGlyph{info[k].codepoint, pen + static_cast<float>(pos[k].x_offset) * scale, info[k].cluster});
          pen += static_cast<float>(pos[k].x_advance + (k + 1 == count ? last_kern : 0)) * scale;
        }
        done = seg.start + b;
        i = b;
      }
      if (!neighbours_plain) {
        out.glyphs.resize(glyphs_before);
        pen = pen_before;
      } else {
        from_pairs(done, seg.end);
        return;
      }
    }
  }
  hb_buffer_clear_contents(buffer_);
  hb_buffer_add_utf8(buffer_, line.data(), static_cast<int>(line.size()), seg.start, static_cast<int>(seg.end - seg.start));
  hb_buffer_set_direction(buffer_, seg.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer_);
  hb_shape(e->face->hb_font, buffer_, e->features.data(), static_cast<unsigned>(e->features.size()));
  unsigned count = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, &count);
  float scale = font_size / e->face->upem;
  for (unsigned i = 0; i < count; ++i) {
    out.glyphs.push_back(ShapedGlyph{info[i].codepoint, pen + static_cast<float>(pos[i].x_offset) * scale, info[i].cluster});
    pen += static_cast<float>(pos[i].x_advance) * scale;
  }
}

// ---- Rasterising

std::optional<GlyphImage> TextSystem::rasterize(FontId font, GlyphId glyph, float pixel_size, float subpixel_x) {
  const FontEntry* e = entry(font);
  if (!e || !e->face || pixel_size <= 0) return std::nullopt;
  FT_Face face = e->face->ft;
  float bitmap_scale = 1;
  FT_Int32 load = FT_LOAD_TARGET_LIGHT;
  if (e->face->bitmap_only) {
    // Colour bitmaps come in fixed strikes: take the smallest that is large enough and scale it.
    int best = 0;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
      float ppem = static_cast<float>(face->available_sizes[i].y_ppem) / 64.0f;
      float best_ppem = static_cast<float>(face->available_sizes[best].y_ppem) / 64.0f;
      if ((ppem >= pixel_size && (best_ppem < pixel_size || ppem < best_ppem)) || (best_ppem < pixel_size && ppem > best_ppem))
        best = i;
    }
    if (face->num_fixed_sizes == 0 || FT_Select_Size(face, best) != 0) return std::nullopt;
    bitmap_scale = pixel_size / (static_cast<float>(face->available_sizes[best].y_ppem) / 64.0f);
    FT_Set_Transform(face, nullptr, nullptr);
    load = FT_LOAD_COLOR;
  } else {
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixel_size * 64)), 72, 72) != 0) return std::nullopt;
    FT_Matrix shear{0x10000, e->synthetic_italic ? 0x3800 : 0, 0, 0x10000};  // about 12 degrees
    FT_Vector delta{static_cast<FT_Pos>(std::lround(subpixel_x * 64)), 0};
    FT_Set_Transform(face, &shear, &delta);
    if (e->face->color) load |= FT_LOAD_COLOR;
  }
  if (FT_Load_Glyph(face, glyph, load) != 0) return std::nullopt;
  FT_GlyphSlot slot = face->glyph;
  if (e->synthetic_bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_EmboldenXY(&slot->outline, static_cast<FT_Pos>(pixel_size * 64 / 24), 0);
  }
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.width == 0 || bm.rows == 0) return std::nullopt;

  GlyphImage out;
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.width = bm.width;
  out.height = bm.rows;
  if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
    out.color = true;
    out.pixels.resize(static_cast<size_t>(bm.width) * bm.rows * 4);
    for (unsigned y = 0; y < bm.rows; ++y) {
      const uint8_t* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
      for (unsigned x = 0; x < bm.width; ++x) {
        uint8_t* d = &out.pixels[(static_cast<size_t>(y) * bm.width + x) * 4];
        d[0] = row[x * 4 + 2];
        d[1] = row[x * 4 + 1];
        d[2] = row[x * 4 + 0];
        d[3] = row[x * 4 + 3];
      }
    }
    if (bitmap_scale != 1) {
      auto w = static_cast<uint32_t>(std::max(1L, std::lround(static_cast<float>(bm.width) * bitmap_scale)));
      auto h = static_cast<uint32_t>(std::max(1L, std::lround(static_cast<float>(bm.rows) * bitmap_scale)));
      out.pixels = resize_rgba(out.pixels, bm.width, bm.rows, w, h);
      out.width = w;
      out.height = h;
      out.left = static_cast<int32_t>(std::lround(static_cast<float>(slot->bitmap_left) * bitmap_scale));
      out.top = static_cast<int32_t>(std::lround(static_cast<float>(slot->bitmap_top) * bitmap_scale));
    }
  } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
    out.pixels.resize(static_cast<size_t>(bm.width) * bm.rows);
    for (unsigned y = 0; y < bm.rows; ++y) {
      std::memcpy(&out.pixels[static_cast<size_t>(y) * bm.width], bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch,
                  bm.width);
    }
  } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
    out.pixels.resize(static_cast<size_t>(bm.width) * bm.rows);
    for (unsigned y = 0; y < bm.rows; ++y) {
      const uint8_t* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
      for (unsigned x = 0; x < bm.width; ++x)
        out.pixels[static_cast<size_t>(y) * bm.width + x] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    }
  } else {
    return std::nullopt;
  }
  return out;
}

}  // namespace frame::fonts
