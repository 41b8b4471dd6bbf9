/*
 * Renders buttons in a test view and checks the resulting scene: bounds, quads, shadows, glyphs
 * and icons, compared with values from a light theme. The tables of cases pin down the sizes and
 * the colours of the styles, and the later tests drive the mouse, keyboard and clock. View
 * callbacks capture test locals by reference, so a test changes a local, redraws, and then looks
 * at the scene again. After simulated input, pending work is usually run to completion before the
 * scene is read.
 */
#include "zorv_ui/components/controls/button.h"

#include <gtest/gtest.h>

#include <chrono>

#include "zorv_ui/components/controls/test_view.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::controls {
namespace {

using testing::TestView;
using theme::Theme;

// Expected colours are read from this instance, so the comparisons hold only while the view
// renders with an equal theme.
const Theme kLight(false, false);

TEST(ButtonTest, SizesAndTheSquareIconButton) {
  struct Case {
    ButtonSize size;
    float height, padding, text;
  };
  // The numbers repeat button_metrics on purpose, so that a change there has to be confirmed here.
  for (const Case& c : {Case{ButtonSize::Large, 32, 12, 13}, Case{ButtonSize::Medium, 24, 8, 12},
                        Case{ButtonSize::Small, 20, 8, 11}}) {
    SCOPED_TRACE(static_cast<int>(c.size));
    TestView v([&](frame::Window&, frame::App&) {
      // Ghost sets no border, which leaves padding and text as the only parts of the expected
      // width. For "OK" at Medium that is 2 * 8 + 2 * 6 = 28, and two characters at half the font
      // size add up to c.text.
      return frame::h_flex()
          .gap(frame::px(4))
          .child(Button("text", "OK").style(ButtonStyle::Ghost).size(c.size))
          .child(Button("square", "").icon(IconName::Plus).style(ButtonStyle::Ghost).size(c.size))
          .child(Button("empty", "").style(ButtonStyle::Ghost).size(c.size));
    });
    // The fixed text system advances half the font size per character.
    EXPECT_EQ(v.bounds("text").size, (frame::Size<float>{2 * c.padding + c.text, c.height}));
    EXPECT_EQ(v.bounds("square").size, (frame::Size<float>{c.height, c.height}));
    EXPECT_EQ(v.bounds("empty").size, (frame::Size<float>{2 * c.padding, c.height})) << "padding stays, no text";
    // Just the O and the K: the other two buttons have empty labels and must not produce glyphs.
    ASSERT_EQ(v.w().scene().glyphs().size(), 2u);
    EXPECT_EQ(v.w().scene().glyphs()[0].font_size, c.text);
    ASSERT_EQ(v.w().scene().icons().size(), 1u);
    EXPECT_EQ(v.w().scene().icons()[0].bounds.size, (frame::Size<float>{15, 15}));
  }
}

TEST(ButtonTest, EachStyleTakesItsColoursAndDisabledFilledStylesLookSecondary) {
  const Theme& t = kLight;
  // Builds the fill the way render does, with the stops at 0 and 1, so that whole fills can be
  // compared for equality.
  auto gradient = [](float angle, frame::Hsla top, frame::Hsla bottom) {
    return frame::Fill::linear_gradient(angle, {top, 0}, {bottom, 1});
  };
  struct Case {
    const char* name;
    ButtonStyle style;
    bool selected, disabled;
    frame::Fill background;
    std::optional<frame::Hsla> border;
    frame::Hsla text;
  };
  // An empty Fill means that no background quad is expected, and nullopt that no border is. The
  // selected Primary row equals the plain one because filled styles ignore selection, and the
  // disabled filled rows use the Secondary colours scaled by 0.45.
  const std::vector<Case> cases{
      {"secondary", ButtonStyle::Secondary, false, false, t.control, t.border_medium, t.control_text},
      {"secondary, selected", ButtonStyle::Secondary, true, false, t.row_selected, t.border_strong, t.control_text},
      {"ghost", ButtonStyle::Ghost, false, false, frame::Fill(), std::nullopt, t.text_muted},
      {"ghost, selected", ButtonStyle::Ghost, true, false, t.row_active, std::nullopt, t.text},
      {"primary", ButtonStyle::Primary, false, false, gradient(180, t.inverse[0], t.inverse[1]), t.inverse_border,
       t.inverse_text},
      {"primary, selected", ButtonStyle::Primary, true, false, gradient(180, t.inverse[0], t.inverse[1]),
       t.inverse_border, t.inverse_text},
      {"danger", ButtonStyle::Danger, false, false, gradient(170, t.brand[0], t.brand[1]), t.brand_border,
       t.brand_text},
      {"primary, disabled", ButtonStyle::Primary, false, true, frame::Fill(t.control).alpha_scaled(0.45f),
       t.border_medium.alpha_scaled(0.45f), t.control_text.alpha_scaled(0.45f)},
      {"danger, disabled", ButtonStyle::Danger, false, true, frame::Fill(t.control).alpha_scaled(0.45f),
       t.border_medium.alpha_scaled(0.45f), t.control_text.alpha_scaled(0.45f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestView v([&](frame::Window&, frame::App&) {
      return Button("b", "Go").style(c.style).selected(c.selected).disabled(c.disabled);
    });
    auto quad = v.quad_of("b");
    // Ghost at rest paints no background, so the quad has to be absent, not merely transparent.
    EXPECT_EQ(quad.has_value(), !c.background.is_none());
    if (quad) {
      EXPECT_EQ(quad->background, c.background);
    }
    auto border = v.border_of("b");
    // An assertion and not an expectation, since the block below dereferences both optionals.
    ASSERT_EQ(border.has_value(), c.border.has_value());
    if (border) {
      EXPECT_EQ(border->border_widths.top, 1);
      EXPECT_EQ(border->border_colors.left, *c.border);
    }
    ASSERT_FALSE(v.w().scene().glyphs().empty());
    EXPECT_EQ(v.w().scene().glyphs()[0].color, c.text);
    // A disabled Primary button is drawn as Secondary and so loses its shadow along with the
    // gradient.
    bool primary_shadow = c.style == ButtonStyle::Primary && !c.disabled;
    ASSERT_EQ(v.shadows().size(), primary_shadow ? 1u : 0u);
    if (primary_shadow) {
      EXPECT_EQ(v.shadows()[0].color, t.shadow.alpha_scaled(0.14f));
    }
  }
}

TEST(ButtonTest, HoverAndPressLooks) {
  const Theme& t = kLight;
  struct Case {
    const char* name;
    ButtonStyle style;
    frame::Fill hovered, pressed;
  };
  frame::Fill primary = frame::Fill::linear_gradient(180, {t.inverse[0], 0}, {t.inverse[1], 1});
  // Secondary has an opaque look to keep, so its tint is laid over the control colour; Ghost has
  // nothing beneath and shows the bare tint. Primary keeps its gradient and fades to 0.92 on hover
  // and 0.84 on press.
  const std::vector<Case> cases{
      {"secondary", ButtonStyle::Secondary, theme::over(t.hover, t.control), theme::over(t.pressed, t.control)},
      {"ghost", ButtonStyle::Ghost, t.hover, t.pressed},
      {"primary", ButtonStyle::Primary, primary.alpha_scaled(0.92f), primary.alpha_scaled(0.84f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestView v([&](frame::Window&, frame::App&) { return Button("b", "Go").style(c.style); });
    frame::Point<float> at = v.center("b");
    v.w().mouse_move(at);
    v.kit.t.run_until_parked();
    EXPECT_EQ(v.quad_of("b")->background, c.hovered);
    // The pointer is still over the button, so this also shows that the pressed look wins over the
    // hovered one.
    v.w().mouse_down(at);
    v.kit.t.run_until_parked();
    EXPECT_EQ(v.quad_of("b")->background, c.pressed);
  }

  // Under the pointer, a disabled button must still show its resting background, the control
  // colour at 0.45.
  TestView disabled([](frame::Window&, frame::App&) { return Button("b", "Go").disabled(true); });
  disabled.w().mouse_move(disabled.center("b"));
  disabled.kit.t.run_until_parked();
  EXPECT_EQ(disabled.quad_of("b")->background, frame::Fill(t.control).alpha_scaled(0.45f)) << "no hover look";
}

TEST(ButtonTest, ClicksReachTheLastHandlerUnlessDisabled) {
  int first = 0, second = 0;
  bool disabled = false;
  // Empty for the first frame, so the first click is tested on a button that tracks no focus.
  frame::FocusHandle focus;
  TestView v([&](frame::Window&, frame::App&) {
    return Button("b", "Go")
        .disabled(disabled)
        .track_focus(focus)
        .on_click([&](const frame::ClickEvent&, frame::Window&, frame::App&) { ++first; })
        .on_click([&](const frame::ClickEvent&, frame::Window&, frame::App&) { ++second; });
  });
  // Setting a handler replaces the earlier one, so a single click leaves first at 0 and raises
  // second to 1.
  v.w().click(v.center("b"));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(v.w().window().cursor_style(), frame::CursorStyle::PointingHand);

  focus = v.app().focus_handle();
  // The button has to be rendered with the new handle before focus is moved to it, otherwise no
  // element would be tracking that handle.
  v.redraw();
  v.app().update_window(v.w().handle().id(), [&](frame::Window& w, frame::App&) { focus.focus(w); });
  v.w().keystrokes("enter space");
  // The count stays at 1 from the mouse click, although the focused button has a handler.
  EXPECT_EQ(second, 1) << "keys are the owner's to bind";

  // The handler is still passed to the button; render must drop it, together with the pointing
  // hand.
  disabled = true;
  v.redraw();
  v.w().click(v.center("b"));
  EXPECT_EQ(second, 1);
  EXPECT_EQ(v.w().window().cursor_style(), frame::CursorStyle::Arrow);
}

TEST(ButtonTest, TheFocusRingShowsAfterKeyboardInputOnly) {
  const Theme& t = kLight;
  for (ButtonStyle style : {ButtonStyle::Secondary, ButtonStyle::Ghost, ButtonStyle::Danger}) {
    SCOPED_TRACE(static_cast<int>(style));
    frame::FocusHandle focus;
    TestView v([&](frame::Window&, frame::App&) { return Button("b", "Go").style(style).track_focus(focus); });
    // The view was built with an empty handle, so the redraw below is what makes the button track
    // this one.
    focus = v.app().focus_handle();
    v.app().update_window(v.w().handle().id(), [&](frame::Window& w, frame::App&) { focus.focus(w); });
    v.redraw();
    EXPECT_TRUE(v.shadows().empty()) << "no keyboard input yet";
    // Which key is pressed does not matter; it only makes the keyboard the latest kind of input.
    v.w().keystrokes("a");
    v.kit.t.run_until_parked();
    ASSERT_EQ(v.shadows().size(), 1u);
    frame::Shadow ring = v.shadows()[0];
    EXPECT_EQ(ring.color, t.handle);
    EXPECT_EQ(ring.blur, 0);
    // Secondary and Ghost draw the ring inside their edge, while the filled Danger button draws it
    // outside, 2 px beyond its bounds.
    bool inside = style != ButtonStyle::Danger;
    EXPECT_EQ(ring.inset, inside);
    if (!inside) {
      EXPECT_EQ(ring.bounds, v.bounds("b").dilate(2));
    }
    v.w().click(v.center("b"));
    v.kit.t.run_until_parked();
    EXPECT_TRUE(v.shadows().empty()) << "a click hides the ring";
  }
}

TEST(ButtonTest, ChildrenComeInOrderWithTheTrailingIconLast) {
  TestView v([](frame::Window&, frame::App&) {
    return Button("b", "Go")
        .icon(IconName::Fetch)
        .trailing_icon(IconName::ChevronDown)
        .badge("3")
        .key_hint("F")
        .size(ButtonSize::Large);
  });
  const frame::Scene& scene = v.w().scene();
  ASSERT_EQ(scene.icons().size(), 2u);
  EXPECT_EQ(scene.icons()[0].path, "icons/fetch.svg");
  EXPECT_EQ(scene.icons()[1].path, "icons/chevron-down.svg");
  EXPECT_EQ(scene.icons()[1].bounds.size.width, 13);
  std::vector<float> glyph_x;
  for (const frame::GlyphSprite& g : scene.glyphs()) glyph_x.push_back(g.origin.x);
  // The indices used below follow from this count: 0 and 1 are the label, 2 is the badge and 3 the
  // key hint.
  ASSERT_EQ(glyph_x.size(), 4u) << "G, o, the badge 3 and the key hint F";
  EXPECT_LT(scene.icons()[0].bounds.right(), glyph_x[0]);
  EXPECT_LT(glyph_x[1], glyph_x[2]);
  EXPECT_LT(glyph_x[2], glyph_x[3]);
  EXPECT_LT(glyph_x[3], scene.icons()[1].bounds.left());
  EXPECT_EQ(scene.glyphs()[2].font_size, 11) << "the badge is a count pill";
  // The key hint's frame: 16 high, its border in the text colour at 0.45 (times its opacity).
  bool framed = false;
  for (const frame::Quad& q : scene.quads()) {
    // The Large button is 32 high, so a height of 16 with a border tells the key hint apart from
    // the button's own border.
    if (q.bounds.size.height == 16 && q.border_widths.top == 1) {
      framed = true;
      EXPECT_EQ(q.border_colors.top, kLight.control_text.alpha_scaled(0.45f).alpha_scaled(0.7f));
    }
  }
  // Without this the test would pass even if the loop had found no such quad.
  EXPECT_TRUE(framed);
}

TEST(ButtonTest, ItsTooltipIsTheKitBubble) {
  std::string text;
  // The text is 180 characters long, enough to need wrapping, and the 800 px view leaves room for
  // the full 520 px bubble.
  for (int i = 0; i < 30; ++i) text += "fetch ";
  TestView v([&](frame::Window&, frame::App&) { return Button("fetch", "Fetch").tooltip(text); }, {800, 200});
  v.w().mouse_move(v.center("fetch"));
  // The tooltip opens after a delay, so the clock has to move before there is a bubble to find.
  v.kit.t.advance_clock(std::chrono::seconds(1));
  std::optional<frame::Quad> bubble;
  // The bubble is recognised by its solid elevated background; if several quads matched, the last
  // would be taken.
  for (const frame::Quad& q : v.w().scene().quads())
    if (q.background.kind == frame::Fill::Kind::Solid && q.background.color == kLight.elevated) bubble = q;
  ASSERT_TRUE(bubble.has_value());
  EXPECT_EQ(bubble->bounds.size.width, 520) << "long text wraps inside the bubble";
  EXPECT_EQ(bubble->corner_radii, frame::Corners<float>::all(6));
}

}  // namespace
}  // namespace zorv_ui::components::controls
