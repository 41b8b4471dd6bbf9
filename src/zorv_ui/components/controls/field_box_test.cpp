/*
 * Checks the frame around input content from two sides: a table of focus, disabled and keyboard
 * combinations for its border, ring and fade, and a layout test for stacking and clipping. The box
 * has no id of its own, so it is wrapped in a div with one, and its quads are looked up by that
 * div's bounds.
 */
#include "zorv_ui/components/controls/field_box.h"

#include <gtest/gtest.h>

#include "frame/text.h"
#include "zorv_ui/components/controls/view_testing.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::controls {
namespace {

using testing::TestView;
using theme::Theme;

const Theme kFieldLight(false, false);

TEST(FieldBox, BorderRingAndFadeFollowFocusDisabledAndTheLastInput) {
  struct Case {
    const char* name;
    bool focused, disabled, keyboard;
    frame::Hsla border;
    bool ring;
    float opacity;
  };
  // The ring needs both focus and keyboard input, so two rows supply just one of them. The last
  // row sets both and is also disabled, which must override them.
  const std::vector<Case> cases{
      {"at rest", false, false, false, kFieldLight.border_medium, false, 1},
      {"focused by the pointer", true, false, false, kFieldLight.border_strong, false, 1},
      {"focused by the keyboard", true, false, true, kFieldLight.border_strong, true, 1},
      {"keyboard input, not focused", false, false, true, kFieldLight.border_medium, false, 1},
      {"disabled", true, true, true, kFieldLight.border_medium, false, 0.45f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestView v([&](frame::Window&, frame::App&) {
      return frame::div().id("frame").child(
          FieldBox().focused(c.focused).disabled(c.disabled).child(frame::div().w(frame::px(100)).h(frame::px(30))));
    });
    if (c.keyboard) v.w().keystrokes("a");
    v.kit.t.run_until_parked();
    frame::Bounds b = v.bounds("frame");
    // The flag selects the quad: false finds the fill, true the border.
    auto fill = v.quad_at(b, false);
    auto border = v.quad_at(b, true);
    ASSERT_TRUE(fill && border);
    EXPECT_EQ(fill->background, frame::Fill(kFieldLight.field.alpha_scaled(c.opacity)));
    EXPECT_EQ(fill->corner_radii.top_left, 12);
    EXPECT_EQ(border->border_colors.top, c.border.alpha_scaled(c.opacity));
    ASSERT_EQ(v.shadows().size(), c.ring ? 1u : 0u);
    if (c.ring) {
      EXPECT_EQ(v.shadows()[0].color, kFieldLight.handle);
      EXPECT_EQ(v.shadows()[0].bounds, b.dilate(2));
    }

    // Hovering strengthens the border unless the box is disabled.
    v.w().mouse_move(b.center());
    v.kit.t.run_until_parked();
    // A focused box already has the strong border, so hovering changes nothing there; a disabled
    // one keeps its medium border at 0.45.
    frame::Hsla hovered = c.disabled ? c.border : kFieldLight.border_strong;
    EXPECT_EQ(v.quad_at(b, true)->border_colors.top, hovered.alpha_scaled(c.opacity));
  }
}

TEST(FieldBox, ChildrenStackAndAreClippedToTheFrame) {
  TestView v([](frame::Window&, frame::App&) {
    return frame::div().id("frame").w(frame::px(80)).child(
        FieldBox()
            .child(frame::div().id("one").h(frame::px(20)))
            .child(frame::div().id("two").h(frame::px(20)).child(frame::text("a text far wider than the frame"))));
  });
  // The first child is 20 high, so the second starts right below it with no gap.
  EXPECT_EQ(v.bounds("one").origin.y + 20, v.bounds("two").origin.y);
  // Clipping happens inside the 1 px border, so the 80 px wide frame leaves 78 px for the text.
  frame::Bounds inside = v.bounds("frame").inset(frame::Edges<float>::all(1));
  for (const frame::GlyphSprite& g : v.w().scene().glyphs()) EXPECT_EQ(g.clip, inside);
}

}  // namespace
}  // namespace zorv_ui::components::controls
