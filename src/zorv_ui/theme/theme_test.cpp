/*
 * Checks theme construction, the two kinds of equality, and installation into an application. The
 * value tests build themes directly and compare them with authored colours or with one another.
 * The application tests run headless: one replaces the global theme, another keeps a prompt open
 * while themes change and inspects the painted scene. The death tests cover reading a theme that
 * was not installed and indexes just past the end.
 */
#include "zorv_ui/theme/theme.h"

#include <gtest/gtest.h>

#include <limits>

#include "frame/div.h"
#include "frame/headless/headless.h"
#include "frame/prompt.h"
#include "frame/window.h"
#include "zorv_ui/theme/color.h"

namespace zorv_ui::theme {
namespace {

// Samples a few roles per variant rather than the whole table. The chosen ones differ between
// variants, so picking the wrong column shows up.
TEST(Theme, EachVariantHasItsAuthoredValues) {
  struct Case {
    bool dark, high_contrast;
    uint32_t background, text, handle;
    float handle_alpha, tint_alpha, lane_tint_alpha;
  };
  // The four rows cover each combination of the two flags. The background differs in all of them,
  // and the lane tint drops to 0.04 only in the last.
  for (const Case& c : {
           Case{false, false, 0xFFFCF8, 0x22151A, 0x22151A, 0.55f, 0.11f, 0.06f},
           Case{false, true, 0xFFFFFF, 0x14090D, 0x22151A, 0.9f, 0.11f, 0.06f},
           Case{true, false, 0x171214, 0xF3EAD8, 0xF3EAD8, 0.5f, 0.14f, 0.06f},
           Case{true, true, 0x100C0E, 0xFFFAF0, 0xF3EAD8, 0.9f, 0.14f, 0.04f},
       }) {
    SCOPED_TRACE(::testing::Message() << "dark " << c.dark << ", high contrast " << c.high_contrast);
    Theme t(c.dark, c.high_contrast);
    EXPECT_EQ(t.dark, c.dark);
    EXPECT_EQ(t.high_contrast, c.high_contrast);
    // Exact equality works because the constructor converts its authored values through the same
    // hsla_of.
    EXPECT_EQ(t.background, hsla_of(c.background));
    EXPECT_EQ(t.text, hsla_of(c.text));
    EXPECT_EQ(t.handle, hsla_of(c.handle, c.handle_alpha));
    EXPECT_EQ(t.tint_alpha, c.tint_alpha);
    EXPECT_EQ(t.lane_tint_alpha, c.lane_tint_alpha);
    EXPECT_EQ(t.code_theme, "lorvandel");
    EXPECT_FALSE(t.code_palette.has_value());
    // Roles that always repeat another one.
    EXPECT_EQ(t.row_active_text, t.text);
    EXPECT_EQ(t.text_alt, t.text);
    EXPECT_EQ(t.fill_alt, t.fill);
    EXPECT_EQ(t.accent_shades[1], t.accent);
  }
  EXPECT_EQ(Theme(false, false).brand_border, hsla_of(0xD9C28A, 0)) << "an authored alpha of 0 is kept";
}

// Compares high contrast lanes with the normal lanes of the same mode, so the formula is checked
// without listing a second set of colours.
TEST(Theme, HighContrastLanesAreComputedAndAvatarsKept) {
  Theme light(false, false), light_hc(false, true), dark(true, false), dark_hc(true, true);
  EXPECT_EQ(light.lanes[0], hsla_of(0x0085A8));
  EXPECT_EQ(dark.lanes[7], hsla_of(0xDA91CA));
  for (size_t i = 0; i < 8; ++i) {
    // Hue and saturation must match exactly, since the adjustment writes to lightness alone.
    EXPECT_EQ(light_hc.lanes[i].h, light.lanes[i].h);
    EXPECT_EQ(light_hc.lanes[i].s, light.lanes[i].s);
    EXPECT_NEAR(light_hc.lanes[i].l, light.lanes[i].l * 0.72f, 1e-6) << i;
    EXPECT_NEAR(dark_hc.lanes[i].l, dark.lanes[i].l + (1 - dark.lanes[i].l) * 0.3f, 1e-6) << i;
  }
  EXPECT_EQ(light_hc.avatars, light.avatars);
  EXPECT_EQ(dark_hc.avatars, dark.avatars);
  EXPECT_EQ(light.avatars[11], hsla_of(0x97497F));
  EXPECT_EQ(dark.avatars[0], hsla_of(0xA35764));
}

TEST(Theme, EqualityComparesEveryField) {
  EXPECT_EQ(Theme(true, false), Theme(true, false));
  EXPECT_NE(Theme(true, false), Theme(true, true));
  Theme a(false, false);
  Theme b(false, false);
  // A tiny change to one channel is enough, as equality has no tolerance.
  b.scrim.a += 1e-6f;
  EXPECT_NE(a, b);
  // The base colours are the same on both sides; the difference comes from selecting another code
  // theme.
  EXPECT_NE(Theme(false, false), Theme(false, false).with_code_theme("one-light"));
}

TEST(Theme, SameBitsComparesColoursBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers. The code theme case
    // moves the theme out and assigns the result back because with_code_theme can be called only
    // on an rvalue.
    void (*change)(Theme&);
    bool same;
  } cases[] = {
      {"unchanged", [](Theme&) {}, true},
      {"0 and -0", [](Theme& t) { t.background.h = -0.0f; }, false},
      {"first colour", [](Theme& t) { t.background.a -= 1e-6f; }, false},
      {"last avatar", [](Theme& t) { t.avatars.back().l += 1e-6f; }, false},
      {"a lane", [](Theme& t) { t.lanes[3].s += 1e-6f; }, false},
      {"tint alpha", [](Theme& t) { t.lane_tint_alpha += 0.01f; }, false},
      {"flag", [](Theme& t) { t.high_contrast = !t.high_contrast; }, false},
      {"code theme", [](Theme& t) { t = std::move(t).with_code_theme("one-light"); }, false},
  };
  // Both themes are built afresh for each case, so one change cannot leak into the next. The first
  // and last colours are among the cases because they sit at the edges of the compared memory
  // block.
  for (const Case& c : cases) {
    Theme a(false, false);
    Theme b(false, false);
    c.change(b);
    EXPECT_EQ(same_bits(a, b), c.same) << c.name;
  }
  // The same NaN is the same colour, though it never equals itself as a number.
  Theme a(true, false);
  // The constructor arguments match a, so the NaN written to both is the only thing that can
  // separate the two comparisons.
  Theme b(true, false);
  a.fill.h = nan;
  b.fill.h = nan;
  EXPECT_TRUE(same_bits(a, b));
  EXPECT_NE(a, b);
  Theme palette = Theme(false, false).with_code_theme("one-light");
  Theme other = palette;
  // The copy owns its palette, so this leaves the first theme untouched. Index 4 lies inside the
  // array, which shows that more than the first entry is compared.
  other.code_palette->at(4).l += 1e-6f;
  EXPECT_FALSE(same_bits(palette, other));
  // Selecting the same code theme twice must give identical bits, or reinstalling an unchanged
  // theme would count as a change.
  EXPECT_TRUE(same_bits(palette, Theme(false, false).with_code_theme("one-light")));
}

TEST(Theme, GlobalIsTheInstalledThemeAndReplacedWhole) {
  frame::headless::TestApp t;
  // Sets the global directly, without install, because only the replacement of the stored theme
  // matters here.
  t.app().set_global(Theme(false, false));
  EXPECT_FALSE(Theme::global(t.app()).dark);
  t.app().set_global(Theme(true, true));
  EXPECT_TRUE(Theme::global(t.app()).dark);
  EXPECT_TRUE(Theme::global(t.app()).high_contrast);
}

// A window prompt is drawn in the installed theme, and in the next one installed while it
// shows: its card, its text and its highlighted answer.
TEST(Theme, InstallingDrawsThePromptsInTheTheme) {
  frame::headless::TestApp t;
  install(Theme(false, false), t.app());
  frame::headless::TestWindow w = t.open_view({400, 300}, [](frame::Window&, frame::App&) { return frame::div(); });
  auto answer = w.window().prompt(frame::PromptLevel::Info, "Updates aren't available for this build",
                                  frame::SharedString("Only an installed build updates itself."), {"OK"});
  // The light normal theme is already installed when the prompt opens, so these three remaining
  // variants each change the theme beneath a visible prompt.
  for (auto [dark, high_contrast] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "dark " << dark << ", high contrast " << high_contrast);
    const Theme theme(dark, high_contrast);
    // install takes its argument by value, so the local theme stays available for the comparisons
    // below.
    install(theme, t.app());
    EXPECT_TRUE(Theme::global(t.app()) == theme);
    // The scene has to be painted again before its quads and glyphs can show the new theme.
    w.draw();
    // Position and fill must match on the same quad, so the right colour elsewhere does not count.
    // An element without bounds gives false.
    auto has_quad = [&](frame::Hsla colour, const frame::ElementId& id) {
      auto bounds = w.bounds_of(id);
      for (const frame::Quad& q : w.scene().quads())
        if (bounds && q.bounds == *bounds && q.background == frame::Fill(colour)) return true;
      return false;
    };
    EXPECT_TRUE(has_quad(theme.elevated, "prompt-card"));
    EXPECT_TRUE(has_quad(theme.scrim, "prompt"));
    // Stops the test here when nothing was drawn, because front() on an empty list is undefined.
    ASSERT_FALSE(w.scene().glyphs().empty());
    EXPECT_EQ(w.scene().glyphs().front().color, theme.text);
    // The bounds are dereferenced in the loop below, hence the assertion rather than an
    // expectation.
    const auto ok = w.bounds_of(frame::ElementId("prompt-answer", 0));
    ASSERT_TRUE(ok.has_value());
    // One matching quad is enough; others may share the button's bounds with a different fill.
    bool lit = false;
    for (const frame::Quad& q : w.scene().quads())
      lit = lit || (q.bounds == *ok && q.background == frame::Fill(theme.inverse[0]));
    EXPECT_TRUE(lit) << "the highlighted answer as the primary button";
  }
}

TEST(ThemeDeathTest, DefectsStopTheProgram) {
  // The application is created inside the statement, so it exists in the process that is expected
  // to die and no theme is ever set on it.
  EXPECT_DEATH(
      {
        frame::headless::TestApp t;
        (void)Theme::global(t.app());
      },
      "a global was read before it was set");
  // The last valid index of each kind is checked next to the first invalid one, which pins both
  // limits.
  Theme t(false, false);
  EXPECT_EQ(t.lane(7), t.lanes[7]);
  EXPECT_EQ(t.avatar(11), t.avatars[11]);
  EXPECT_DEATH((void)t.lane(8), "a lane colour index is 0 to 7");
  EXPECT_DEATH((void)t.avatar(12), "an avatar colour slot is 0 to 11");
}

}  // namespace
}  // namespace zorv_ui::theme
