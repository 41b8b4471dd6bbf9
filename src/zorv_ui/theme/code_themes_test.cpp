/*
 * Checks the table of code themes, the choice of a row by id and mode, and how far palettes are
 * shifted for contrast. row fetches the authored colours and steps_moved compares them with the
 * adjusted ones. The expected step counts hold only for the present palettes, Theme backgrounds
 * and contrast targets; changing one of these can mean working the numbers out again.
 */
#include "zorv_ui/theme/code_themes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::theme {
namespace {

const CodeTheme& row(std::string_view id, bool dark) {
  for (const CodeTheme& t : code_themes())
    if (t.id == id && t.dark == dark) return t;
  // Records the failure without stopping the test; the row returned after it only gives the
  // reference something to refer to.
  ADD_FAILURE() << "no code theme " << id;
  return code_themes()[0];
}

// How many 0.01 steps each slot's lightness moved from the authored colour.
std::array<int, 10> steps_moved(const Theme& theme, const CodeTheme& code) {
  // Both palettes are read without a check, so neither the row nor the Theme may be a default one.
  std::array<Hsla, 10> authored = rgb10_to_hsla(*code.palette);
  std::array<int, 10> out{};
  for (size_t i = 0; i < 10; ++i) {
    const Hsla& adjusted = (*theme.code_palette)[i];
    EXPECT_EQ(adjusted.h, authored[i].h);
    EXPECT_EQ(adjusted.s, authored[i].s);
    // Repeated float steps need not add up to an exact multiple of 0.01, so the quotient is
    // rounded. The sign is lost, which is why the tests compare a lightness separately to show the
    // direction.
    out[i] = static_cast<int>(std::lround(std::fabs(adjusted.l - authored[i].l) / 0.01f));
  }
  return out;
}

TEST(CodeThemes, TheTableHasItsRowsAndDefaults) {
  std::span<const CodeTheme> all = code_themes();
  ASSERT_EQ(all.size(), 31u);
  // Row 12 as the first dark one is what the fallback by index in with_code_theme relies on.
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].dark, i >= 12) << all[i].id;
  for (size_t i : {size_t{0}, size_t{12}}) {
    EXPECT_EQ(all[i].id, "lorvandel");
    EXPECT_EQ(all[i].name, "Lorvandel");
    EXPECT_FALSE(all[i].palette.has_value());
  }
  EXPECT_EQ(row("rose-pine-dawn", false).name, "Ros\u00e9 Pine Dawn");
  for (size_t i = 0; i < all.size(); ++i)
    for (size_t j = i + 1; j < all.size(); ++j)
      EXPECT_FALSE(all[i].id == all[j].id && all[i].dark == all[j].dark) << all[i].id << " twice in one mode";
}

TEST(CodeThemes, AnIdOutsideTheModeSelectsTheDefault) {
  // Among these are a real id of the other mode, an unknown one, a wrong capital and a trailing
  // space: the comparison is exact, with no trimming or case folding.
  for (std::string_view id : {"dracula", "", "no-such-theme", "Dracula", "one-light "}) {
    Theme t = Theme(false, false).with_code_theme(id);
    EXPECT_EQ(t.code_theme, "lorvandel") << id;
    EXPECT_FALSE(t.code_palette.has_value()) << id;
  }
  Theme dark = Theme(true, false).with_code_theme("one-light");
  EXPECT_EQ(dark.code_theme, "lorvandel");
  // Choosing the default on a new Theme changes nothing, so a Theme starts out with that id and no
  // palette.
  EXPECT_EQ(Theme(true, false).with_code_theme("lorvandel"), Theme(true, false));
}

TEST(CodeThemes, PalettesThatReadAlreadyAreKept) {
  Theme t = Theme(true, false).with_code_theme("dracula");
  EXPECT_EQ(t.code_theme, "dracula");
  ASSERT_TRUE(t.code_palette.has_value());
  EXPECT_EQ(*t.code_palette, rgb10_to_hsla(*row("dracula", true).palette));
}

TEST(CodeThemes, ColoursThatDoNotReadAreDarkenedInLightMode) {
  Theme solarized = Theme(false, false).with_code_theme("solarized-light");
  EXPECT_EQ(steps_moved(solarized, row("solarized-light", false)), (std::array<int, 10>{1, 5, 2, 3, 0, 0, 3, 0, 0, 0}));
  EXPECT_LT((*solarized.code_palette)[1].l, hsla_of(0x93A1A1).l) << "darkened, not lightened";

  Theme ayu = Theme(false, false).with_code_theme("ayu-light");
  EXPECT_EQ(steps_moved(ayu, row("ayu-light", false))[8], 27);
}

TEST(CodeThemes, WhichPalettesChangeOnEachTheme) {
  for (bool high_contrast : {false, true}) {
    for (const CodeTheme& code : code_themes()) {
      if (!code.palette || (high_contrast && !code.dark)) continue;
      Theme t = Theme(code.dark, high_contrast).with_code_theme(code.id);
      bool changed = *t.code_palette != rgb10_to_hsla(*code.palette);
      bool expected;
      if (code.dark) {
        expected = !high_contrast && (code.id == "tokyo-night" || code.id == "rose-pine");
      } else {
        // Four of the eleven light palettes pass as they are; the other seven move in at least one
        // slot.
        expected = !(code.id == "github-light" || code.id == "gruvbox-light" || code.id == "tokyo-night-day" ||
                     code.id == "kanagawa-lotus");
      }
      EXPECT_EQ(changed, expected) << code.id << (high_contrast ? " (high contrast)" : "");
    }
  }
  Theme tokyo = Theme(true, false).with_code_theme("tokyo-night");
  EXPECT_EQ(steps_moved(tokyo, row("tokyo-night", true)), (std::array<int, 10>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_GT((*tokyo.code_palette)[1].l, hsla_of(0x565F89).l) << "lightened in dark mode";
}

TEST(CodeThemes, AnUnreachableTargetStopsAtTheEndOfTheLightness) {
  // On a mid-grey background not even black reaches 4.5.
  Theme light(false, false);
  light.background = hsla_of(0x555555);
  light = std::move(light).with_code_theme("one-light");
  // Slot 0 starts at about 0.24, so step 24 hits the clamp and the remaining steps change nothing;
  // that makes an exact comparison with 0 possible.
  EXPECT_EQ((*light.code_palette)[0].l, 0.0f);

  Theme dark(true, false);
  dark.background = hsla_of(0xAAAAAA);
  dark = std::move(dark).with_code_theme("nord");
  EXPECT_EQ((*dark.code_palette)[0].l, 1.0f);
}

TEST(CodeThemes, CodeColorsOfTheDefaultComeFromTheTheme) {
  Theme t(false, false);
  CodeColors c = t.code_colors();
  EXPECT_EQ(c.added_tint, t.success.alpha_scaled(0.11f));
  EXPECT_EQ(c.removed_tint, t.danger.alpha_scaled(0.11f));
  EXPECT_EQ(c.overlay, t.hover);
  EXPECT_EQ(c.overlay_alt, t.hover);
  EXPECT_EQ(c.text_muted, t.text_muted);
  EXPECT_EQ(c.text_faint, t.text_faint);
  // The first and last colours are the light Theme's text and muted text; the eight between are
  // kDefaultLight.
  std::array<Hsla, 10> expected{hsla_of(0x22151A), hsla_of(0x736560), hsla_of(0x9B2C4D), hsla_of(0x1B6B5F),
                                hsla_of(0x855210), hsla_of(0x2F5FA8), hsla_of(0x6B4AA8), hsla_of(0x1B6686),
                                hsla_of(0x8A4F5C), hsla_of(0x6C5D60)};
  EXPECT_EQ(c.syntax, expected);

  Theme dark(true, true);
  CodeColors d = dark.code_colors();
  EXPECT_EQ(d.syntax[0], dark.text);
  EXPECT_EQ(d.syntax[2], hsla_of(0xF0A3B4));
  EXPECT_EQ(d.syntax[9], dark.text_muted);

  Theme nord = Theme(true, false).with_code_theme("nord");
  EXPECT_EQ(nord.code_colors().syntax, *nord.code_palette);
}

}  // namespace
}  // namespace zorv_ui::theme
