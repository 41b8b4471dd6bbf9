/*
 * Draws a text field in a headless window and checks the result: glyphs, caret, selection
 * rectangles, underlines, clipping and scroll. A typical test loads text and a selection into a
 * fixture, opens a window, sends it keys, clicks or wheel events, and compares the scene or the
 * field's byte offsets with positions worked out from the fixed character size. Carets and
 * selections are told apart by theme colour alone. The last test uses real fonts instead, so it
 * takes positions from the layout and reads pixels back from a GPU frame.
 */
#include <gtest/gtest.h>

#include "zorv_ui/text_field/field_testing.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::text_field {
namespace {

using frame::Bounds;
using testing::FieldTest;
using theme::Theme;

// The fixed text system draws 16 px text: each character 8 px wide, lines 20 px high.
constexpr float kChar = 8;
constexpr float kLine = 20;

// Shows the field in a box of `box` at the window's origin, focused, with its keys bound.
void show_in_box(FieldTest& f, frame::Size<float> box,
                 std::function<void(const frame::ScrollWheelEvent&)> outer_wheel = {}) {
  TextField::bind_keys(f.app());
  f.window.emplace(f.t().open_view({300, 200}, [&f, box, outer_wheel](frame::Window&, frame::App&) {
    frame::Div root = frame::div();
    root.size_full().child(frame::div().id("box").w(frame::px(box.width)).h(frame::px(box.height)).child(f.field));
    // The handler sits on the root, around the box, so a wheel event over the field reaches it
    // just when the field lets it go on outwards.
    if (outer_wheel) {
      root.on_scroll_wheel(
          [outer_wheel](const frame::ScrollWheelEvent& e, frame::Window&, frame::App&) { outer_wheel(e); });
    }
    return root;
  }));
  f.focus();
}

// Matches solid fills by exact colour and keeps scene order, so tests can compare whole lists of
// rectangles. Glyphs are a separate list of the scene: text in the caret's colour is not counted.
std::vector<Bounds> quads_of(const frame::Scene& scene, frame::Hsla color) {
  std::vector<Bounds> out;
  for (const frame::Quad& q : scene.quads())
    if (q.background.kind == frame::Fill::Kind::Solid && q.background.color == color) out.push_back(q.bounds);
  return out;
}

std::vector<Bounds> carets(FieldTest& f) { return quads_of(f.window->scene(), Theme(false, false).text); }
std::vector<Bounds> selections(FieldTest& f) { return quads_of(f.window->scene(), Theme(false, false).selection); }

TEST(TextFieldRender, AnEmptyFieldShowsItsPlaceholderAndTheCaretAtItsCorner) {
  FieldTest f;
  f.edit([](TextField& t, TextField::Cx&) { t.set_placeholder("Search"); });
  show_in_box(f, {160, 60});
  ASSERT_EQ(f.window->scene().glyphs().size(), 6u);
  for (const frame::GlyphSprite& g : f.window->scene().glyphs()) EXPECT_EQ(g.color, Theme(false, false).text_faint);
  EXPECT_EQ(carets(f), (std::vector<Bounds>{{{0, 0}, {1.5f, kLine}}}));
  ASSERT_TRUE(f.get().laid_out().has_value());
  EXPECT_TRUE(f.get().laid_out()->lines().empty()) << "the placeholder is never measured";
  // This point is right of and below the 48 px wide placeholder, yet the caret stays at 0: an
  // empty text has no laid-out lines, so there is no other offset to hit.
  f.window->click({120, 40});
  EXPECT_EQ(f.selection(), (ByteRange{0, 0}));
}

TEST(TextFieldRender, TextIsDrawnInTheInheritedColour) {
  FieldTest f(false);
  f.load("hi", 2);
  TextField::bind_keys(f.app());
  // With no box around it the field gets the whole 40 px height, so its 20 px line starts at y =
  // (40 - 20) / 2 = 10.
  f.window.emplace(f.t().open_view({200, 40}, [&f](frame::Window&, frame::App&) {
    return frame::div().size_full().text_color(frame::rgb(0x0000FF)).child(f.field);
  }));
  ASSERT_EQ(f.window->scene().glyphs().size(), 2u);
  EXPECT_EQ(f.window->scene().glyphs()[0].color, frame::rgb(0x0000FF));
  EXPECT_TRUE(carets(f).empty()) << "an unfocused field draws no caret";
  f.focus();
  // carets() looks for the theme's text colour, so finding one here also shows that the caret does
  // not take on the inherited blue.
  ASSERT_EQ(carets(f).size(), 1u);
  // Single-line: one line high, centred in the field's height.
  EXPECT_EQ(carets(f)[0], (Bounds{{2 * kChar, 10}, {1.5f, kLine}}));
}

TEST(TextFieldRender, ASingleLineFieldClipsAndNeverScrollsSideways) {
  FieldTest f(false);
  f.load("abcdefghijkl", 0);
  show_in_box(f, {40, 20});
  for (const frame::GlyphSprite& g : f.window->scene().glyphs()) EXPECT_EQ(g.clip, (Bounds{{0, 0}, {40, kLine}}));
  f.window->keystrokes("end");
  EXPECT_EQ(f.get().scroll_y(), 0);
  EXPECT_EQ(f.window->scene().glyphs().front().origin.x, 0) << "the start of the text stays in place";
  ASSERT_EQ(carets(f).size(), 1u);
  EXPECT_EQ(carets(f)[0].origin.x, 12 * kChar) << "drawn past the edge, where it is clipped";

  FieldTest shorter(false);
  shorter.load("ab", 0);
  show_in_box(shorter, {100, 20});
  shorter.window->click({90, 10});
  EXPECT_EQ(shorter.selection(), (ByteRange{2, 2})) << "a click right of the text puts the caret at its end";
}

TEST(TextFieldRender, AMultiLineFieldScrollsToKeepTheCaretInView) {
  FieldTest f;
  show_in_box(f, {100, 2 * kLine});
  f.window->input_text("one");
  f.window->keystrokes("enter");
  f.window->input_text("two");
  f.window->keystrokes("enter");
  // The rows are "one", "two" and an empty third: 60 px in a 40 px box, so the caret's row needs a
  // scroll of 60 - 40 = 20.
  EXPECT_EQ(f.get().laid_out()->scroll, kLine) << "the caret's row sits at the bottom";
  f.window->input_text("three");
  f.window->keystrokes("enter");
  EXPECT_EQ(f.get().laid_out()->scroll, 2 * kLine);
  EXPECT_EQ(f.get().laid_out()->max_scroll, 2 * kLine);
  // Goes from row 3 to row 1, counted from 0. That row's top is at 20, above the visible part that
  // starts at 40, so the scroll drops to 20. Offset 4 follows "one" and its line feed.
  f.window->keystrokes("up up");
  EXPECT_EQ(f.get().laid_out()->scroll, kLine) << "moving above the top brings the row to the top";
  EXPECT_EQ(f.selection(), (ByteRange{4, 4}));
  f.window->keystrokes("up");
  EXPECT_EQ(f.selection(), (ByteRange{0, 0})) << "from the top visible row to the one above it";
  EXPECT_EQ(f.get().laid_out()->scroll, 0);
  f.window->keystrokes("up");
  EXPECT_EQ(f.selection(), (ByteRange{0, 0}));
  // Three steps reach the empty last row at offset 14. The fourth aims below the last row, where
  // offset_at gives the end of the text, again 14.
  f.window->keystrokes("down down down down");
  EXPECT_EQ(f.selection(), (ByteRange{f.text().size(), f.text().size()})) << "down from the last row: the end";
}

TEST(TextFieldRender, TheWheelScrollsAMultiLineFieldUntilTheCaretMoves) {
  FieldTest f;
  f.load("1\n2\n3\n4\n5", 0);
  int outer = 0;
  show_in_box(f, {100, 2 * kLine}, [&](const frame::ScrollWheelEvent&) { ++outer; });
  // Five rows of 20 px in a 40 px box leave 100 - 40 = 60 px to scroll.
  EXPECT_EQ(f.get().laid_out()->max_scroll, 3 * kLine);
  f.window->scroll({50, 20}, frame::ScrollDelta::pixels(0, 10));
  EXPECT_EQ(f.get().scroll_y(), 0);
  EXPECT_EQ(outer, 1) << "at the top end the wheel goes on outwards";
  f.window->scroll({50, 20}, frame::ScrollDelta::lines(0, -2));
  EXPECT_EQ(f.get().scroll_y(), 2 * kLine);
  EXPECT_EQ(outer, 1) << "a wheel the field used stops there";
  f.window->scroll({50, 20}, frame::ScrollDelta::pixels(0, -500));
  EXPECT_EQ(f.get().scroll_y(), 3 * kLine);
  f.window->input_text("x");
  EXPECT_EQ(f.get().scroll_y(), 0) << "typing brings the caret back into view";
}

TEST(TextFieldRender, ASelectionIsOneRectanglePerRowAndHidesTheCaret) {
  FieldTest f;
  // Lines start at offsets 0, 5 and 10, so this selects from column 2 of the first to column 2 of
  // the third. A row whose selection runs on into the next is filled to the box's right edge: the
  // first from 16 to 100.
  f.load("abcd\nefgh\nijkl", 2, 12);
  show_in_box(f, {100, 100});
  EXPECT_EQ(selections(f), (std::vector<Bounds>{{{2 * kChar, 0}, {100 - 2 * kChar, kLine}},
                                                {{0, kLine}, {100, kLine}},
                                                {{0, 2 * kLine}, {2 * kChar, kLine}}}));
  EXPECT_TRUE(carets(f).empty());

  f.load("abcd\nefgh", 2, 5);
  // The scene still shows the earlier text until the window has had a chance to draw again.
  f.t().run_until_parked();
  EXPECT_EQ(selections(f), (std::vector<Bounds>{{{2 * kChar, 0}, {100 - 2 * kChar, kLine}}, {{0, kLine}, {0, kLine}}}))
      << "a selection that ends at a line start ends in an empty rectangle";

  f.app().update_window(f.window->handle().id(), [](frame::Window& w, frame::App&) { w.blur(); });
  f.t().run_until_parked();
  EXPECT_EQ(selections(f).size(), 2u) << "an unfocused field keeps its selection";
  EXPECT_TRUE(carets(f).empty());
}

TEST(TextFieldRender, HomeAndEndInAWrappedLineGoToItsLogicalEnds) {
  FieldTest f;
  // A row of 80 px holds ten characters, so "cccc" starts the second row at offset 10. Home from
  // 12 goes to 0 and not to 10, because it looks for line feeds, not wraps.
  f.load("aaaa bbbb cccc", 12);
  show_in_box(f, {80, 100});
  ASSERT_EQ(f.get().laid_out()->lines().size(), 1u);
  ASSERT_EQ(f.get().laid_out()->lines()[0].row_count(), 2u);
  f.window->keystrokes("home");
  EXPECT_EQ(f.selection(), (ByteRange{0, 0}));
  f.window->keystrokes("end");
  EXPECT_EQ(f.selection(), (ByteRange{14, 14}));
  // Offset 14 is drawn at x = 4 * 8 = 32 on the second row, and the same x on the first row is
  // offset 4.
  f.window->keystrokes("up");
  EXPECT_EQ(f.selection(), (ByteRange{4, 4})) << "the row above, at the same x";
}

TEST(TextFieldRender, PressesPlaceAndShiftPressesExtend) {
  FieldTest f(false);
  f.load("abcdefgh", 0);
  show_in_box(f, {200, kLine}, {});
  // show_in_box has already focused the field; without this blur the check after the click would
  // prove nothing.
  f.app().update_window(f.window->handle().id(), [](frame::Window& w, frame::App&) { w.blur(); });
  f.t().run_until_parked();
  f.window->click({3 * kChar + 1, 5});
  EXPECT_TRUE(f.get().focus_handle().is_focused(f.window->window())) << "a press focuses the field";
  EXPECT_EQ(f.selection(), (ByteRange{3, 3}));
  f.window->click({6 * kChar, 5}, frame::MouseButton::Left, {.shift = true});
  EXPECT_EQ(f.selection(), (ByteRange{3, 6}));
  // The anchor is 3. Moving the caret's end from 6 to 1 takes it past the anchor, so
  // extend_selection_to swaps the ends and marks the caret as being at the start.
  f.window->click({1 * kChar, 5}, frame::MouseButton::Left, {.shift = true});
  EXPECT_EQ(f.selection(), (ByteRange{1, 3})) << "past the anchor: the selection turns";
  EXPECT_TRUE(f.get().caret_at_start());
  f.window->click({5 * kChar, 5}, frame::MouseButton::Left, {}, 2);
  EXPECT_EQ(f.selection(), (ByteRange{5, 5})) << "a double click selects nothing more";
}

TEST(TextFieldRender, DraggingSelectsWhileThePointerIsOverTheField) {
  FieldTest f(false);
  f.load("abcdefghij", 0);
  show_in_box(f, {80, kLine});
  frame::headless::TestWindow& w = *f.window;
  w.mouse_move({kChar, 5});
  w.mouse_down({kChar, 5});
  w.mouse_move({4 * kChar, 5}, frame::MouseButton::Left);
  EXPECT_EQ(f.selection(), (ByteRange{1, 4}));
  EXPECT_TRUE(f.get().drag_selecting());
  // The button is still held here: the selection stands still but the drag goes on, so the next
  // move over the field extends from the same anchor at 1.
  w.mouse_move({150, 100}, frame::MouseButton::Left);
  EXPECT_EQ(f.selection(), (ByteRange{1, 4})) << "outside the field nothing grows";
  w.mouse_move({6 * kChar, 5}, frame::MouseButton::Left);
  EXPECT_EQ(f.selection(), (ByteRange{1, 6}));
  w.mouse_up({150, 100});
  EXPECT_FALSE(f.get().drag_selecting()) << "a release outside ends the drag";
  w.mouse_move({2 * kChar, 5});
  EXPECT_EQ(f.selection(), (ByteRange{1, 6}));
}

TEST(TextFieldRender, OnlyTheCompositionIsUnderlined) {
  FieldTest f(false);
  f.load("abc", 3);
  show_in_box(f, {200, kLine});
  // The text goes in through the window's input handler, as from an input method. With no range
  // given, "xy" lands at the caret as bytes 3 to 5, drawn from 24 to 40 px.
  f.app().update_window(f.window->handle().id(), [](frame::Window& w, frame::App& a) {
    w.input_handler()->replace_and_mark_text_in_range(std::nullopt, "xy", std::nullopt, w, a);
  });
  f.t().run_until_parked();
  std::span<const frame::Underline> lines = f.window->scene().underlines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].origin.x, 3 * kChar);
  EXPECT_EQ(lines[0].width, 2 * kChar);
  EXPECT_EQ(lines[0].thickness, 1);
  EXPECT_FALSE(lines[0].wavy);
  EXPECT_EQ(lines[0].color, f.window->scene().glyphs()[0].color);
}

// A right-to-left override in the text is drawn as its escape, a marker in the warning colour
// on a tint, and applied to nothing: what follows it is drawn in order. The caret, a
// selection, a click, the input method and the clipboard all speak of the text it holds.
TEST(TextFieldRender, ABidirectionalControlIsDrawnAsAMarker) {
  const std::string text = "evil \xE2\x80\xAElmth.exe";  // 5 + 3 + 8 bytes
  const std::string shown = "evil \\u202Elmth.exe";       // 5 + 6 + 8 characters
  FieldTest f(false);
  f.load(text, 5);
  show_in_box(f, {300, kLine});
  const Theme theme(false, false);
  const auto glyphs = f.window->scene().glyphs();
  ASSERT_EQ(glyphs.size(), shown.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(glyphs[i].origin.x, static_cast<float>(i) * kChar) << "nothing is reordered";
    EXPECT_EQ(glyphs[i].color == theme.warning, i >= 5 && i < 11);
  }
  EXPECT_EQ(quads_of(f.window->scene(), theme.fill), (std::vector<Bounds>{{{5 * kChar, 0}, {6 * kChar, kLine}}}));

  EXPECT_EQ(carets(f), (std::vector<Bounds>{{{5 * kChar, 0}, {1.5f, kLine}}}));
  // The control is one caret step although it takes three bytes, 5 to 8. Offset 8 is drawn at
  // character 8 + (6 - 3) = 11.
  f.window->keystrokes("right");
  EXPECT_EQ(f.selection(), (ByteRange{8, 8}));
  EXPECT_EQ(carets(f), (std::vector<Bounds>{{{11 * kChar, 0}, {1.5f, kLine}}})) << "one step over the marker";
  f.window->keystrokes("shift-left");
  EXPECT_EQ(selections(f), (std::vector<Bounds>{{{5 * kChar, 0}, {6 * kChar, kLine}}}));

  struct Click {
    float x;
    size_t offset;
  };
  // A click is rounded to a drawn character edge and then mapped to the text. 7.6 becomes 8, three
  // characters into the marker, and goes to its start at 5; 8.6 becomes 9, four in, and goes to
  // its end at 8. After the marker its three extra characters come off: 12 becomes 9.
  for (Click c : {Click{5.4f * kChar, 5}, Click{7.6f * kChar, 5}, Click{8.6f * kChar, 8}, Click{11.4f * kChar, 8},
                  Click{12.4f * kChar, 9}}) {
    SCOPED_TRACE(c.x);
    f.window->click({c.x, 5});
    EXPECT_EQ(f.selection(), (ByteRange{c.offset, c.offset}));
  }

  f.app().update_window(f.window->handle().id(), [&](frame::Window& w, frame::App& a) {
    frame::InputHandler& input = *w.input_handler();
    EXPECT_EQ(input.character_index_for_point({12.4f * kChar, 5}, w, a), std::optional<size_t>(7))
        << "in UTF-16, after the one unit of the control and the l";
    // UTF-16 units 5 to 7 are bytes 5 to 9 and are drawn as characters 5 to 12, hence 7 * 8 = 56
    // px.
    auto bounds = input.bounds_for_range({5, 7}, w, a);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(bounds->origin.x, 5 * kChar);
    EXPECT_EQ(bounds->size.width, 7 * kChar) << "the marker and the l";
  });

  f.window->keystrokes("end");
  f.window->input_text("!");
  EXPECT_EQ(f.text(), text + "!");
  f.window->keystrokes("ctrl-a ctrl-c");
  EXPECT_EQ(f.app().read_from_clipboard()->text, text + "!") << "the text's own bytes";
}

TEST(TextFieldRender, AFocusedFieldIsDrawnOnTheGpu) {
  FieldTest f(false);
  // These fonts replace the fixed 8 px text, so kChar and kLine do not apply in this test.
  auto shaper = zorv_ui::testing::use_kit_fonts(f.t());
  ASSERT_TRUE(shaper);
  const Theme theme(false, false);
  // The selection covers just the eight spaces between the letters, so the pixel at its middle
  // shows the fill with no glyph in the way.
  f.load("a        b", 1, 9);
  TextField::bind_keys(f.app());
  f.window.emplace(f.t().open_view({200, 40}, [&](frame::Window&, frame::App&) {
    return frame::div().size_full().bg(theme.background).text_color(theme.text).child(f.field);
  }));
  f.focus();
  auto capture = frame::gpu::WindowCapture::attach(f.window->platform_window(), *shaper, f.app().asset_source());
  ASSERT_TRUE(capture.has_value()) << capture.error().message();
  f.window->draw();
  const Layout& layout = *f.get().laid_out();
  frame::Point<float> start = position_of(layout.lines(), layout.line_height, 1);
  frame::Point<float> end = position_of(layout.lines(), layout.line_height, 9);
  auto mid_x = static_cast<int32_t>((start.x + end.x) / 2);
  auto mid_y = static_cast<int32_t>(layout.bounds.top() + layout.line_height / 2);
  frame::gpu::Rgba8 selected = (*capture)->last_frame().pixel(mid_x, mid_y);
  EXPECT_TRUE(
      zorv_ui::testing::near(selected, zorv_ui::testing::rgba8(theme::over(theme.selection, theme.background)), 3))
      << int(selected.r) << "," << int(selected.g) << "," << int(selected.b);

  f.window->keystrokes("end");
  f.window->draw();
  frame::Point<float> caret = position_of(layout.lines(), layout.line_height, 10);
  // Half a pixel in is still inside the 1.5 px wide caret; 6 px on, past the end of the text,
  // there is neither caret nor glyph.
  frame::gpu::Rgba8 at_caret = (*capture)->last_frame().pixel(static_cast<int32_t>(caret.x + 0.5f), mid_y);
  EXPECT_LT(at_caret.r, 120) << "the caret is drawn in the text colour";
  frame::gpu::Rgba8 past = (*capture)->last_frame().pixel(static_cast<int32_t>(caret.x) + 6, mid_y);
  EXPECT_TRUE(zorv_ui::testing::near(past, zorv_ui::testing::rgba8(theme.background), 2));
}

}  // namespace
}  // namespace zorv_ui::text_field
