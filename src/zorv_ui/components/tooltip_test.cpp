/*
 * Checks the tooltip by what gets painted: a headless window is hovered until the bubble shows,
 * then the scene's quads, glyphs and shadows are read back. The bubble is found by its fill colour
 * alone, so a lookup needs the Theme that was in force at the last render.
 */
#include "zorv_ui/components/tooltip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/kit_testing.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components {
namespace {

using namespace std::chrono_literals;
using theme::Theme;

// A window with one element that carries the tooltip; the pointer rests on it at (10, 10).
struct Hovered {
  zorv_ui::testing::KitApp kit;
  std::optional<frame::headless::TestWindow> window;

  explicit Hovered(frame::SharedString text) {
    window.emplace(kit.t.open_view({800, 200}, [text](frame::Window&, frame::App&) {
      return frame::div().size_full().child(
          frame::div().id("target").w(frame::px(100)).h(frame::px(20)).tooltip(Tooltip::builder(text)));
    }));
    window->mouse_move({10, 10});
    // The tooltip comes up after a hover delay, so test time has to pass before the scene is read.
    kit.t.advance_clock(1s);
  }
  // The bubble: the quad in the Theme's `elevated` colour.
  std::optional<frame::Quad> bubble(const Theme& theme) {
    for (const frame::Quad& q : window->scene().quads())
      if (q.background.kind == frame::Fill::Kind::Solid && q.background.color == theme.elevated) return q;
    return std::nullopt;
  }
};

TEST(Tooltip, TheBubbleSitsBelowAndRightOfThePointerInTheThemeColours) {
  Hovered h("Hello");
  const Theme light(false, false);
  auto bubble = h.bubble(light);
  // The pointer at (10, 10) plus 8 px of left and 16 px of top padding gives the origin (18, 26);
  // the height is 16 + 2 * 4 + 2 * 1 = 26.
  ASSERT_TRUE(bubble.has_value());
  // 5 characters of 6 px, 8 px padding on either side, a 1 px border; one 16 px line.
  EXPECT_EQ(bubble->bounds, (frame::Bounds{{18, 26}, {48, 26}}));
  auto border = components::testing::border_of(h.window->scene(), bubble->bounds);
  ASSERT_TRUE(border.has_value());
  EXPECT_EQ(border->border_widths, frame::Edges<float>::all(1));
  EXPECT_EQ(border->border_colors.left, light.overlay_border);
  EXPECT_EQ(bubble->corner_radii, frame::Corners<float>::all(6));
  ASSERT_EQ(h.window->scene().glyphs().size(), 5u);
  for (const frame::GlyphSprite& g : h.window->scene().glyphs()) {
    EXPECT_EQ(g.color, light.text);
    EXPECT_EQ(g.font_size, 12);
  }
  ASSERT_FALSE(h.window->scene().shadows().empty());
  EXPECT_EQ(h.window->scene().shadows()[0].color, light.shadow.alpha_scaled(0.14f));
  EXPECT_EQ(h.window->scene().shadows()[0].blur, 2);

  // Swaps the Theme while the tooltip is up: the dark colour can be found only if render reads the
  // Theme again.
  h.kit.app().set_global(Theme(true, false));
  h.window->window().refresh();
  h.kit.t.run_until_parked();
  EXPECT_TRUE(h.bubble(Theme(true, false)).has_value()) << "a new theme shows at the next render";
}

TEST(Tooltip, LongTextWrapsInsideAtMost520Pixels) {
  std::string text;
  // 150 characters at 6 px make 900 px, well over the limit, so the text has to wrap.
  for (int i = 0; i < 30; ++i) text += "word ";
  Hovered h(text);
  auto bubble = h.bubble(Theme(false, false));
  ASSERT_TRUE(bubble.has_value());
  EXPECT_LE(bubble->bounds.size.width, 520);
  // Glyphs of one line share their y, and the set sorts the values, so its first two entries are
  // neighbouring lines.
  std::set<float> lines;
  for (const frame::GlyphSprite& g : h.window->scene().glyphs()) lines.insert(g.origin.y);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(*std::next(lines.begin()) - *lines.begin(), 16) << "lines are 16 px apart";
}

TEST(Tooltip, AnEmptyTextShowsPaddingAndBorderOnly) {
  Hovered h("");
  auto bubble = h.bubble(Theme(false, false));
  ASSERT_TRUE(bubble.has_value());
  // Padding of 2 * 8 px and borders of 2 * 1 px, with no text between them.
  EXPECT_EQ(bubble->bounds.size.width, 18);
  EXPECT_TRUE(h.window->scene().glyphs().empty());
}

}  // namespace
}  // namespace zorv_ui::components
