/*
 * Puts a TextField into a known state with load, applies operations through edit, then compares
 * text, selection and sometimes the number of notifications. Positions are byte offsets into
 * UTF-8, so a step over one visible character can span several bytes. load takes the text, the
 * anchor and the caret; given one offset, it sets a bare caret there. The later tests also go
 * through the clipboard, and the last one through a window and a clock advanced by hand.
 */
#include "zorv_ui/text_field/text_field.h"

#include <gtest/gtest.h>

#include <chrono>

#include "zorv_ui/text_field/field_testing.h"

namespace zorv_ui::text_field {
namespace {

using testing::FieldTest;
using Op = void (TextField::*)(TextField::Cx&);
using namespace std::chrono_literals;

void run(FieldTest& f, Op op) {
  f.edit([&](TextField& t, TextField::Cx& cx) { (t.*op)(cx); });
}

// Eight bytes but one cluster: each indicator takes four. One backspace from offset 8 has to land
// on 0, not on 4.
const std::string kFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // two regional indicators
const std::string kAcute = "e\xCC\x81";                        // e and a combining acute

TEST(TextField, ANewFieldIsEmptyAndMultiLine) {
  FieldTest f;
  EXPECT_EQ(f.text(), "");
  EXPECT_EQ(f.selection(), (ByteRange{0, 0}));
  EXPECT_EQ(f.get().caret_offset(), 0u);
  EXPECT_TRUE(f.get().multi_line());
  EXPECT_TRUE(f.get().cursor_visible());
  EXPECT_FALSE(f.get().composition_span().has_value());
  EXPECT_FALSE(f.get().laid_out().has_value());
  EXPECT_TRUE(f.get().focus_handle());
}

TEST(TextField, SetTextNormalisesAndPutsTheCaretAtTheEnd) {
  struct Case {
    bool multi_line;
    std::string in, out;
  };
  // Only the pair CR LF and a bare LF count as line breaks; a lone CR stays. The replacement is a
  // single pass: in "a\r\r\nb\n" the first CR is kept and the pair after it becomes LF, which
  // gives "a\r\nb\n". That result holds a CR LF pair again, so normalising it a second time would
  // change it once more.
  for (const Case& c :
       {Case{true, "x\r\ny", "x\ny"}, Case{false, "x\r\ny", "x y"}, Case{false, "a\nb\n", "a b "},
        Case{false, "a\rb", "a\rb"}, Case{true, "a\r\r\nb\n", "a\r\nb\n"}, Case{false, "a\r\r\nb", "a\r b"}}) {
    FieldTest f(c.multi_line);
    f.edit([&](TextField& t, TextField::Cx& cx) { t.set_text(c.in, cx); });
    EXPECT_EQ(f.text(), c.out);
    EXPECT_EQ(f.get().normalize_text(c.in), c.out);
    EXPECT_EQ(f.selection(), (ByteRange{c.out.size(), c.out.size()}));
    EXPECT_EQ(f.notified, 1);
  }
  FieldTest f;
  f.load("abc", 1, 3);
  run(f, &TextField::select_left);
  f.edit([](TextField& t, TextField::Cx& cx) { t.set_text("", cx); });
  EXPECT_EQ(f.selection(), (ByteRange{0, 0}));
  EXPECT_FALSE(f.get().caret_at_start());
}

TEST(TextField, HorizontalMovesStepOverWholeClusters) {
  struct Case {
    std::string text;
    size_t caret;
    Op op;
    ByteRange after;
    std::string text_after;
  };
  // Five rows cross a cluster of several bytes, four push against an end of the text and must
  // leave it alone, and the last removes a line break like any other character.
  const std::vector<Case> cases{
      {kAcute, 3, &TextField::left, {0, 0}, kAcute},
      {kAcute + "x", 0, &TextField::right, {3, 3}, kAcute + "x"},
      {"a" + kAcute, 4, &TextField::backspace, {1, 1}, "a"},
      {kFlag + "!", 8, &TextField::backspace, {0, 0}, "!"},
      {"!" + kFlag, 1, &TextField::delete_forward, {1, 1}, "!"},
      {"ab", 0, &TextField::left, {0, 0}, "ab"},
      {"ab", 2, &TextField::right, {2, 2}, "ab"},
      {"ab", 0, &TextField::backspace, {0, 0}, "ab"},
      {"ab", 2, &TextField::delete_forward, {2, 2}, "ab"},
      {"ab\ncd", 3, &TextField::backspace, {2, 2}, "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.caret));
    FieldTest f;
    f.load(c.text, c.caret);
    run(f, c.op);
    EXPECT_EQ(f.selection(), c.after);
    EXPECT_EQ(f.text(), c.text_after);
    EXPECT_GE(f.notified, 1) << "an operation that changes nothing still notifies";
  }
}

// Each bidirectional control, as UTF-8, with its escape.
struct Control {
  std::string bytes;
  // Six characters in each case: a backslash, a u and four hex digits. The drawn offsets in the
  // test below depend on that length.
  std::string escape;
};
const std::vector<Control> kControls{
    {"\xD8\x9C", "\\u061C"},     {"\xE2\x80\x8E", "\\u200E"}, {"\xE2\x80\x8F", "\\u200F"},
    {"\xE2\x80\xAA", "\\u202A"}, {"\xE2\x80\xAB", "\\u202B"}, {"\xE2\x80\xAC", "\\u202C"},
    {"\xE2\x80\xAD", "\\u202D"}, {"\xE2\x80\xAE", "\\u202E"}, {"\xE2\x81\xA6", "\\u2066"},
    {"\xE2\x81\xA7", "\\u2067"}, {"\xE2\x81\xA8", "\\u2068"}, {"\xE2\x81\xA9", "\\u2069"},
};

// What the field draws: each control as its escape, everything else as it is; offsets of the
// text and of the drawing map both ways, an offset inside a marker to its nearer edge. The
// caret steps over the control that a marker stands for as over one character.
TEST(TextField, EachBidirectionalControlIsShownAsAMarkerOfOneCharacter) {
  for (const Control& c : kControls) {
    SCOPED_TRACE(c.escape);
    const std::string text = "evil " + c.bytes + "lmth.exe";
    ShownText shown(text);
    EXPECT_EQ(shown.text(), "evil " + c.escape + "lmth.exe");
    ASSERT_EQ(shown.markers().size(), 1u);
    // The control starts at 5, after "evil ", and ends at 7 or 8 by its length. Its marker fills 5
    // to 11 in the drawing, so text after it shifts by the difference.
    const size_t after = 5 + c.bytes.size();
    EXPECT_EQ(shown.shown_offset(5), 5u);
    EXPECT_EQ(shown.shown_offset(after), 11u);
    EXPECT_EQ(shown.shown_offset(text.size()), shown.text().size());
    EXPECT_EQ(shown.text_offset(11), after);
    EXPECT_EQ(shown.text_offset(shown.text().size()), text.size());
    EXPECT_EQ(shown.text_offset(6), 5u) << "the first half of a marker is before it";
    EXPECT_EQ(shown.text_offset(10), after) << "the second half is after it";
  }
  // Neighbours of the controls' lead bytes (a euro sign, a dash, an Arabic letter, an e with an
  // acute) and the separators are not bidirectional controls.
  for (std::string other : {"\xE2\x82\xAC", "\xE2\x80\x94", "\xD8\xA8", "\xC3\xA9", "\xE2\x80\xA8"}) {
    // Several of these share a first byte, or the first two, with a control: E2 80 A8 comes
    // shortly before E2 80 AA in the list. Matching on the lead byte alone would turn them into
    // markers.
    ShownText shown("a" + other + "b");
    EXPECT_EQ(shown.text(), "a" + other + "b");
    EXPECT_TRUE(shown.markers().empty());
  }
  // Two controls of three bytes side by side give markers at 0 to 6 and 6 to 12. The shifts add
  // up: text offset 3 maps to 6, and 6 to 12.
  ShownText two("\xE2\x80\xAE\xE2\x81\xA6x");
  EXPECT_EQ(two.text(), "\\u202E\\u2066x");
  EXPECT_EQ(two.shown_offset(3), 6u);
  EXPECT_EQ(two.shown_offset(6), 12u);
  EXPECT_EQ(two.text_offset(12), 6u);
  // The caret steps over each control as over one character, and deleting it removes all its
  // bytes; nothing else changes the text.
  for (const Control& c : kControls) {
    SCOPED_TRACE(c.escape);
    const std::string text = "a" + c.bytes + "b";
    const size_t after = 1 + c.bytes.size();
    FieldTest f;
    f.load(text, 1);
    run(f, &TextField::right);
    EXPECT_EQ(f.selection(), (ByteRange{after, after}));
    run(f, &TextField::left);
    EXPECT_EQ(f.selection(), (ByteRange{1, 1}));
    run(f, &TextField::select_right);
    EXPECT_EQ(f.selection(), (ByteRange{1, after}));
    EXPECT_EQ(f.text(), text) << "moving changes no byte";
    f.load(text, after);
    run(f, &TextField::backspace);
    EXPECT_EQ(f.text(), "ab");
    EXPECT_EQ(f.selection(), (ByteRange{1, 1}));
    f.load(text, 1);
    run(f, &TextField::delete_forward);
    EXPECT_EQ(f.text(), "ab");
  }
}

TEST(TextField, LeftAndRightCollapseASelection) {
  FieldTest f;
  f.load("abc", 1, 3);
  // A plain move with a selection goes to the edge on its side and takes no further step: left
  // from 1 to 3 gives 1, not 2 or 0.
  run(f, &TextField::left);
  EXPECT_EQ(f.selection(), (ByteRange{1, 1}));
  f.load("abc", 1, 3);
  run(f, &TextField::right);
  EXPECT_EQ(f.selection(), (ByteRange{3, 3}));
}

TEST(TextField, WordBoundaries) {
  struct Case {
    std::string text;
    size_t from;
    size_t next_end, previous_start;
  };
  // Going forward skips what is not part of a word, then runs to the end of the next word: from 3
  // in "foo bar.baz" it passes the space and "bar" and stops at 7. Going back mirrors this: from 8
  // it passes the dot and "bar" and stops at 4. An underscore belongs to a word, a dot or hyphen
  // does not. With no word left, as in "  ..  ", the result is the end or the start of the text.
  for (const Case& c : {
           Case{"foo bar.baz", 0, 3, 0},
           Case{"foo bar.baz", 3, 7, 0},
           Case{"foo bar.baz", 7, 11, 4},
           Case{"foo bar.baz", 8, 11, 4},
           Case{"foo bar.baz", 11, 11, 8},
           Case{"foo  bar", 8, 8, 5},
           Case{"foo  bar", 3, 8, 0},
           Case{"snake_case x", 0, 10, 0},
           Case{"snake_case", 10, 10, 0},
           Case{"a-b", 0, 1, 0},
           Case{"a-b", 3, 3, 2},
           Case{"  ..  ", 6, 6, 0},
           Case{"caf\xC3\xA9 na\xC3\xAFve", 0, 5, 0},
           Case{"caf\xC3\xA9 na\xC3\xAFve", 12, 12, 6},
           Case{"v2 \xD9\xA3\xD9\xA4", 9, 9, 3},
       }) {
    EXPECT_EQ(next_word_end(c.text, c.from), c.next_end) << c.text << " from " << c.from;
    EXPECT_EQ(previous_word_start(c.text, c.from), c.previous_start) << c.text << " from " << c.from;
  }
}

TEST(TextField, WordOperationsWorkFromTheCaret) {
  FieldTest f;
  f.load("foo  bar", 8);
  run(f, &TextField::word_left);
  EXPECT_EQ(f.selection(), (ByteRange{5, 5}));
  f.load("foo  bar", 0);
  run(f, &TextField::word_right);
  EXPECT_EQ(f.selection(), (ByteRange{3, 3}));
  run(f, &TextField::word_right);
  EXPECT_EQ(f.selection(), (ByteRange{8, 8}));

  // From the caret even with a selection: here the caret is at its start.
  f.load("one two three", 8, 13);
  run(f, &TextField::select_left);
  f.load("one two three", 13, 8);
  run(f, &TextField::word_left);
  EXPECT_EQ(f.selection(), (ByteRange{4, 4}));

  f.load("one two three", 13);
  run(f, &TextField::delete_word_left);
  EXPECT_EQ(f.text(), "one two ");
  f.load("one two three", 3);
  run(f, &TextField::delete_word_right);
  EXPECT_EQ(f.text(), "one three");
  f.load("one two three", 4, 7);
  run(f, &TextField::delete_word_left);
  EXPECT_EQ(f.text(), "one  three") << "a selection is deleted instead";

  f.load("one two", 7);
  // The caret goes 7, 4, 0 and then 3 while the other end holds at 7, so the selection first grows
  // and then shrinks.
  run(f, &TextField::select_word_left);
  EXPECT_EQ(f.selection(), (ByteRange{4, 7}));
  EXPECT_TRUE(f.get().caret_at_start());
  run(f, &TextField::select_word_left);
  EXPECT_EQ(f.selection(), (ByteRange{0, 7}));
  run(f, &TextField::select_word_right);
  EXPECT_EQ(f.selection(), (ByteRange{3, 7})) << "the anchor stays at 7";
}

TEST(TextField, LinesAreLogical) {
  FieldTest f;
  // The lines are bytes 0 to 2, 3 to 5 and 6 to 8. end stops before the break, at 5; offset 6 is
  // already the next line.
  f.load("ab\ncd\nef", 4);
  run(f, &TextField::home);
  EXPECT_EQ(f.selection(), (ByteRange{3, 3}));
  run(f, &TextField::end);
  EXPECT_EQ(f.selection(), (ByteRange{5, 5}));
  run(f, &TextField::start);
  EXPECT_EQ(f.selection(), (ByteRange{0, 0}));
  run(f, &TextField::end_of_text);
  EXPECT_EQ(f.selection(), (ByteRange{8, 8}));
  run(f, &TextField::select_to_line_start);
  EXPECT_EQ(f.selection(), (ByteRange{6, 8}));
  f.load("ab\ncd", 4);
  run(f, &TextField::select_to_line_end);
  EXPECT_EQ(f.selection(), (ByteRange{4, 5}));
  EXPECT_EQ(line_start("a\rb", 3), 0u) << "a lone carriage return is an ordinary character";
  EXPECT_EQ(line_end("a\rb", 0), 3u);
}

TEST(TextField, DeleteToLineStartJoinsLinesAtALineStart) {
  FieldTest f;
  // At 3 the caret is already at a line start, so the break before it goes. At 5 only "cd" goes
  // and the break stays, and at 0 there is nothing to delete.
  f.load("ab\ncd", 3);
  run(f, &TextField::delete_to_line_start);
  EXPECT_EQ(f.text(), "abcd");
  EXPECT_EQ(f.selection(), (ByteRange{2, 2}));
  f.load("ab\ncd", 5);
  run(f, &TextField::delete_to_line_start);
  EXPECT_EQ(f.text(), "ab\n");
  f.load("abcd", 0);
  run(f, &TextField::delete_to_line_start);
  EXPECT_EQ(f.text(), "abcd");
}

TEST(TextField, ExtendingKeepsTheAnchorAndFlipsAcrossIt) {
  FieldTest f;
  f.load("abcdef", 2);
  run(f, &TextField::select_right);
  run(f, &TextField::select_right);
  EXPECT_EQ(f.selection(), (ByteRange{2, 4}));
  EXPECT_FALSE(f.get().caret_at_start());
  // The caret passes 3 and 2 to reach 1. At 2 the selection is empty; beyond it the anchor becomes
  // the end of the range, with the smaller offset still first.
  for (int i = 0; i < 3; ++i) run(f, &TextField::select_left);
  EXPECT_EQ(f.selection(), (ByteRange{1, 2}));
  EXPECT_TRUE(f.get().caret_at_start());
  EXPECT_EQ(f.get().caret_offset(), 1u);
  f.edit([](TextField& t, TextField::Cx& cx) { t.extend_selection_to(6, cx); });
  EXPECT_EQ(f.selection(), (ByteRange{2, 6})) << "extended from the same anchor";
}

TEST(TextField, SelectAllAndTypeReplacesEverything) {
  FieldTest f;
  run(f, &TextField::select_all);
  EXPECT_EQ(f.selection(), (ByteRange{0, 0}));
  f.load("old text", 3);
  run(f, &TextField::select_all);
  EXPECT_EQ(f.selection(), (ByteRange{0, 8}));
  EXPECT_FALSE(f.get().caret_at_start());
  f.edit([](TextField& t, TextField::Cx& cx) { t.replace_input(std::nullopt, "new", cx); });
  EXPECT_EQ(f.text(), "new");
  EXPECT_EQ(f.selection(), (ByteRange{3, 3}));
}

TEST(TextField, LineBreaksInASingleLineField) {
  for (std::string_view lone : {"\n", "\r", "\r\n"}) {
    FieldTest f(false);
    f.load("ab", 1);
    // Input that is nothing but one line break is dropped before any change, so not even a
    // notification goes out, unlike a move at the edge of the text. Breaks inside longer input
    // become spaces, as "a\nb" shows below.
    f.edit([&](TextField& t, TextField::Cx& cx) { t.replace_input(std::nullopt, lone, cx); });
    EXPECT_EQ(f.text(), "ab");
    EXPECT_EQ(f.notified, 0) << "nothing happens at all";
  }
  FieldTest single(false);
  // false reports that the field did not take the action; newline in a multi-line field returns
  // true.
  EXPECT_FALSE(single.edit([](TextField& t, TextField::Cx& cx) { return t.newline(cx); }));
  EXPECT_FALSE(single.edit([](TextField& t, TextField::Cx& cx) { return t.up(cx); }));
  EXPECT_FALSE(single.edit([](TextField& t, TextField::Cx& cx) { return t.down(cx); }));
  EXPECT_EQ(single.notified, 0);
  single.edit([](TextField& t, TextField::Cx& cx) { t.replace_input(std::nullopt, "a\nb", cx); });
  EXPECT_EQ(single.text(), "a b");

  FieldTest multi;
  EXPECT_TRUE(multi.edit([](TextField& t, TextField::Cx& cx) { return t.newline(cx); }));
  EXPECT_EQ(multi.text(), "\n");
}

TEST(TextField, ClipboardCopiesTheSelectionAndPastesNormalisedText) {
  FieldTest f(false);
  f.load("hello world", 6, 11);
  run(f, &TextField::copy);
  EXPECT_EQ(f.app().read_from_clipboard()->text, "world");
  EXPECT_EQ(f.text(), "hello world");
  run(f, &TextField::cut);
  EXPECT_EQ(f.text(), "hello ");
  run(f, &TextField::copy);
  EXPECT_EQ(f.app().read_from_clipboard()->text, "world") << "copying an empty selection changes nothing";
  run(f, &TextField::cut);
  EXPECT_EQ(f.text(), "hello ");

  // Into a single-line field holding "ab" with "b" selected.
  struct Case {
    std::string clipboard, after;
  };
  // A break alone is not ignored here as it is in replace_input: "\r\n" replaces the selected "b"
  // with a space. A lone CR is dropped, which leaves nothing to paste, and then the selection
  // stays instead of being deleted.
  for (const Case& c : {Case{"one\r\ntwo\nthree", "aone two three"}, Case{"a\nb", "aa b"}, Case{"\r\n", "a "},
                        Case{"\r", "ab"}, Case{"", "ab"}}) {
    FieldTest p(false);
    p.load("ab", 1, 2);
    p.app().write_to_clipboard(frame::ClipboardItem::plain(c.clipboard));
    run(p, &TextField::paste);
    EXPECT_EQ(p.text(), c.after) << "pasting \"" << c.clipboard << "\"";
  }
}

TEST(TextField, APasteDropsTerminalControlsAndKeepsWhatFollowsANul) {
  struct Case {
    std::string clipboard;
    std::string single;  // what a single-line field stores
    std::string multi;   // what a multi-line field stores
  };
  // Control characters go but the printable rest of an escape sequence stays, so ESC [31m leaves
  // "[31m". A lone CR goes too, though set_text keeps it. The C1 controls count as well, at two
  // bytes each in UTF-8. Some literals are split because a hex escape takes every hex digit after
  // it: "\x07back" would swallow b, a and c. The length 12 is 6 + 1 + 5 and keeps the string from
  // ending at the NUL.
  const std::vector<Case> cases{
      {"fix\x1b]0;pwned\x07 it", "fix]0;pwned it", "fix]0;pwned it"},
      {"a\x1b[31mred\x1b[0m", "a[31mred[0m", "a[31mred[0m"},
      {"bell\x07" "back\bspace\x7f", "bellbackspace", "bellbackspace"},
      {std::string("before\0after", 12), "beforeafter", "beforeafter"},
      {"tab\there", "tab here", "tab\there"},
      {"one\r\ntwo\rthree\nfour", "one twothree four", "one\ntwothree\nfour"},
      {"c1\xc2\x9b" "31m \xc2\x85next", "c131m next", "c131m next"},
      {"caf\u00e9 \u65e5\u672c \U0001F600", "caf\u00e9 \u65e5\u672c \U0001F600", "caf\u00e9 \u65e5\u672c \U0001F600"},
      {"\x1b\x07", "", ""},
  };
  for (const Case& c : cases) {
    for (bool multi : {false, true}) {
      FieldTest p(multi);
      p.load("[]", 1, 1);
      p.app().write_to_clipboard(frame::ClipboardItem::plain(c.clipboard));
      run(p, &TextField::paste);
      EXPECT_EQ(p.text(), "[" + (multi ? c.multi : c.single) + "]") << (multi ? "multi-line: " : "single-line: ") << c.clipboard;
    }
  }
}

TEST(TextField, AFocusedIdleCaretBlinksAndTypingRestartsThePhase) {
  FieldTest f;
  f.show();
  ASSERT_TRUE(f.get().is_blinking());
  EXPECT_TRUE(f.get().cursor_visible());
  f.t().advance_clock(520ms);
  EXPECT_TRUE(f.get().cursor_visible());
  f.t().advance_clock(10ms);
  EXPECT_FALSE(f.get().cursor_visible()) << "off after 530 ms";
  f.t().advance_clock(530ms);
  EXPECT_TRUE(f.get().cursor_visible());
  f.t().advance_clock(530ms);
  EXPECT_FALSE(f.get().cursor_visible());

  f.window->input_text("x");
  f.t().run_until_parked();
  EXPECT_TRUE(f.get().cursor_visible()) << "a change shows the caret at once";
  f.t().advance_clock(400ms);
  // This comes 400 ms into the phase. Without a restart the caret would go off 130 ms later; with
  // it the caret is still on after 520 ms and goes off at 530.
  f.window->input_text("y");
  f.t().advance_clock(520ms);
  EXPECT_TRUE(f.get().cursor_visible()) << "the phase started again at the last change";
  f.t().advance_clock(10ms);
  EXPECT_FALSE(f.get().cursor_visible());

  f.app().update_window(f.window->handle().id(), [](frame::Window& w, frame::App&) { w.blur(); });
  f.t().run_until_parked();
  EXPECT_FALSE(f.get().is_blinking());
  EXPECT_TRUE(f.get().cursor_visible());
  // Counted once the blur has settled. Two seconds would hold three blink changes of 530 ms, so a
  // timer still running would show up in the count.
  int before = f.notified;
  f.t().advance_clock(2s);
  EXPECT_EQ(f.notified, before) << "an unfocused field does not blink";
}

}  // namespace
}  // namespace zorv_ui::text_field
