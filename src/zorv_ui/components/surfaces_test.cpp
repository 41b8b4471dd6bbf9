/*
 * Draws two empty states side by side in a test window and checks them from the painted scene
 * rather than from the element tree. The glyph and icon sprites inside each pane's bounds give the
 * colours, the centring and the wrapping of the detail.
 */
#include "zorv_ui/components/surfaces.h"

#include <gtest/gtest.h>

#include "zorv_ui/components/controls/test_view.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::surfaces {
namespace {

using components::testing::TestView;
using theme::Theme;

TEST(EmptyStateTest, ACentredTitleWithItsIconAndAWrappedDetail) {
  const Theme t(false, false);
  TestView v(
      [](frame::Window&, frame::App&) {
        // The second pane is 400 px wide, 352 inside its 24 px padding, so the detail's own 260 px
        // limit is what makes it wrap.
        return frame::h_flex()
            .child(frame::div().id("bare").w(frame::px(200)).h(frame::px(200)).child(EmptyState("Nothing here")))
            .child(frame::div().id("full").w(frame::px(400)).h(frame::px(200)).child(
                EmptyState("No changes")
                    .icon(IconName::Inbox)
                    .detail("The working tree matches the last commit, and nothing is staged for the next one.")));
      },
      {640, 240});
  const frame::Scene& scene = v.w().scene();
  frame::Bounds bare = v.bounds("bare");
  // The extremes start at opposite ends, so the first glyph inside the pane replaces them.
  float left = 1e9f, right = 0, top = 1e9f, bottom = 0;
  for (const frame::GlyphSprite& g : scene.glyphs()) {
    if (!bare.contains(g.origin)) continue;
    EXPECT_EQ(g.color, t.text_muted);
    left = std::min(left, g.origin.x);
    right = std::max(right, g.origin.x + 6.5f);
    top = std::min(top, g.origin.y);
    bottom = std::max(bottom, g.origin.y);
  }
  EXPECT_NEAR(left - bare.origin.x, bare.origin.x + bare.size.width - right, 0.5) << "centred across";
  EXPECT_NEAR(top - bare.origin.y, bare.size.height / 2, 10) << "and about the middle";

  frame::Bounds full = v.bounds("full");
  auto icons = components::testing::icons_in(scene, full);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].bounds.size.width, 28);
  EXPECT_EQ(icons[0].color, t.text_faint);
  // The detail wraps within 260 px, each line centred.
  std::vector<float> line_ys;
  float widest = 0, line_left = 1e9f, line_right = 0;
  for (const frame::GlyphSprite& g : scene.glyphs()) {
    // The title is drawn in text_muted, so the faint colour picks out the detail alone.
    if (!full.contains(g.origin) || g.color != t.text_faint) continue;
    // A line is counted when its y differs from the previous glyph's, which needs the glyphs to
    // come line by line.
    if (line_ys.empty() || line_ys.back() != g.origin.y) line_ys.push_back(g.origin.y);
    line_left = std::min(line_left, g.origin.x);
    line_right = std::max(line_right, g.origin.x + 6);
    widest = line_right - line_left;
  }
  EXPECT_GE(line_ys.size(), 2u);
  EXPECT_LE(widest, 260);
  EXPECT_NEAR(line_left - full.origin.x, full.origin.x + full.size.width - line_right, 6);
}

}  // namespace
}  // namespace zorv_ui::components::surfaces
