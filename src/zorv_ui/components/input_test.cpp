/*
 * Checks the form control's size, texts, focus and action in a headless window. Each test passes a
 * function that wraps the field in a TextInput; the helper calls it for every frame, while the
 * field entity keeps its text, caret and focus between frames. The tests then act on the window
 * and read either the scene or the field.
 */
#include "zorv_ui/components/input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/test_support.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::input {
namespace {

using text_field::TextField;
using theme::Theme;

// A window showing one TextInput around a field, built by `make` every frame.
struct InputView {
  // Members are destroyed in reverse order, so the window goes first and the application that the
  // field and the window belong to goes last.
  zorv_ui::testing::KitApp kit;
  frame::Entity<TextField> field;
  std::function<TextInput(frame::Entity<TextField>)> make;
  std::optional<frame::headless::TestWindow> window;

  InputView(bool multi_line, std::function<TextInput(frame::Entity<TextField>)> f, std::string_view text = "")
      : make(std::move(f)) {
    field = kit.app().new_entity<TextField>([&](TextField::Cx& cx) {
      TextField t(cx, multi_line);
      t.set_text(text, cx);
      return t;
    });
    TextField::bind_keys(kit.app());
    // The callback captures `this` and reads `make` and `field` on each draw, so the view must
    // stay at its address while the window lives.
    window.emplace(kit.t.open_view({300, 200}, [this](frame::Window&, frame::App&) {
      return frame::div().p(frame::px(10)).w(frame::px(240)).child(make(field));
    }));
  }
  frame::headless::TestWindow& w() { return *window; }
  frame::App& app() { return kit.app(); }
  bool focused() {
    bool out = false;
    // Focus can only be asked of a window, and update_window lends it to the callback. The result
    // stays false if the callback does not run.
    app().update_window(w().handle().id(), [&](frame::Window& win, frame::App& a) {
      out = field.read(a).focus_handle().is_focused(win);
    });
    return out;
  }
  size_t caret() { return field.read(app()).selection_span().end; }
  // The frame: the quad with the field box's border.
  std::optional<frame::Quad> frame_quad() {
    // The frame has no id, so it is recognised by its look: a 1 px border and a 12 px corner
    // radius. A change to either in the field box makes this return nothing.
    for (const frame::Quad& q : w().scene().quads())
      if (q.border_widths.top == 1 && q.corner_radii.top_left == 12) return q;
    return std::nullopt;
  }
};

TEST(TextInputTest, HeightsOfTheOneAndTheMultiLineShapes) {
  struct Case {
    bool multi_line;
    uint8_t rows;
    float inner;
  };
  // The multi-line heights are rows * 20 + 16: 96 for 4 rows, 76 for 3 and 136 for 6. The one-line
  // field stays at 32 px although it is given 4 rows as well.
  for (Case c : {Case{false, 4, 32}, Case{true, 4, 96}, Case{true, 3, 76}, Case{true, 6, 136}}) {
    SCOPED_TRACE(c.inner);
    InputView v(c.multi_line, [&c](frame::Entity<TextField> f) { return TextInput(std::move(f)).rows(c.rows); });
    auto q = v.frame_quad();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->bounds.size.height, c.inner + 2) << "inside the 1 px border";
  }
}

TEST(TextInputTest, CaptionMessageAndTheirColours) {
  const Theme t(false, false);
  struct Case {
    const char* name;
    std::function<TextInput(TextInput)> build;
    std::u32string text;
    std::optional<frame::Hsla> message_color;
  };
  // The builder calls run in the order written, and a later hint or error replaces an earlier one.
  // An absent error changes nothing, whichever kind was set before.
  const std::vector<Case> cases{
      {"hint", [](TextInput i) { return std::move(i).label("Name").hint("Short"); }, U"NameShort", t.text_faint},
      {"error replaces the hint", [](TextInput i) { return std::move(i).hint("Short").error(frame::SharedString("Bad")); },
       U"Bad", t.danger},
      {"no error keeps the hint", [](TextInput i) { return std::move(i).hint("Short").error(std::nullopt); }, U"Short",
       t.text_faint},
      {"no error keeps an error", [](TextInput i) { return std::move(i).error(frame::SharedString("Bad")).error(std::nullopt); },
       U"Bad", t.danger},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputView v(false, [&c](frame::Entity<TextField> f) { return c.build(TextInput(std::move(f))); });
    EXPECT_EQ(components::testing::glyphs_in(v.w().scene(), v.w().window().bounds()), c.text);
    if (c.message_color) {
      // The message is below the field and the field is empty, so the scene's last glyph belongs
      // to the message.
      EXPECT_EQ(v.w().scene().glyphs().back().color, *c.message_color);
    }
    auto q = v.frame_quad();
    ASSERT_TRUE(q);
    if (c.text.starts_with(U"Name")) {
      EXPECT_EQ(v.w().scene().glyphs().front().color, t.text_muted);
      // The first 10 px are the window content's own padding and the next 15 px the caption's
      // line.
      EXPECT_GE(q->bounds.origin.y, 10 + 15 + 8) << "the caption and an 8 px gap above the frame";
    }
  }
}

TEST(TextInputTest, APressInThePaddingFocusesWithoutMovingTheCaret) {
  InputView v(false, [](frame::Entity<TextField> f) { return TextInput(std::move(f)); }, "hello");
  // Position 2 is neither the start nor the end of "hello", so a press that placed the caret at
  // either would be noticed.
  v.field.update(v.app(), [](TextField& f, TextField::Cx& cx) { f.place_caret(2, cx); });
  auto q = v.frame_quad();
  ASSERT_TRUE(q);
  ASSERT_FALSE(v.focused());
  v.w().click({q->bounds.origin.x + 6, q->bounds.center().y});  // inside the 12 px left padding
  v.kit.t.run_until_parked();
  EXPECT_TRUE(v.focused());
  EXPECT_EQ(v.caret(), 2u);
  // Focused, the frame's border strengthens.
  EXPECT_EQ(v.frame_quad()->border_colors.top, Theme(false, false).border_strong);
}

TEST(TextInputTest, ADisabledInputIgnoresPressesInItsPaddingButShowsItsText) {
  // Same press as in the previous test, but a disabled input installs no press handler around the
  // field, so focus must not arrive.
  InputView v(false, [](frame::Entity<TextField> f) { return TextInput(std::move(f)).disabled(true); }, "hello");
  auto q = v.frame_quad();
  ASSERT_TRUE(q);
  v.w().click({q->bounds.origin.x + 6, q->bounds.center().y});
  v.kit.t.run_until_parked();
  EXPECT_FALSE(v.focused());
  EXPECT_EQ(components::testing::glyphs_in(v.w().scene(), q->bounds), U"hello");
}

TEST(TextInputTest, TheActionKeepsItsSizeBesideALongText) {
  int clicks = 0;
  InputView v(
      false,
      [&](frame::Entity<TextField> f) {
        return TextInput(std::move(f)).action("Browse", [&](const frame::ClickEvent&, frame::Window&, frame::App&) {
          ++clicks;
        });
      },
      std::string(200, 'x'));
  auto frame_bounds = v.frame_quad()->bounds;
  auto button = v.w().bounds_of("input-action");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->size.height, 24);
  // Seen from the frame's outer right edge, the button ends after 1 px of border and 4 px of
  // padding.
  EXPECT_EQ(button->origin.x + button->size.width, frame_bounds.origin.x + frame_bounds.size.width - 1 - 4);
  v.w().click(button->center());
  v.kit.t.run_until_parked();
  EXPECT_EQ(clicks, 1);
  // The text is clipped before the button.
  for (const frame::GlyphSprite& g : v.w().scene().glyphs())
    if (g.glyph == U'x') {
      // Only the field's text contains an "x", so the button's own label is not tested. The clip
      // is compared, not the glyph's position, since glyphs beyond the edge may still be in the
      // scene.
      EXPECT_LE(g.clip.origin.x + g.clip.size.width, button->origin.x);
    }
}

}  // namespace
}  // namespace zorv_ui::components::input
