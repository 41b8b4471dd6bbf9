/*
 * Turns the font files linked into the program into a table of names and byte spans, built on the
 * first call of bundled_fonts and searched in order by bundled_font. The font bytes are not
 * copied.
 */
#include "frame/fonts/bundled_fonts.h"

#include <array>

// Defined by the generated source of zorv_embed_files (src/frame/CMakeLists.txt).
extern "C" {
#define ZORV_FONT(n) extern const uint8_t zorv_bundled_font_##n[], zorv_bundled_font_##n##_end[];
ZORV_FONT(0)
ZORV_FONT(1)
ZORV_FONT(2)
ZORV_FONT(3)
ZORV_FONT(4)
ZORV_FONT(5)
ZORV_FONT(6)
#undef ZORV_FONT
}

namespace frame::fonts {

namespace {

// The arrays are declared without a size, so the length comes from the distance between the two
// symbols.
std::span<const uint8_t> between(const uint8_t* begin, const uint8_t* end) {
  return {begin, static_cast<size_t>(end - begin)};
}

}  // namespace

std::span<const BundledFont> bundled_fonts() {
  // Static, so the returned span stays valid. Each name must stand beside the number its file was
  // embedded under; nothing here checks that.
  static const std::array<BundledFont, 7> fonts{{
      {"Geist-Regular.ttf", between(zorv_bundled_font_0, zorv_bundled_font_0_end)},
      {"Geist-Medium.ttf", between(zorv_bundled_font_1, zorv_bundled_font_1_end)},
      {"Geist-SemiBold.ttf", between(zorv_bundled_font_2, zorv_bundled_font_2_end)},
      {"Geist-Bold.ttf", between(zorv_bundled_font_3, zorv_bundled_font_3_end)},
      {"GeistMono-Regular.ttf", between(zorv_bundled_font_4, zorv_bundled_font_4_end)},
      {"GeistMono-Medium.ttf", between(zorv_bundled_font_5, zorv_bundled_font_5_end)},
      {"Geist-Italic.ttf", between(zorv_bundled_font_6, zorv_bundled_font_6_end)},
  }};
  return fonts;
}

// The match is exact: "Geist-Bold" without ".ttf" gives an empty span.
std::span<const uint8_t> bundled_font(std::string_view name) {
  for (const BundledFont& f : bundled_fonts())
    if (f.name == name) return f.bytes;
  return {};
}

}  // namespace frame::fonts
