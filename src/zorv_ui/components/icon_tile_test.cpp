/*
 * Checks which letter a name yields, which colours the tile takes and how its square holds up in a
 * narrow row. The letter rule is tested on the value itself; the other tests paint tiles and look
 * up fills, glyphs and icons in the scene.
 */
#include "zorv_ui/components/icon_tile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/test_support.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::rows {
namespace {

using theme::Theme;

TEST(IconTileTest, TheInitialIsTheFirstCharacterInCapitals) {
  // Each pair is a name and its expected letter. The accented and Chinese names begin with
  // multi-byte characters that must be taken whole, "ß" grows to two letters, and digits, signs
  // and characters without case stay as they are.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"zorv", "Z"}, {"Main", "M"}, {"\u00E9cole", "\u00C9"}, {"\u00DFtra\u00DFe", "SS"},
      {"7up", "7"},  {"", ""},      {"\u4E2D\u6587", "\u4E2D"}, {"_x", "_"},
  };
  for (const auto& [name, letter] : cases) {
    IconTile tile = IconTile::initial(name);
    ASSERT_TRUE(std::holds_alternative<frame::SharedString>(tile.content)) << name;
    EXPECT_EQ(std::get<frame::SharedString>(tile.content).view(), letter) << name;
    EXPECT_FALSE(tile.color.has_value());
    EXPECT_FALSE(tile.small);
  }
}

TEST(IconTileTest, TheLetterReadsOnTheFill) {
  const Theme light(false, false);
  struct Case {
    const char* name;
    std::optional<frame::Hsla> color;
    frame::Hsla fill, letter;
  };
  const std::vector<Case> cases{
      {"a dark colour: a light letter", theme::hsla_of(0x202060), theme::hsla_of(0x202060), theme::hsla_of(0xFBF6EE)},
      {"a light colour: a dark letter", theme::hsla_of(0xF0E060), theme::hsla_of(0xF0E060), theme::hsla_of(0x1D1619)},
      {"no colour: the theme's fill and text", std::nullopt, light.fill, light.text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zorv_ui::testing::KitApp kit;
    IconTile tile = IconTile::initial("repo");
    tile.color = c.color;
    // Rendering consumes a tile, so the callback keeps its own and hands out a copy for each
    // frame.
    auto w = kit.t.open_view({60, 40}, [tile](frame::Window&, frame::App&) { return IconTile(tile); });
    EXPECT_EQ(components::testing::fill_of(w.scene(), {{0, 0}, {28, 28}}), c.fill);
    ASSERT_EQ(w.scene().glyphs().size(), 1u);
    EXPECT_EQ(w.scene().glyphs()[0].glyph, U'R');
    EXPECT_EQ(w.scene().glyphs()[0].color, c.letter);
    EXPECT_EQ(w.scene().glyphs()[0].font_size, 12);
  }
}

// The tiles need 20 + 28 + 20 = 68 px in a row of 30 px, before the 100 px filler, so any that
// could shrink would.
TEST(IconTileTest, SizesAndIconsKeepTheirSquareInANarrowRow) {
  zorv_ui::testing::KitApp kit;
  auto w = kit.t.open_view({200, 40}, [](frame::Window&, frame::App&) {
    return frame::h_flex()
        .w(frame::px(30))
        .child(IconTile{.content = IconName::Plus, .small = true})
        .child(IconTile{.content = IconName::Folder})
        .child(IconTile{.content = frame::SharedString("a"), .small = true})
        .child(frame::div().w(frame::px(100)).h(frame::px(4)));
  });
  const frame::Scene& scene = w.scene();
  // The 28 px tile sets the row's height, and the small tile is centred in it at (28 - 20) / 2 =
  // 4.
  EXPECT_EQ(components::testing::fill_of(scene, {{0, 4}, {20, 20}}), Theme(false, false).fill);
  EXPECT_EQ(components::testing::fill_of(scene, {{20, 0}, {28, 28}}), Theme(false, false).fill);
  ASSERT_EQ(scene.icons().size(), 2u);
  EXPECT_EQ(scene.icons()[0].path, "icons/plus.svg");
  // A 13 px icon in a 20 px tile leaves 3.5 px on each side; with the tile's own offset of 4 its y
  // is 7.5.
  EXPECT_EQ(scene.icons()[0].bounds, (frame::Bounds{{3.5f, 7.5f}, {13, 13}}));
  EXPECT_EQ(scene.icons()[0].color, Theme(false, false).text);
  EXPECT_EQ(scene.icons()[1].bounds, (frame::Bounds{{26, 6}, {16, 16}}));
  ASSERT_EQ(scene.glyphs().size(), 1u);
  EXPECT_EQ(scene.glyphs()[0].font_size, 11) << "a small tile's letter";
  for (const frame::Quad& q : scene.quads())
    if (q.bounds.size.width == 20) {
      EXPECT_EQ(q.corner_radii.top_left, 6);
    }
}

}  // namespace
}  // namespace zorv_ui::components::rows
