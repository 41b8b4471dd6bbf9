/*
 * Checks the colour arithmetic against hand-computed values. Results that pass through rounding
 * are compared with a tolerance, while values that are copied or must come out as zero are
 * compared exactly. The cases concentrate on the branches: greys, hue wrap-around, a fully
 * transparent pair and alpha in the contrast ratio.
 */
#include "zorv_ui/theme/color.h"

#include <gtest/gtest.h>

namespace zorv_ui::theme {
namespace {

using frame::Rgba;

TEST(Color, RgbConvertsToHslaByTheAuthoringRule) {
  // Red is the largest channel and green the smallest, so the sextant is (21 - 26) / 13 = -0.385,
  // wrapped to 5.615; divided by 6 that is 0.9359.
  Hsla c = hsla_of(0x22151A);
  EXPECT_NEAR(c.h, 0.9359f, 1e-4);
  EXPECT_NEAR(c.s, 0.2364f, 1e-4);
  EXPECT_NEAR(c.l, 0.1078f, 1e-4);
  EXPECT_EQ(c.a, 1.0f);
  struct Case {
    uint32_t rgb;
    float l;
  };
  // Equal channels leave hue and saturation at their initial 0, and black and white also take the
  // path that skips the saturation division.
  for (Case grey : {Case{0x808080, 128 / 255.0f}, Case{0x000000, 0}, Case{0xFFFFFF, 1}}) {
    Hsla g = hsla_of(grey.rgb);
    EXPECT_EQ(g.h, 0.0f) << std::hex << grey.rgb;
    EXPECT_EQ(g.s, 0.0f) << std::hex << grey.rgb;
    EXPECT_NEAR(g.l, grey.l, 1e-6) << std::hex << grey.rgb;
  }
  // A hue on the far side of red (blue above green) wraps into the last sixth.
  EXPECT_NEAR(hsla_of(0xFF0080).h, 330.0f / 360.0f, 2e-3);
  EXPECT_EQ(hsla_of(0x123456, 0.25f).a, 0.25f);
  std::array<Hsla, 10> ten = rgb10_to_hsla({0xFF0000, 0x00FF00, 0, 0, 0, 0, 0, 0, 0, 0x0000FF});
  EXPECT_NEAR(ten[1].h, 1.0f / 3, 1e-6);
  EXPECT_NEAR(ten[9].h, 2.0f / 3, 1e-6);
}

TEST(Color, OverCompositesSourceOver) {
  Hsla clear_a = hsla_of(0xFF0000, 0);
  Hsla clear_b = hsla_of(0x00FF00, 0);
  EXPECT_EQ(over(clear_a, clear_b), clear_b) << "nothing over nothing keeps the lower colour";

  Hsla opaque = hsla_of(0x3D6DB3);
  Hsla result = over(opaque, hsla_of(0xFFFFFF));
  // The tolerance covers the trip through RGB and back, even though an opaque top hides the bottom
  // completely.
  EXPECT_NEAR(result.h, opaque.h, 1e-5);
  EXPECT_NEAR(result.s, opaque.s, 1e-5);
  EXPECT_NEAR(result.l, opaque.l, 1e-5);
  EXPECT_EQ(result.a, 1.0f);

  Hsla half_black_on_white = over(hsla_of(0x000000, 0.5f), hsla_of(0xFFFFFF));
  EXPECT_NEAR(half_black_on_white.l, 0.5f, 1e-6);
  EXPECT_EQ(half_black_on_white.a, 1.0f);

  // The combined alpha is 0.5 + 0.5 * 0.5 = 0.75. Red contributes 0.5 of it and blue 0.25.
  Hsla glass = over(hsla_of(0xFF0000, 0.5f), hsla_of(0x0000FF, 0.5f));
  EXPECT_NEAR(glass.a, 0.75f, 1e-6);
  Rgba rgb = glass.to_rgba();
  EXPECT_NEAR(rgb.r, 2.0f / 3, 1e-3) << "the upper colour weighs 0.5 of 0.75";
  EXPECT_NEAR(rgb.b, 1.0f / 3, 1e-3);
}

TEST(Color, ContrastRatioIgnoresAlpha) {
  // The extremes give (1 + 0.05) / (0 + 0.05) = 21, in either argument order.
  EXPECT_NEAR(contrast_ratio(hsla_of(0x000000), hsla_of(0xFFFFFF)), 21.0f, 1e-4);
  EXPECT_NEAR(contrast_ratio(hsla_of(0xFFFFFF), hsla_of(0x000000)), 21.0f, 1e-4);
  EXPECT_NEAR(contrast_ratio(hsla_of(0x7B59B6), hsla_of(0x7B59B6)), 1.0f, 1e-6);
  EXPECT_EQ(contrast_ratio(hsla_of(0x000000, 0.1f), hsla_of(0xFFFFFF, 0.3f)),
            contrast_ratio(hsla_of(0x000000), hsla_of(0xFFFFFF)));
  // Mid grey #777777 is the classic 4.48 against white.
  EXPECT_NEAR(contrast_ratio(hsla_of(0x777777), hsla_of(0xFFFFFF)), 4.48f, 0.01f);
}

TEST(Color, TextColorOnPicksTheReadableOne) {
  EXPECT_EQ(text_color_on(hsla_of(0xFFFFFF)), hsla_of(0x1D1619));
  EXPECT_EQ(text_color_on(hsla_of(0x000000)), hsla_of(0xFBF6EE));
  EXPECT_EQ(text_color_on(hsla_of(0x451220)), hsla_of(0xFBF6EE)) << "the light accent's burgundy";
  EXPECT_EQ(text_color_on(hsla_of(0xE3CF9A)), hsla_of(0x1D1619)) << "the dark accent's gold";
}

}  // namespace
}  // namespace zorv_ui::theme
