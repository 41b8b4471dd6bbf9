/*
 * Renders each kind of row in a TestView and compares the painted scene with the theme: glyphs for
 * text, icon sprites for marks, quads for fills. Rows are found by element id, and their bounds
 * limit which sprites are read. Tests that change state do so through variables the view captures
 * by reference, followed by a redraw; pointer tests move or click and then read the cursor, the
 * fill or a counter. Animation is driven by advancing the test clock by hand, so its angles are
 * exact.
 */
#include "zorv_ui/components/rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numbers>
#include <optional>
#include <vector>

#include "frame/text.h"
#include "zorv_ui/components/controls/view_testing.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::rows {
namespace {

using components::testing::glyphs_in;
using components::testing::icons_in;
using components::testing::TestView;
using theme::Theme;

// The chevron's rotation when open, a quarter turn in radians.
constexpr float kQuarter = std::numbers::pi_v<float> / 2;

// The x of the first glyph painted inside `b`.
std::optional<float> first_glyph_x(const frame::Scene& scene, const frame::Bounds& b) {
  // Returns the first match in paint order, which is the leftmost glyph only if the text is
  // painted from left to right. The point tested lies one pixel above the glyph's origin.
  for (const frame::GlyphSprite& g : scene.glyphs())
    if (b.contains({g.origin.x, g.origin.y - 1})) return g.origin.x;
  return std::nullopt;
}

TEST(SidebarRow, DepthIndentsTheContentButNotTheRightPadding) {
  // Each pair is a depth and the expected inset, 8 + 16 * depth: 8, 24 and 56. Depth 2 would give
  // 40.
  for (auto [depth, left] : {std::pair<size_t, float>{0, 8}, {1, 24}, {3, 56}}) {
    SCOPED_TRACE(depth);
    TestView v([depth](frame::Window&, frame::App&) {
      return frame::div().w(frame::px(200)).child(
          SidebarRow{.id = "row", .label = "main", .count = frame::SharedString("7"), .depth = depth});
    });
    frame::Bounds row = v.bounds("row");
    EXPECT_EQ(row.size.height, 28);
    EXPECT_EQ(first_glyph_x(v.w().scene(), row), row.origin.x + left);
    // The badge keeps the right edge: "7" at 11 px is 5.5 px wide, 8 px from the row's end.
    const frame::GlyphSprite& last = v.w().scene().glyphs().back();
    // The count is added after the label, so its single digit is the last glyph painted. In the
    // 200 px row it should begin 186.5 px from the left whatever the depth.
    EXPECT_EQ(last.glyph, U'7');
    EXPECT_FLOAT_EQ(last.origin.x, row.origin.x + row.size.width - 8 - 5.5f);
  }
}

TEST(SidebarRow, ANameLosesItsMiddleAndASentenceItsEnd) {
  // Both rows are 120 px wide, which leaves 104 px between the paddings, less than either text
  // needs.
  TestView v([](frame::Window&, frame::App&) {
    return frame::v_flex()
        .child(frame::div().w(frame::px(120)).child(SidebarRow{.id = "name", .label = "feature/long-topic-name/x"}))
        .child(frame::div().w(frame::px(120)).child(
            SidebarRow{.id = "sentence", .label = "WIP on main: 1a2b3c4 First", .cut_at_end = true}));
  });
  std::u32string name = glyphs_in(v.w().scene(), v.bounds("name"));
  std::u32string sentence = glyphs_in(v.w().scene(), v.bounds("sentence"));
  ASSERT_FALSE(name.empty());
  ASSERT_FALSE(sentence.empty());
  // Both ends of the name must survive, so the ellipsis found below has to lie between them.
  EXPECT_TRUE(name.starts_with(U"feat") && name.ends_with(U"/x")) << name.size();
  // Needed besides the check on the ends, since an uncut name would pass that one too.
  EXPECT_NE(name.find(U'\u2026'), std::u32string::npos);
  EXPECT_TRUE(sentence.starts_with(U"WIP on") && sentence.ends_with(U"\u2026")) << sentence.size();
}

TEST(SidebarRow, TheCurrentRowShowsACheckInAccentColours) {
  const Theme t(false, false);
  struct Case {
    const char* name;
    RowLeading leading;
    bool current;
    RowFlags flags;
    std::vector<frame::SharedString> icons;
    frame::Hsla icon_color;
    std::optional<frame::Hsla> fill;
  };
  // The disclosure case shows that the check mark replaces a chevron too, and the one without
  // leading that current alone adds no icon. The last case combines both states: accent colours
  // for icon and text, but the active fill behind them.
  const std::vector<Case> cases{
      {"plain icon", IconName(IconName::Branch), false, {}, {"icons/branch.svg"}, t.icon, std::nullopt},
      {"current icon", IconName(IconName::Branch), true, {}, {"icons/check.svg"}, t.accent_foreground, std::nullopt},
      {"current disclosure", Disclosure{.open = true}, true, {}, {"icons/check.svg"}, t.accent_foreground,
       std::nullopt},
      {"current without leading", NoLeading{}, true, {}, {}, t.accent_foreground, std::nullopt},
      {"active", IconName(IconName::Tag), false, {.active = true}, {"icons/tag.svg"}, t.row_active_text,
       t.row_active},
      {"active and current", IconName(IconName::Tag), true, {.active = true}, {"icons/check.svg"},
       t.accent_foreground, t.row_active},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestView v([&c](frame::Window&, frame::App&) {
      return frame::div().w(frame::px(200)).child(
          SidebarRow{.leading = c.leading, .id = "row", .label = "main", .flags = c.flags, .current = c.current});
    });
    auto icons = icons_in(v.w().scene(), v.bounds("row"));
    // Asserted rather than expected, because the loop below indexes both lists together and must
    // not run past the shorter one.
    ASSERT_EQ(icons.size(), c.icons.size());
    for (size_t i = 0; i < icons.size(); ++i) {
      EXPECT_EQ(icons[i].path, c.icons[i]);
      EXPECT_EQ(icons[i].color, c.icon_color);
    }
    auto fill = v.quad_of("row");
    // A row without a background paints no quad, so a missing quad is compared as an empty value.
    EXPECT_EQ(fill ? std::optional(fill->background.color) : std::nullopt, c.fill);
    ASSERT_FALSE(v.w().scene().glyphs().empty());
    // The rows have no count, so the first glyph belongs to the label. The nested choice mirrors
    // the precedence in render: current, then active, then plain.
    EXPECT_EQ(v.w().scene().glyphs()[0].color, c.current ? t.accent_foreground : c.flags.active ? t.row_active_text : t.text);
  }
}

TEST(SidebarRow, ADisabledRowIgnoresClicksButADisabledHeaderDoesNot) {
  // The counters are captured by reference and live in the test body, so they keep counting when
  // the view is built again.
  int row_clicks = 0, header_clicks = 0;
  TestView v(
      [&](frame::Window&, frame::App&) {
        return frame::v_flex()
            .w(frame::px(200))
            .child(SidebarRow{.id = "row", .label = "main", .flags = {.disabled = true}}.on_click(
                [&](const frame::ClickEvent&, frame::Window&, frame::App&) { ++row_clicks; }))
            .child(SectionHeader{.id = "header", .label = "Branches", .flags = {.disabled = true}}.on_click(
                [&](const frame::ClickEvent&, frame::Window&, frame::App&) { ++header_clicks; }));
      },
      {300, 120});
  v.w().click(v.center("row"));
  // The cursor is read where the click left the pointer. A disabled row gets neither the handler
  // nor the pointing hand, so both this and the counter must show nothing.
  EXPECT_NE(v.w().platform_window().cursor(), frame::CursorStyle::PointingHand);
  v.w().click(v.center("header"));
  // The header passes false to attach_click whatever its flags say, so it keeps both hand and
  // handler.
  EXPECT_EQ(v.w().platform_window().cursor(), frame::CursorStyle::PointingHand);
  EXPECT_EQ(row_clicks, 0);
  EXPECT_EQ(header_clicks, 1);
  // Both are dimmed: their text is drawn at 45 %.
  for (const frame::GlyphSprite& g : v.w().scene().glyphs()) EXPECT_NEAR(g.color.a, kDisabledOpacity, 1e-4);
}

TEST(SectionHeader, TheCountBadgeAndAnUntruncatedTitle) {
  TestView v([](frame::Window&, frame::App&) {
    return frame::v_flex()
        .child(frame::div().w(frame::px(200)).child(SectionHeader{.id = "zero", .label = "Tags"}.count(0)))
        .child(frame::div().w(frame::px(200)).child(SectionHeader{.id = "twice", .label = "Tags"}.count(12).count(3)))
        .child(frame::div().w(frame::px(40)).child(SectionHeader{.id = "narrow", .label = "Branches"}));
  });
  // The chevron is an icon and adds no glyph, so the title and the badge read as one string. The 0
  // must be there.
  EXPECT_EQ(glyphs_in(v.w().scene(), v.bounds("zero")), U"Tags0");
  // The second call replaced the first; had the badges added up or piled up, this would read 15 or
  // 123.
  EXPECT_EQ(glyphs_in(v.w().scene(), v.bounds("twice")), U"Tags3");
  // In a column narrower than the title, the title keeps every letter.
  frame::Bounds narrow = v.bounds("narrow");
  // The letters spill beyond the 40 px header, so the search box is widened to 200 px from the
  // same origin to catch them all.
  EXPECT_EQ(glyphs_in(v.w().scene(), {narrow.origin, {200, narrow.size.height}}), U"Branches");
}

TEST(DisclosureChevron, TurnsOnceForEachKey) {
  // Captured by reference, so a change to either is picked up at the next redraw without building
  // a new view.
  bool open = false;
  std::optional<uint64_t> key;
  TestView v([&](frame::Window&, frame::App&) {
    return frame::div().w(frame::px(200)).child(SectionHeader{.animation = key, .id = "h", .label = "Tags", .open = open});
  });
  // Uses EXPECT because ASSERT needs a function that returns void, and this lambda returns the
  // angle. With no icon it gives -1, an angle that no step of the test expects.
  auto rotation = [&] {
    auto icons = icons_in(v.w().scene(), v.bounds("h"));
    EXPECT_EQ(icons.size(), 1u);
    return icons.empty() ? -1.0f : icons[0].rotation;
  };
  EXPECT_EQ(rotation(), 0);
  open = true;  // without a key it jumps
  v.redraw();
  EXPECT_FLOAT_EQ(rotation(), kQuarter);

  // The state and the key change together: the key makes the chevron turn, and the new state
  // decides the direction.
  open = false;
  key = 1;
  v.redraw();
  EXPECT_FLOAT_EQ(rotation(), kQuarter) << "closing starts from down";
  // Sixty of the 120 ms puts the animation at half its time.
  v.kit.t.advance_clock(std::chrono::milliseconds(60));
  v.redraw();
  // Cubic ease-out at 0.5 is 1 - 0.5³ = 0.875, so the closing chevron has turned back most of the
  // way and stands at 0.125 of a quarter turn, about 0.196 radians.
  float eased = 1 - 0.5f * 0.5f * 0.5f;
  EXPECT_NEAR(rotation(), kQuarter - eased * kQuarter, 1e-4);
  v.kit.t.advance_clock(std::chrono::milliseconds(60));
  v.redraw();
  EXPECT_NEAR(rotation(), 0, 1e-4);
  // Far beyond the end of the turn: a replay under the same key would have to show up in the angle
  // by the next redraw.
  v.kit.t.advance_clock(std::chrono::milliseconds(500));
  v.redraw();
  EXPECT_NEAR(rotation(), 0, 1e-4) << "the same key does not replay";

  open = true;
  key = 2;
  v.redraw();
  EXPECT_NEAR(rotation(), 0, 1e-4) << "a new key starts a new turn";
  // The full duration in one step, which must land on the end position.
  v.kit.t.advance_clock(std::chrono::milliseconds(120));
  v.redraw();
  EXPECT_NEAR(rotation(), kQuarter, 1e-4);
}

TEST(ListRow, SelectedAndActiveFillsWithTheHoverOverlayOnTop) {
  // Two similar theme colours are at play: row_hover is the resting fill of an active row, and
  // hover is the overlay under the pointer.
  const Theme t(false, false);
  struct Case {
    const char* name;
    bool selected;
    RowFlags flags;
    std::optional<frame::Hsla> rest;
    frame::Hsla hover;
  };
  // Built in the same order as in render: the active tint on the selection first, then the hover
  // overlay on the result. Blending in another order could give a different colour.
  const frame::Hsla selected_active = theme::over(t.row_hover, t.row_selected);
  const std::vector<Case> cases{
      {"plain", false, {}, std::nullopt, t.hover},
      {"selected", true, {}, t.row_selected, theme::over(t.hover, t.row_selected)},
      {"active", false, {.active = true}, t.row_hover, theme::over(t.hover, t.row_hover)},
      {"selected and active", true, {.active = true}, selected_active, theme::over(t.hover, selected_active)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestView v([&c](frame::Window&, frame::App&) {
      return frame::div().w(frame::px(200)).child(
          ListRow("row").selected(c.selected).flags(c.flags).child(frame::div().w(frame::px(20)).h(frame::px(10))));
    });
    frame::Bounds b = v.bounds("row");
    // The row fills its 200 px parent and keeps its fixed height of 32 px, although its one cell
    // is only 10 px tall.
    EXPECT_EQ(b.size, (frame::Size<float>{200, 32}));
    auto rest = v.quad_of("row");
    EXPECT_EQ(rest ? std::optional(rest->background.color) : std::nullopt, c.rest);
    v.w().mouse_move(b.center());
    v.kit.t.run_until_parked();
    // The plain row has no quad until it is hovered, so its presence is checked before the colour
    // is read.
    ASSERT_TRUE(v.quad_of("row"));
    EXPECT_EQ(v.quad_of("row")->background.color, c.hover);
  }
}

TEST(ListRow, ChildrenStartAtTheLeftEdgeAndStopSixteenPixelsShortOfTheRight) {
  // The cell grows to fill the row, so its bounds show the space that the row leaves to its
  // content: 184 of 200 px.
  TestView v([](frame::Window&, frame::App&) {
    return frame::div().w(frame::px(200)).child(
        ListRow("row").child(frame::div().id("cell").flex_1().h(frame::px(10))));
  });
  frame::Bounds row = v.bounds("row"), cell = v.bounds("cell");
  EXPECT_EQ(cell.origin.x, row.origin.x);
  EXPECT_EQ(cell.size.width, 200 - 16);
}

TEST(RepoRow, TileNameBadgeAndChooserMark) {
  const Theme t(false, false);
  const frame::Hsla accent = theme::hsla_of(0x2B6CB0);
  // The first of the three rows is the one with a handler, so every count comes from it.
  int clicks = 0;
  TestView v(
      [&](frame::Window&, frame::App&) {
        return frame::v_flex()
            .w(frame::px(260))
            .child(RepoRow{.badge = 0, .id = "repo", .name = "lorvandel", .detail = frame::SharedString("~/src"),
                           .accent = accent}
                       .on_click([&](const frame::ClickEvent&, frame::Window&, frame::App&) { ++clicks; }))
            .child(RepoRow{.id = "add", .name = "Add repository", .accent = accent, .add = true})
            .child(RepoRow{.id = "plain", .name = "notes"});
      },
      {300, 200});
  const frame::Scene& scene = v.w().scene();
  // The tile's initial is upper-cased; the badge reads "● 0"; a clickable row ends in the mark.
  EXPECT_EQ(glyphs_in(scene, v.bounds("repo")), U"Llorvandel~/src\u25CF 0");
  // The tile of a repository shows a letter and not an icon, so the chooser mark is the single
  // icon in this row.
  auto repo_icons = icons_in(scene, v.bounds("repo"));
  ASSERT_EQ(repo_icons.size(), 1u);
  EXPECT_EQ(repo_icons[0].path, "icons/chevrons-up-down.svg");
  EXPECT_EQ(repo_icons[0].color, t.text_faint);

  // The add row: the plus tile on the neutral fill despite the accent, and a muted name.
  auto add_icons = icons_in(scene, v.bounds("add"));
  // One icon also means no chooser mark: the add entry has no handler here, and being an add entry
  // does not bring the mark by itself.
  ASSERT_EQ(add_icons.size(), 1u);
  EXPECT_EQ(add_icons[0].path, "icons/plus.svg");
  // The row's only text is its name, because the plus is an icon and neither detail nor badge is
  // set. Every glyph inside it must therefore be muted.
  for (const frame::GlyphSprite& g : scene.glyphs())
    if (v.bounds("add").contains({g.origin.x, g.origin.y - 1})) {
      EXPECT_EQ(g.color, t.text_muted);
    }

  // Without a handler: no mark and no hand, but the hover overlay still shows.
  EXPECT_TRUE(icons_in(scene, v.bounds("plain")).empty());
  // The hover look comes from interactive_surface and the hand from attach_click, so a row without
  // a handler gets the first but not the second.
  v.w().mouse_move(v.center("plain"));
  v.kit.t.run_until_parked();
  EXPECT_NE(v.w().platform_window().cursor(), frame::CursorStyle::PointingHand);
  ASSERT_TRUE(v.quad_of("plain"));
  EXPECT_EQ(v.quad_of("plain")->background.color, t.hover);
  v.w().click(v.center("repo"));
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace zorv_ui::components::rows
