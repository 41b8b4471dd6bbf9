/*
 * Draws chips in a TestView and checks what was painted, reading quads for box and border, icon
 * sprites for marks and glyphs for text. The first two tests find the box through chip(), which
 * joins the separately painted border and fill into one quad. The others cover how width limits
 * affect the text and what an out-of-range lane does. Expected colours come from a Theme built
 * with the same flags as the one in use.
 */
#include "zorv_ui/components/ref_label.h"

#include <gtest/gtest.h>

#include <vector>

#include "zorv_ui/components/controls/test_view.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::ref_label {
namespace {

using components::testing::glyphs_in;
using components::testing::icons_in;
using components::testing::TestView;
using theme::Theme;

// The chip is the only box with a border in these views; the border is painted apart, over
// the children, so the chip's background comes from the quad below it.
std::optional<frame::Quad> chip(TestView& v) {
  // Takes the first quad with a 1 px top border, so it suits views holding a single chip; the
  // width test below has two and gathers its own list.
  for (const frame::Quad& border : v.w().scene().quads()) {
    if (border.border_widths.top != 1) continue;
    frame::Quad q = border;
    // Clears whatever background the border quad carries, so a chip whose fill was not painted
    // cannot pass by accident.
    q.background = {};
    // The fill is recognised by having exactly the border's bounds and no border of its own. If
    // several match, the last one painted wins.
    for (const frame::Quad& fill : v.w().scene().quads())
      if (fill.bounds == border.bounds && fill.border_widths.top == 0) q.background = fill.background;
    return q;
  }
  return std::nullopt;
}

TEST(RefLabelTest, ColoursOfALaneTintedChipInBothThemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    TestView v([](frame::Window&, frame::App&) {
      return RefLabel{.label = "main", .kind = RefLabelKind::Local, .lane = 3};
    });
    // The view exists before the theme is replaced, so it must be redrawn before its scene can
    // show the new colours.
    v.app().set_global(Theme(dark, false));
    v.redraw();
    auto q = chip(v);
    // Stops the test here when no chip was painted, because the lines below dereference the
    // optional.
    ASSERT_TRUE(q);
    frame::Hsla lane = theme::hsla_of(dark ? 0xB398EA : 0x7B59B6);
    // The lane colour's alpha is scaled by the theme's tint alpha, 0.14 in dark and 0.11 in light,
    // while the icon further down keeps the lane colour at full strength.
    EXPECT_EQ(q->background.color, lane.alpha_scaled(dark ? 0.14f : 0.11f));
    EXPECT_TRUE(q->border_colors.top.is_transparent());
    EXPECT_EQ(q->bounds.size.height, 20);
    auto icons = icons_in(v.w().scene(), q->bounds);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].path, "icons/local.svg");
    EXPECT_EQ(icons[0].color, lane);
    ASSERT_FALSE(v.w().scene().glyphs().empty());
    EXPECT_EQ(v.w().scene().glyphs()[0].color, Theme(dark, false).text);
    if (!dark) {
      EXPECT_EQ(Theme(false, false).text, theme::hsla_of(0x22151A));
    }
  }
}

TEST(RefLabelTest, IconsAndBordersByKind) {
  const Theme t(false, false);
  struct Case {
    const char* name;
    RefLabel label;
    std::vector<frame::SharedString> icons;
    frame::Hsla border;
  };
  std::vector<Case> cases;
  cases.push_back({"current", RefLabel{.label = "main", .kind = RefLabelKind::Current},
                   {"icons/check.svg", "icons/local.svg"}, t.accent_border});
  // Outlining replaces the accent border but leaves the accent icons and background, which the
  // loop checks for this case as well.
  cases.push_back({"current outlined", RefLabel{.label = "main", .outlined = true, .kind = RefLabelKind::Current},
                   {"icons/check.svg", "icons/local.svg"}, t.border_strong});
  cases.push_back({"remote, chevron", RefLabel{.label = "origin/main", .chevron = true, .kind = RefLabelKind::Remote},
                   {"icons/remote.svg", "icons/chevron-down.svg"}, frame::transparent_black()});
  // The kind's icon comes first and the remote mark second; the loop compares icons by position,
  // so the order matters.
  cases.push_back({"local on its remote", RefLabel{.label = "main", .on_remote = true, .kind = RefLabelKind::Local},
                   {"icons/local.svg", "icons/remote.svg"}, frame::transparent_black()});
  cases.push_back({"tag", RefLabel{.label = "v1", .kind = RefLabelKind::Tag}, {"icons/tag.svg"},
                   frame::transparent_black()});
  cases.push_back({"stash", RefLabel{.label = "s", .kind = RefLabelKind::Stash}, {"icons/stash.svg"},
                   frame::transparent_black()});
  cases.push_back({"detached", RefLabel{.label = "HEAD", .kind = RefLabelKind::Detached}, {"icons/detached.svg"},
                   frame::transparent_black()});
  // Without a kind the switch is skipped, leaving the chevron as the sole icon.
  cases.push_back({"no kind, chevron", RefLabel{.label = "3 more", .chevron = true}, {"icons/chevron-down.svg"},
                   frame::transparent_black()});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passes a copy, since rendering consumes the label while the case is still read below and the
    // view may be built again.
    TestView v([&c](frame::Window&, frame::App&) { return RefLabel(c.label); });
    auto q = chip(v);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->border_colors.top, c.border);
    auto icons = icons_in(v.w().scene(), q->bounds);
    ASSERT_EQ(icons.size(), c.icons.size());
    for (size_t i = 0; i < icons.size(); ++i) {
      EXPECT_EQ(icons[i].path, c.icons[i]);
      EXPECT_EQ(icons[i].bounds.size.width, 12);
      // No case sets a lane, so every chip that is not current falls back to the default lane 0.
      EXPECT_EQ(icons[i].color, c.label.kind == RefLabelKind::Current ? t.accent_foreground : t.lane(0));
    }
    if (c.label.kind == RefLabelKind::Current) {
      EXPECT_EQ(q->background.color, t.accent_tint);
    }
  }
}

TEST(RefLabelTest, AMaximumWidthCutsTheTextWithoutItTheChipKeepsItsSize) {
  TestView v(
      [](frame::Window&, frame::App&) {
        return frame::v_flex()
            .gap(frame::px(4))
            .child(frame::h_flex().id("capped").child(RefLabel{.max_width = 80.0f, .label = "feature/a-long-branch-name"}))
            .child(frame::h_flex().id("squeezed").w(frame::px(40)).child(RefLabel{.label = "release"}));
      },
      {300, 120});
  // Quads are collected in paint order, so index 0 is the capped chip and index 1 the one in the
  // narrow row.
  std::vector<frame::Quad> chips;
  for (const frame::Quad& q : v.w().scene().quads())
    if (q.border_widths.top == 1) chips.push_back(q);
  ASSERT_EQ(chips.size(), 2u);
  // The name has 26 characters. At 5.5 px each they take 143 px, and padding and border bring that
  // to 157 px, well over the cap, so the chip must end at exactly 80 px.
  EXPECT_EQ(chips[0].bounds.size.width, 80);
  std::u32string capped = glyphs_in(v.w().scene(), chips[0].bounds);
  EXPECT_TRUE(capped.starts_with(U"feat"));
  // The cut is at the end: the text keeps its first letters and closes with the ellipsis.
  EXPECT_EQ(capped.back(), U'\u2026');
  // 7 glyphs at 5.5 px plus 12 px of padding and 2 of border: wider than its 40 px row.
  EXPECT_EQ(chips[1].bounds.size.width, 7 * 5.5f + 12 + 2);
}

TEST(RefLabelDeathTest, ALaneBeyondSevenStopsTheProgram) {
  // Eight is the first value out of range. The statement runs in a child process, which must die
  // with a message matching the pattern; the view is built inside it because rendering is what
  // looks up the lane.
  EXPECT_DEATH(
      {
        TestView v([](frame::Window&, frame::App&) { return RefLabel{.label = "x", .lane = 8}; });
      },
      "lane colour index");
}

}  // namespace
}  // namespace zorv_ui::components::ref_label
