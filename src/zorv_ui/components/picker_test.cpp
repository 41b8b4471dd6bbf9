/*
 * Draws picker rows and popovers in a headless view and checks the resulting scene: fills, icons,
 * glyphs, clips, shadows and bounds. Input is simulated with pointer moves and presses, and
 * animations are stepped with the test clock. Handlers write into local variables by reference, so
 * those variables are declared before the view that uses them. After an input or a clock step the
 * tests let the work settle or redraw before reading the scene again.
 */
#include "zorv_ui/components/picker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "zorv_base/utf8.h"
#include "zorv_ui/components/controls/view_testing.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::picker {
namespace {

using ::testing::HasSubstr;
using components::testing::icons_in;
using components::testing::TestView;
using theme::Theme;

// Takes each row through rest, hover, press and release at its centre and compares the fill after
// each of the first three steps, then the number of clicks after the release.
TEST(PickerItem, FillsOfTheHighlightedDisabledAndPressedItem) {
  const Theme t(false, false);
  struct Case {
    const char* name;
    bool highlighted, disabled;
    // An empty value means that no fill is painted for the row at all, not that its colour is
    // unknown.
    std::optional<frame::Hsla> rest, hovered, pressed;
    int clicks;
  };
  // The same blend as in PickerItem::render; the plain and the highlighted row share it.
  const frame::Hsla press = theme::over(t.pressed, t.row_active);
  const std::vector<Case> cases{
      {"plain: no hover fill of its own", false, false, std::nullopt, std::nullopt, press, 1},
      {"highlighted", true, false, t.row_active, t.row_active, press, 1},
      {"highlighted and disabled", true, true, std::nullopt, std::nullopt, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int clicks = 0;
    TestView v([&](frame::Window&, frame::App&) {
      return frame::div().w(frame::px(240)).child(
          PickerItem("item", "Clone repository\u2026")
              .highlighted(c.highlighted)
              .disabled(c.disabled)
              .on_click([&](const frame::ClickEvent&, frame::Window&, frame::App&) { ++clicks; }));
    });
    auto fill = [&]() -> std::optional<frame::Hsla> {
      auto q = v.quad_of("item");
      return q ? std::optional(q->background.color) : std::nullopt;
    };
    EXPECT_EQ(v.bounds("item").size.height, 32);
    EXPECT_EQ(fill(), c.rest);
    v.w().mouse_move(v.center("item"));
    v.kit.t.run_until_parked();
    EXPECT_EQ(fill(), c.hovered);
    v.w().mouse_down(v.center("item"));
    v.kit.t.run_until_parked();
    EXPECT_EQ(fill(), c.pressed);
    v.w().mouse_up(v.center("item"));
    v.kit.t.run_until_parked();
    EXPECT_EQ(clicks, c.clicks);
    if (c.disabled) {
      ASSERT_FALSE(v.w().scene().glyphs().empty());
      // The row's opacity is multiplied into the glyph's own alpha, so opaque label text ends up
      // at 0.45.
      EXPECT_NEAR(v.w().scene().glyphs()[0].color.a, 0.45f, 1e-4);
    }
  }
}

TEST(PickerItem, PartsInOrderPushedToTheRightAndClipped) {
  const Theme t(false, false);
  std::vector<bool> hovers;
  TestView v(
      [&](frame::Window&, frame::App&) {
        return frame::v_flex()
            .w(frame::px(300))
            .child(PickerItem("full", "Repo")
                       .icon(IconName::Folder)
                       .key_hint("Ctrl+O")
                       .dot()
                       .checked()
                       .trailing_icon(IconName::ChevronRight)
                       .on_hover([&](bool on, frame::Window&, frame::App&) { hovers.push_back(on); }))
            .child(PickerItem("long", std::string(80, 'L')).detail(std::string(80, 'd')).key_hint(std::string(80, 'k')));
      },
      {340, 120});
  frame::Bounds full = v.bounds("full");
  auto icons = icons_in(v.w().scene(), full);
  // An assertion that stops the test, because the lines below index all three icons.
  ASSERT_EQ(icons.size(), 3u);
  EXPECT_EQ(icons[0].path, "icons/folder.svg");
  EXPECT_EQ(icons[0].bounds.size.width, 16);
  EXPECT_EQ(icons[1].path, "icons/check.svg");
  EXPECT_EQ(icons[1].color, t.text);
  EXPECT_EQ(icons[2].path, "icons/chevron-right.svg");
  EXPECT_EQ(icons[2].color, t.text_faint);
  // Without a detail the rest still sits at the right end: the trailing icon ends 8 px short.
  EXPECT_EQ(icons[2].bounds.origin.x + 15, full.origin.x + full.size.width - 8);
  // The dot has no id, so it is recognised by its size of 8 by 8 px.
  std::optional<frame::Quad> dot;
  for (const frame::Quad& q : v.w().scene().quads())
    if (q.bounds.size == frame::Size<float>{8, 8}) dot = q;
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->background.color, t.warning);
  EXPECT_LT(dot->bounds.origin.x, icons[1].bounds.origin.x);

  // A long label is clipped at 60 %, the key hint at 40 %; the detail ends in an ellipsis.
  frame::Bounds long_row = v.bounds("long");
  // The row's padding of 8 px on both sides is taken off, as percentages refer to the inner width:
  // 300 - 16 = 284, which gives clips of 170.4 px for the label and 113.6 px for the hint.
  float width = long_row.size.width - 16;
  float label_clip = 0, hint_clip = 0;
  std::u32string detail;
  // The letters L, k and d occur in no text of the first row, so a glyph alone tells which part of
  // the long row it belongs to.
  for (const frame::GlyphSprite& g : v.w().scene().glyphs()) {
    if (g.glyph == U'L') label_clip = g.clip.size.width;
    if (g.glyph == U'k') hint_clip = g.clip.size.width;
    if (g.glyph == U'd' || g.glyph == U'\u2026') detail.push_back(g.glyph);
  }
  EXPECT_FLOAT_EQ(label_clip, width * 0.6f);
  EXPECT_FLOAT_EQ(hint_clip, width * 0.4f);
  // Label and hint together may take the full 100 %, which leaves the detail no room; drawing none
  // of it is therefore accepted too.
  EXPECT_TRUE(detail.empty() || detail.back() == U'\u2026');

  v.w().mouse_move(full.center());
  v.kit.t.run_until_parked();
  // 60 px below the centre of a 32 px row is 44 px below its edge, past the second row as well.
  // One enter and one leave have to be reported.
  v.w().mouse_move({full.center().x, full.center().y + 60});
  v.kit.t.run_until_parked();
  EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
}

// Label, detail and hint each carry a different control: a right-to-left override, a line feed and
// a left-to-right isolate. Drawn raw, they could reorder the text or break the line.
TEST(PickerItem, ControlsInTheNamesItShowsAreDrawnAsEscapes) {
  TestView v(
      [&](frame::Window&, frame::App&) {
        return frame::div().w(frame::px(600)).child(
            PickerItem("repo", "rtl\u202Etxt").detail("~/a\nb").key_hint("main\u2066"));
      },
      {640, 60});
  std::string drawn;
  for (char32_t g : components::testing::glyphs_in(v.w().scene(), v.bounds("repo"))) zorv_base::append_utf8(drawn, g);
  for (const char* shown : {"rtl\\u202Etxt", "~/a\\u000Ab", "main\\u2066"})
    EXPECT_THAT(drawn, HasSubstr(shown));
  EXPECT_EQ(v.bounds("repo").size.height, 32) << "one line";
}

TEST(Popover, SurfaceShadowsAndEnterAnimation) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const Theme t(dark, false);
    TestView v([](frame::Window&, frame::App&) {
      return Popover("pop", 240).child(PickerItem("a", "Add repository\u2026"));
    });
    // The theme is replaced when the view already exists, so it takes a redraw before anything is
    // measured.
    v.app().set_global(t);
    v.redraw();
    // It fades in while sliding 4 px down: half-way through the 150 ms the eased progress is 7/8.
    frame::Bounds start = v.bounds("pop");
    v.kit.t.advance_clock(std::chrono::milliseconds(75));
    v.redraw();
    frame::Bounds half = v.bounds("pop");
    // The eased progress is 1 - 0.5³ = 0.875, so 3.5 of the 4 px are covered and the fill has
    // 0.875 of its alpha.
    EXPECT_NEAR(half.origin.y - start.origin.y, 4 * 0.875f, 1e-3);
    ASSERT_TRUE(v.quad_of("pop"));
    EXPECT_NEAR(v.quad_of("pop")->background.color.a, t.elevated.a * 0.875f, 1e-4);
    // 75 + 200 ms is well past the 150 ms of the animation.
    v.kit.t.advance_clock(std::chrono::milliseconds(200));
    v.redraw();
    frame::Bounds settled = v.bounds("pop");
    EXPECT_NEAR(settled.origin.y - start.origin.y, 4, 1e-3);
    EXPECT_EQ(settled.size.width, 240);

    float k = dark ? 0.5f : 0.26f;
    std::vector<frame::Shadow> shadows = v.shadows();
    ASSERT_EQ(shadows.size(), 2u);
    EXPECT_FLOAT_EQ(shadows[0].color.a, t.shadow.a * k);
    EXPECT_EQ(shadows[0].blur, 32);
    EXPECT_EQ(shadows[0].bounds.origin.y, settled.origin.y + 12);
    // The second, tighter shadow has a third of the first one's strength: about 0.087 in the light
    // theme and 0.167 in the dark one, so the cap of 1 does not come into play here.
    EXPECT_FLOAT_EQ(shadows[1].color.a, t.shadow.a * std::min(1.0f, k / 3));
    EXPECT_EQ(shadows[1].blur, 6);
    auto border = v.border_of("pop");
    ASSERT_TRUE(border);
    EXPECT_EQ(border->border_colors.top, t.overlay_border);
    ASSERT_TRUE(v.quad_of("pop"));
    EXPECT_EQ(v.quad_of("pop")->background.color, t.elevated);
  }
}

// Three layers share the top left corner: the root over the whole window, a 200 by 100 px box, and
// the popover, 160 px wide, on top. The popover's centre lies within all of them, so each layer
// below would react if the event got through.
TEST(Popover, PressesAndHoverStopAtThePopover) {
  int beneath = 0, outside = 0;
  bool hovered_beneath = false;
  TestView v(
      [&](frame::Window&, frame::App&) {
        return frame::div()
            .id("outside")
            .size_full()
            .on_mouse_down(frame::MouseButton::Left, [&](const frame::MouseDownEvent&, frame::Window&, frame::App&) {
              ++outside;
            })
            .child(frame::div()
                       .id("beneath")
                       .absolute()
                       .top(frame::px(0))
                       .left(frame::px(0))
                       .w(frame::px(200))
                       .h(frame::px(100))
                       .on_hover([&](bool on, frame::Window&, frame::App&) { hovered_beneath = on; })
                       .on_click([&](const frame::ClickEvent&, frame::Window&, frame::App&) { ++beneath; }))
            .child(frame::div().absolute().top(frame::px(0)).left(frame::px(0)).child(
                Popover("pop", 160).child(frame::div().h(frame::px(60)))));
      },
      {300, 200});
  // Lets the enter animation end, so that the centre taken next no longer moves.
  v.kit.t.advance_clock(std::chrono::milliseconds(200));
  v.redraw();
  frame::Point<float> inside = v.center("pop");
  v.w().click(inside);
  v.w().mouse_down(inside, frame::MouseButton::Right);
  v.w().mouse_up(inside, frame::MouseButton::Right);
  v.kit.t.run_until_parked();
  EXPECT_EQ(beneath, 0);
  EXPECT_EQ(outside, 0);
  EXPECT_FALSE(hovered_beneath);
  // This point lies outside both the box and the popover. It also proves that the root's handler
  // works, so the zero above does not come from a dead listener.
  v.w().click({250, 150});
  EXPECT_EQ(outside, 1) << "outside the popover presses go on";
}

}  // namespace
}  // namespace zorv_ui::components::picker
