/*
 * Draws pills in a headless window and checks the painted result: bounds, background quads, glyphs
 * and click counts. Expected widths are worked out from the padding plus half the font size per
 * character. The state test changes captured flags between frames, and its view function builds a
 * new pill from them on redraw.
 */
#include "zorv_ui/components/controls/pill.h"

#include <gtest/gtest.h>

#include "zorv_ui/components/controls/view_testing.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::controls {
namespace {

using testing::TestView;
using theme::Theme;

const Theme kPillLight(false, false);

TEST(Pill, KindsTakeTheirMetricsAndColours) {
  TestView v([](frame::Window&, frame::App&) {
    return frame::h_flex()
        .child(frame::div().id("chip").child(Pill("ada", PillKind::Chip)))
        .child(frame::div().id("count").child(Pill("7", PillKind::Count)))
        .child(frame::div().id("wide").child(Pill("1234", PillKind::Count)));
  });
  // The fixed text system advances half the font size per character.
  EXPECT_EQ(v.bounds("chip").size, (frame::Size<float>{24 + 18, 24}));
  // One figure takes 5.5 px and the padding 8, which makes 13.5, so the minimum width of 16
  // decides.
  EXPECT_EQ(v.bounds("count").size, (frame::Size<float>{16, 16})) << "at least 16 wide";
  // Four figures of 5.5 px make 22; with 2 * 4 px of padding the pill is 30 wide, past the
  // minimum.
  EXPECT_EQ(v.bounds("wide").size, (frame::Size<float>{8 + 22, 16}));
  auto chip = v.quad_of("chip");
  auto count = v.quad_of("count");
  ASSERT_TRUE(chip && count);
  EXPECT_EQ(chip->background, frame::Fill(kPillLight.hover));
  EXPECT_EQ(chip->corner_radii.top_left, 12);
  EXPECT_EQ(count->background, frame::Fill(kPillLight.fill));
  EXPECT_EQ(count->corner_radii.top_left, 4);
  const auto glyphs = v.w().scene().glyphs();
  EXPECT_EQ(glyphs[0].font_size, 12);
  // Glyphs 0 to 2 spell "ada", so index 3 is the "7" of the count pill.
  EXPECT_EQ(glyphs[3].font_size, 11);
  EXPECT_EQ(glyphs[3].color, kPillLight.text_muted);
  // The count's one figure is centred.
  EXPECT_FLOAT_EQ(glyphs[3].origin.x, v.bounds("count").left() + (16 - 5.5f) / 2);
}

TEST(Pill, AMaximumWidthCutsTheLabelAndFillTakesTheRow) {
  const frame::SharedString label = "Ada Lovelace and Charles Babbage";
  TestView v([&](frame::Window&, frame::App&) {
    return frame::v_flex()
        .w(frame::px(250))
        .child(frame::h_flex().child(frame::div().id("cut").child(Pill(label, PillKind::Chip).max_width(80))))
        .child(frame::h_flex().child(frame::div().id("whole").child(Pill(label, PillKind::Chip))))
        .child(frame::h_flex()
                   .w_full()
                   .child(frame::div().w(frame::px(50)).h(frame::px(4)))
                   .child(Pill("x", PillKind::Chip).fill().on_click("filled", [](auto&, auto&, auto&) {})));
  });
  // The padding takes 24 of the 80 px, which leaves 56 for a label that needs 192.
  EXPECT_EQ(v.bounds("cut").size.width, 80);
  EXPECT_EQ(v.bounds("whole").size.width, 24 + 6 * 32) << "grows to fit its whole label";
  // The row is 250 wide and its first child takes 50.
  EXPECT_EQ(v.bounds("filled").size.width, 200) << "the free width of its row";
  bool ellipsis = false;
  for (const frame::GlyphSprite& g : v.w().scene().glyphs()) {
    if (g.glyph == U'…') {
      ellipsis = true;
      // The ellipsis is 6 px wide at font size 12 and has to end before the right padding of 12 px
      // begins.
      EXPECT_LE(g.origin.x + 6, v.bounds("cut").right() - 12);
    }
  }
  EXPECT_TRUE(ellipsis);
}

TEST(Pill, OnlyAClickablePillHasStates) {
  const Theme& t = kPillLight;
  int clicks = 0;
  bool clickable = true, selected = false, disabled = false;
  // The flags are captured by reference, so a change to them shows up after the next redraw.
  TestView v([&](frame::Window&, frame::App&) {
    Pill pill = Pill("ada", PillKind::Chip).selected(selected).disabled(disabled);
    if (clickable) pill = std::move(pill).on_click("pill", [&](auto&, auto&, auto&) { ++clicks; });
    return frame::div().id("holder").child(std::move(pill));
  });
  frame::Point<float> at = v.center("holder");
  v.w().mouse_move(at);
  v.kit.t.run_until_parked();
  // The hover overlay has the same colour as the chip's resting fill, hence the theme colour
  // composited over itself.
  EXPECT_EQ(v.quad_of("holder")->background, frame::Fill(theme::over(t.hover, t.hover)));
  v.w().click(at);
  EXPECT_EQ(clicks, 1);

  selected = true;
  // The view pads its content by 10 px, so this point lies outside the pill and the hover look
  // does not mix into the selected one.
  v.w().mouse_move({1, 1});
  v.redraw();
  EXPECT_EQ(v.quad_of("holder")->background, frame::Fill(theme::over(t.pressed, t.hover)));

  disabled = true;
  v.redraw();
  v.w().click(at);
  EXPECT_EQ(clicks, 1);
  // A disabled pill keeps its selected fill, faded to the disabled opacity of 0.45.
  EXPECT_EQ(v.quad_of("holder")->background, frame::Fill(theme::over(t.pressed, t.hover).alpha_scaled(0.45f)));

  // Both selected and disabled are still true here, which is what the flat pill has to ignore.
  clickable = false;
  v.redraw();
  EXPECT_EQ(v.quad_of("holder")->background, frame::Fill(t.hover)) << "flat: selected and disabled do nothing";
  v.w().mouse_move(at);
  v.kit.t.run_until_parked();
  EXPECT_EQ(v.quad_of("holder")->background, frame::Fill(t.hover));
}

}  // namespace
}  // namespace zorv_ui::components::controls
