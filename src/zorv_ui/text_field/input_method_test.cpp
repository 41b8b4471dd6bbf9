/*
 * Checks how a text field serves an input method, which counts in UTF-16 units while the field
 * keeps UTF-8 byte offsets. A test loads text and a selection, shows the field, talks to it
 * through with_handler, then compares the text, selection and composition in bytes. Showing has to
 * come before with_handler, because painting is what registers the handler with the window. The
 * same handler is also asked for screen geometry, which depends on the last layout.
 */
#include <gtest/gtest.h>

#include "zorv_ui/text_field/field_testing.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_ui::text_field {
namespace {

using frame::Utf16Range;
using testing::FieldTest;

const std::string kGrin = "\xF0\x9F\x98\x80";           // U+1F600: 4 bytes, 2 UTF-16 units
const std::string kNihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // U+65E5 U+672C: 6 bytes
const std::string kKa = "\xE8\x9A\x8A";                 // U+868A: 3 bytes

// Runs fn(InputHandler&, Window&, App&) with the handler the focused field registered.
template <class F>
void with_handler(FieldTest& f, F fn) {
  // The handler is looked up again on each call and used only inside this update, so no test keeps
  // a pointer to it between frames.
  f.app().update_window(f.window->handle().id(), [&](frame::Window& w, frame::App& a) {
    frame::InputHandler* h = w.input_handler();
    // ASSERT_NE returns from this lambda alone: fn is skipped, but the calling test goes on to its
    // later checks.
    ASSERT_NE(h, nullptr) << "the focused field is the window's input handler";
    fn(*h, w, a);
  });
}

// An offset that falls inside a character moves forward to that character's end, and one past the
// text stops at the text's end. Neither conversion may yield a position that splits a character.
TEST(InputMethod, OffsetsConvertOnWholeCharacters) {
  std::string text = "a" + kGrin + "b";
  struct Case {
    size_t utf16, byte;
  };
  // The emoji fills units 1 and 2 and bytes 1 to 4. Unit 2 is the middle of its pair and gives
  // byte 5, the same as unit 3, while unit 100 gives the length, 6.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 5}, Case{3, 5}, Case{4, 6}, Case{100, 6}})
    EXPECT_EQ(TextField::byte_offset_of_utf16(text, c.utf16), c.byte) << c.utf16;
  // In the other direction byte 2 lies inside the emoji and gives unit 3, as byte 5 does; byte 60
  // gives the length, 4 units.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{3, 5}, Case{4, 6}, Case{4, 60}})
    EXPECT_EQ(TextField::utf16_offset_of_byte(text, c.byte), c.utf16) << c.byte;
  EXPECT_EQ(TextField::byte_offset_of_utf16(kNihon, 1), 3u);
}

TEST(InputMethod, SelectionAndTextAreAnsweredInUtf16) {
  FieldTest f;
  // Byte 5 is just after the emoji: one unit for "a" and two for the emoji make the caret unit 3.
  f.load("a" + kGrin + "b", 5);
  f.show();
  with_handler(f, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) {
    EXPECT_EQ(h.selected_text_range(false, w, a), (frame::Utf16Selection{{3, 3}, false}));
    std::optional<Utf16Range> used;
    // Unit 2 would cut the emoji in half, so the answer covers the whole character and the range
    // really used, 1 to 3, is reported through the out parameter.
    EXPECT_EQ(h.text_for_range({1, 2}, used, w, a), kGrin);
    EXPECT_EQ(used, (Utf16Range{1, 3}));
    EXPECT_EQ(h.text_for_range({0, 100}, used, w, a), f.text());
    EXPECT_EQ(used, (Utf16Range{0, 4}));
    EXPECT_EQ(h.text_for_range({3, 1}, used, w, a), kGrin) << "a reversed range is ordered";
    EXPECT_FALSE(h.marked_text_range(w, a).has_value());
  });
  // Loading 3 and then 1 makes a backward selection. The range still comes back in ascending
  // order, and the flag alone carries the direction.
  f.load("abc", 3, 1);
  with_handler(f, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) {
    EXPECT_EQ(h.selected_text_range(false, w, a), (frame::Utf16Selection{{1, 3}, true}));
  });
}

// Follows one composition from first marking to commit. With no range given, each call replaces
// the marked text if there is some, and otherwise inserts at the caret.
TEST(InputMethod, ACompositionIsMarkedThenCommitted) {
  FieldTest f;
  f.load(kNihon, 6);
  f.show();
  with_handler(f, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) {
    // The selection passed along is relative to the new text, in UTF-16 units. The existing text
    // takes 2 units and 6 bytes, so 2,2 within "ka" puts the caret at byte 8.
    h.replace_and_mark_text_in_range(std::nullopt, "ka", Utf16Range{2, 2}, w, a);
    EXPECT_EQ(h.marked_text_range(w, a), (Utf16Range{2, 4}));
  });
  EXPECT_EQ(f.text(), kNihon + "ka");
  EXPECT_EQ(f.get().composition_span(), (ByteRange{6, 8}));
  EXPECT_EQ(f.selection(), (ByteRange{8, 8}));

  with_handler(f, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) {
    // Units 1 to 3 of "kan" are counted from byte 6, where the marked text starts, which gives the
    // selection 7 to 9.
    h.replace_and_mark_text_in_range(std::nullopt, "kan", Utf16Range{1, 3}, w, a);
  });
  EXPECT_EQ(f.text(), kNihon + "kan") << "the next composition replaces the marked text";
  EXPECT_EQ(f.selection(), (ByteRange{7, 9}));

  with_handler(f, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) {
    // The plain replacement ends the composition: the three marked bytes make way for one
    // three-byte character, the caret lands at 9 and no mark remains.
    h.replace_text_in_range(std::nullopt, kKa, w, a);
  });
  EXPECT_EQ(f.text(), kNihon + kKa);
  EXPECT_EQ(f.text().size(), 9u);
  EXPECT_EQ(f.selection(), (ByteRange{9, 9}));
  EXPECT_FALSE(f.get().composition_span().has_value());
}

TEST(InputMethod, EmptyCompositionsAndUnmarking) {
  FieldTest f;
  f.load("ab", 2);
  f.show();
  with_handler(f, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) {
    h.replace_and_mark_text_in_range(std::nullopt, "xy", std::nullopt, w, a);
    // Composing an empty string removes the marked "xy" and clears the mark, rather than leaving
    // an empty composition behind.
    h.replace_and_mark_text_in_range(std::nullopt, "", std::nullopt, w, a);
  });
  EXPECT_EQ(f.text(), "ab");
  EXPECT_FALSE(f.get().composition_span().has_value());

  with_handler(f, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) {
    h.replace_and_mark_text_in_range(std::nullopt, "xy", std::nullopt, w, a);
  });
  int before = f.notified;
  with_handler(f, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) { h.unmark_text(w, a); });
  EXPECT_EQ(f.notified, before) << "unmarking does not notify";
  EXPECT_EQ(f.text(), "abxy");
  EXPECT_FALSE(f.get().composition_span().has_value());

  // Deleting takes the composition rather than the selection; moving leaves it alone.
  with_handler(f, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) {
    // An explicit range wins over the caret, which stands at the end: "a" becomes a marked "Q" and
    // the text is "Qbxy".
    h.replace_and_mark_text_in_range(Utf16Range{0, 1}, "Q", std::nullopt, w, a);
  });
  f.edit([](TextField& t, TextField::Cx& cx) {
    t.end_of_text(cx);
    EXPECT_EQ(t.composition_span(), (ByteRange{0, 1}));
    // The caret is at byte 4, yet the marked "Q" at 0 to 1 is deleted and "bxy" remains.
    t.backspace(cx);
  });
  EXPECT_EQ(f.text(), "bxy");
}

// In a single-line field a committed text that is nothing but a line break changes nothing, while
// a composed line break is kept as a marked space.
TEST(InputMethod, LineBreaksFromTheInputMethodInASingleLineField) {
  for (std::string_view lone : {"\n", "\r", "\r\n"}) {
    FieldTest f(false);
    f.load("ab", 1);
    f.show();
    with_handler(f, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) {
      h.replace_text_in_range(std::nullopt, lone, w, a);
    });
    EXPECT_EQ(f.text(), "ab");
  }
  FieldTest f(false);
  f.load("ab", 1);
  f.show();
  with_handler(f, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) {
    h.replace_and_mark_text_in_range(std::nullopt, "\n", std::nullopt, w, a);
  });
  EXPECT_EQ(f.text(), "a b");
  EXPECT_EQ(f.get().composition_span(), (ByteRange{1, 2}));
}

TEST(InputMethod, GeometryComesFromTheLastLayout) {
  FieldTest f;
  f.load("ab\ncd", 5);
  // Before the field was ever laid out there is no geometry.
  auto other = f.t().open_view({10, 10}, [](frame::Window&, frame::App&) { return frame::div(); });
  // The query needs some window to be passed in, and this field has none yet, so the unrelated
  // view's window stands in.
  f.edit([&](TextField& t, TextField::Cx& cx) {
    EXPECT_FALSE(t.input_bounds({0, 1}, frame::Bounds{{10, 20}, {100, 60}}, other.window(), cx).has_value());
    EXPECT_FALSE(t.input_index_at({12, 22}, other.window(), cx).has_value());
  });

  // The fixed text system: 8 px a character at 16 px, lines 20 px high.
  f.show({200, 100});
  with_handler(f, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) {
    // Unit 4 is the "d", second on the second line: one character across is x 8, one line down is
    // y 20.
    EXPECT_EQ(h.bounds_for_range({4, 5}, w, a), (frame::Bounds{{8, 20}, {8, 20}}));
    EXPECT_EQ(h.bounds_for_range({0, 2}, w, a), (frame::Bounds{{0, 0}, {16, 20}}));
    // x 9 is just past the first 8 px character and y 25 is on the second line, so the answer is
    // one past that line's start at 3.
    EXPECT_EQ(h.character_index_for_point({9, 25}, w, a), 4u);
    EXPECT_EQ(h.character_index_for_point({100, 5}, w, a), 2u) << "past the end of a row: its end";
    EXPECT_EQ(h.character_index_for_point({5, 90}, w, a), 5u) << "below the last line: the end";
    EXPECT_FALSE(h.character_index_for_point({-1, 5}, w, a).has_value());
    EXPECT_FALSE(h.character_index_for_point({5, -1}, w, a).has_value());
    // The field spans x 0 up to but not including 200, so its right edge already counts as
    // outside.
    EXPECT_FALSE(h.character_index_for_point({200, 5}, w, a).has_value());
  });

  FieldTest emoji;
  emoji.load(kGrin + kGrin, 8);
  emoji.show();
  with_handler(emoji, [&](frame::InputHandler& h, frame::Window& w, frame::App& a) {
    // Two emoji are 8 bytes but 4 units, so a byte offset leaking out would show here as 8.
    EXPECT_EQ(h.character_index_for_point({150, 5}, w, a), 4u) << "answered in UTF-16";
  });
}

TEST(InputMethod, OnlyAFocusedFieldTakesTypedText) {
  FieldTest f;
  // The second argument leaves the field without focus, so the first "x" must be dropped.
  f.show({200, 100}, false);
  f.window->input_text("x");
  EXPECT_EQ(f.text(), "");
  f.focus();
  f.window->input_text("x");
  f.window->keystrokes("y shift-z");
  EXPECT_EQ(f.text(), "xyZ");
}

}  // namespace
}  // namespace zorv_ui::text_field
