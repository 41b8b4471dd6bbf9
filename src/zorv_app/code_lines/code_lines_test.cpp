/*
 * Checks how source lines become drawable text and how that text ends up in diff rows. The first
 * tests feed tables of cases to the pure functions: tabs are expanded, long lines are cut at 2000
 * columns, and highlight spans are carried over to byte ranges of the shown text. The later tests
 * draw unified and split rows in a headless window and read back glyphs, fills and colours by
 * position. The row contexts hold pointers to texts and highlights that live in the test body, so
 * those must stay alive for as long as the window draws.
 */
#include "zorv_app/code_lines/code_lines.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "frame/headless/headless.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::code_lines {
namespace {

using zorv_ui::components::testing::fill_of;
using zorv_ui::components::testing::glyphs_in;

// Built on first use and kept until the program ends, so references into it, such as the syntax
// table taken in TokenStyles, stay valid.
const CodeColors& colors() {
  static const CodeColors c = Theme(false, false).code_colors();
  return c;
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(StyledLine, DisplayText) {
  // One column over the limit of 2000, the shortest line that is cut.
  const std::string wide = repeat("x", 2001);
  struct Case {
    const char* name;
    std::string line;
    std::string text;
    // Whether the result carries an offset map. The two cases without one are plain ASCII, free of
    // tabs and within the limit. The euro case has a map although its text is unchanged, because
    // there bytes and characters no longer match one to one.
    bool mapped;
  } cases[] = {
      {"empty", "", "", false},
      {"2000 columns are shown whole", repeat("x", 2000), repeat("x", 2000), false},
      {"2001 columns are cut", wide, repeat("x", 2000) + "\u2026", true},
      {"1000 three-byte characters are 1000 columns", repeat("\u20ac", 1000), repeat("\u20ac", 1000), true},
      {"a tab fills to the next multiple of 4", "a\tb", "a   b", true},
      {"a tab at column 0 is 4 spaces", "\tx", "    x", true},
      {"a tab at column 1999 adds one space and ends the text", repeat("x", 1999) + "\ty",
       repeat("x", 1999) + " \u2026", true},
      {"any other character is one column", "\u4e2d\u6587\t.", "\u4e2d\u6587  .", true},
  };
  for (const Case& c : cases) {
    StyledLine s = styled_line(c.line, {}, colors());
    EXPECT_EQ(s.text, c.text) << c.name;
    EXPECT_EQ(s.offsets.has_value(), c.mapped) << c.name;
    // No spans go in, so neither tab expansion nor the cut may produce runs of its own.
    EXPECT_TRUE(s.runs.empty()) << c.name;
  }

  StyledLine three = styled_line(repeat("\u20ac", 1000), {}, colors());
  // 1000 characters of 3 bytes give 3000 entries, and the end makes 3001.
  ASSERT_EQ(three.offsets->size(), 3001u) << "one entry per source byte and one for the end";
  // Byte 4 is the second byte of the second character, which occupies bytes 3 to 5, so it maps to
  // 3.
  EXPECT_EQ((*three.offsets)[4], 3u) << "every byte of a character maps to its start";
  EXPECT_EQ(three.offsets->back(), 3000u);

  StyledLine cut = styled_line(wide, {}, colors());
  // The source has 2001 bytes, but the map covers the 2000 kept ones and the end of the kept text;
  // the byte that was cut has no entry.
  EXPECT_EQ(cut.offsets->size(), 2001u);
  EXPECT_EQ(cut.offsets->back(), 2000u) << "the end of the kept text, before the ellipsis";
}

TEST(StyledLine, SpansBecomeRuns) {
  using K = TokenKind;
  const std::string wide = repeat("x", 2001);
  // Offsets 0, 1, 4 and 5 are character boundaries, while 2 and 3 fall inside the euro sign. A run
  // that began or ended there would split a character.
  const std::string euro = "a\u20acb";  // bytes: a, 3 bytes, b
  struct Case {
    const char* name;
    std::string line;
    std::vector<HighlightSpan> spans;
    // Expected runs as byte ranges of the shown text, not of the source. In "a\tb" the tab becomes
    // three spaces, so source byte 2 lands on 4. The ellipsis takes three bytes, so a run that
    // reaches over the cut ends at 2000 + 3 = 2003.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
  } cases[] = {
      {"kept as they are on a plain line", "let x = 1;", {{0, 3, K::Keyword}, {8, 9, K::Number}}, {{0, 3}, {8, 9}}},
      {"moved past an expanded tab", "a\tb", {{2, 3, K::Keyword}}, {{4, 5}}},
      {"a span starting inside a character is dropped", euro, {{2, 5, K::String}}, {}},
      {"a span ending inside a character is dropped", euro, {{0, 2, K::String}}, {}},
      {"a span on character boundaries stays", euro, {{1, 4, K::String}}, {{1, 4}}},
      {"a span starting before the previous run ends is dropped",
       "abcdef",
       {{0, 3, K::Keyword}, {2, 5, K::String}, {3, 6, K::Number}},
       {{0, 3}, {3, 6}}},
      {"a skipped span does not move the previous end",
       "abcdef",
       {{0, 2, K::Keyword}, {1, 2, K::String}, {2, 4, K::Number}},
       {{0, 2}, {2, 4}}},
      {"an empty span is dropped", "abc", {{1, 1, K::Keyword}}, {}},
      {"a span past the line is dropped", "abc", {{1, 9, K::Keyword}}, {}},
      {"a span after the cut becomes empty and is dropped", repeat("x", 2005), {{2002, 2004, K::Keyword}}, {}},
      {"a span over the cut character covers the ellipsis", wide, {{2000, 2001, K::Comment}}, {{2000, 2003}}},
      {"a span over the cut covers the ellipsis", wide, {{1990, 2001, K::Comment}}, {{1990, 2003}}},
  };
  // Spans are judged in order against the end of the last one kept. With {0, 3}, {2, 5}, {3, 6}
  // the second is dropped because 2 is below 3, and the third stays because the end is still 3 and
  // not 5.
  for (const Case& c : cases) {
    StyledLine s = styled_line(c.line, c.spans, colors());
    std::vector<std::pair<uint32_t, uint32_t>> got;
    // This table compares ranges alone; the style of a run is checked once below.
    for (const HighlightRun& r : s.runs) got.emplace_back(r.start, r.end);
    EXPECT_EQ(got, c.runs) << c.name;
  }
  StyledLine one = styled_line("a\tb", std::vector<HighlightSpan>{{2, 3, K::Keyword}}, colors());
  ASSERT_EQ(one.runs.size(), 1u);
  // A keyword takes entry 2 of the syntax table, and keeps it when the tab moves its run.
  EXPECT_EQ(one.runs[0].style.color, colors().syntax[2]);
}

TEST(StyledLine, TokenStyles) {
  using K = TokenKind;
  using W = frame::FontWeight;
  const auto& s = colors().syntax;
  struct Case {
    TokenKind kind;
    // The fields are colour, weight and italic. Several kinds share one palette entry, for
    // instance Keyword, Tag and Title use entry 2. Emphasis and Strong leave the colour unset and
    // change the slant or the weight alone.
    RunStyle style;
  } cases[] = {
      {K::Comment, {s[1], {}, false}},        {K::Keyword, {s[2], {}, false}},   {K::Tag, {s[2], {}, false}},
      {K::String, {s[3], {}, false}},         {K::Escape, {s[4], {}, false}},    {K::Number, {s[4], {}, false}},
      {K::Constant, {s[4], {}, false}},       {K::Function, {s[5], {}, false}},  {K::Link, {s[5], {}, false}},
      {K::Type, {s[6], {}, false}},           {K::Property, {s[7], {}, false}},  {K::Attribute, {s[8], {}, false}},
      {K::Operator, {s[9], {}, false}},       {K::Punctuation, {s[9], {}, false}},
      {K::Title, {s[2], W::Semibold, false}}, {K::Emphasis, {{}, {}, true}},     {K::Strong, {{}, W::Semibold, false}},
  };
  // The kind is a scoped enum without a stream operator, so a failure prints its number.
  for (const Case& c : cases) EXPECT_EQ(token_style(c.kind, colors()), c.style) << static_cast<int>(c.kind);
}

TEST(LineColumns, CountsUpTo2000) {
  struct Case {
    std::string text;
    // Columns are counted with tabs filled to the next multiple of 4: "a\tb" is 1 + 3 + 1 = 5, and
    // the tab in "abcd\t" starts at column 4 and ends at 8. The count stops at 2001, which stands
    // for any longer text, so 100000 characters give 2001, and so does a tab that starts at column
    // 2000.
    uint32_t columns;
  } cases[] = {
      {"", 0},
      {"a\tb", 5},
      {"\t\t", 8},
      {"abcd\t", 8},
      {repeat("x", 2000), 2000},
      {repeat("x", 2001), 2001},
      {repeat("x", 100000), 2001},
      {repeat("\u20ac", 1000), 1000},
      {repeat("x", 1999) + "\t", 2000},
      {repeat("x", 1998) + "\t", 2000},
      {repeat("x", 2000) + "\t", 2001},
  };
  // A failure prints the byte count, as one of the texts is 100000 characters long.
  for (const Case& c : cases) EXPECT_EQ(line_columns(c.text), c.columns) << c.text.size();
}

TEST(HunkHeaders, UnifiedAndSplitTexts) {
  // Adding one to this start would wrap round to 0. The number must stay at 4294967295 instead,
  // which is also what kMax - 1 gives, so both sides of that case show the same number.
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  struct Case {
    // Starts count from 0 and are shown counting from 1, so 11 becomes 12. A side with a count of
    // 0 shows its start unchanged: 3 with count 0 gives "+3,0", not "+4,0".
    uint32_t old_start, old_count, new_start, new_count;
    const char* text;
    const char* left;
    const char* right;
  } cases[] = {
      {11, 7, 11, 9, "@@ -12,7 +12,9 @@", "@@ -12,7", "+12,9 @@"},
      {0, 0, 0, 3, "@@ -0,0 +1,3 @@", "@@ -0,0", "+1,3 @@"},
      {4, 2, 3, 0, "@@ -5,2 +3,0 @@", "@@ -5,2", "+3,0 @@"},
      {kMax, 1, kMax - 1, 2, "@@ -4294967295,1 +4294967295,2 @@", "@@ -4294967295,1", "+4294967295,2 @@"},
  };
  for (const Case& c : cases) {
    const std::string text = hunk_header_text(c.old_start, c.old_count, c.new_start, c.new_count);
    EXPECT_EQ(text, c.text);
    // The left half keeps the opening "@@" with the old range, the right half the new range with
    // the closing "@@". The space between them belongs to neither.
    auto [left, right] = split_hunk_texts(text);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
  // A text that lacks the two ranges stays whole on the left and leaves the right side empty.
  EXPECT_EQ(split_hunk_texts("@@ odd"), (std::pair<std::string, std::string>{"@@ odd", ""}));
}

TEST(SideLines, LineEndingsAndBoundaries) {
  // Lines: "x\r\n", "x\r\r\n", "\u20ac\n" (whose second line start is forced off a boundary), "last".
  FileText text(std::string("x\r\nx\r\r\n\u20ac\nlast"));
  // The last line counts although no newline ends it.
  ASSERT_EQ(text.line_count(), 4u);
  Highlights lit;
  lit.spans = {{0, 1, TokenKind::Keyword}};
  // Entries n and n + 1 bound the spans of line n: 0 to 1 gives the first line its one span, 1 to
  // 1 gives the others none.
  lit.line_index = {0, 1, 1, 1, 1};
  RowContext cx;
  cx.new_text = &text;
  cx.new_highlights = &lit;
  EXPECT_EQ(side_line(cx, Side::New, 0).text, "x");
  EXPECT_EQ(side_line(cx, Side::New, 0).spans.size(), 1u);
  EXPECT_EQ(side_line(cx, Side::New, 1).text, "x\r") << "only one carriage return goes";
  EXPECT_EQ(side_line(cx, Side::New, 2).text, "\u20ac");
  EXPECT_EQ(side_line(cx, Side::New, 3).text, "last");
  EXPECT_EQ(side_line(cx, Side::New, 4).text, "") << "past the end";
  EXPECT_EQ(side_line(cx, Side::Old, 0).text, "") << "a side without text";

  // Changed on a copy, so the text that passed the checks above keeps its line starts.
  FileText shifted = text;
  shifted.line_starts[2] += 1;  // inside the three-byte character
  cx.new_text = &shifted;
  EXPECT_EQ(side_line(cx, Side::New, 2).text, "") << "a start off a character boundary";
  EXPECT_EQ(side_line(cx, Side::New, 1).text, "") << "an end off a character boundary";
}

// A window that draws the rows `build` makes, one per 20-px band, each under the id "row" n.
struct RowWindow {
  // The window is opened from this, so it is declared first and destroyed last.
  zorv_ui::testing::KitApp kit;
  // Opened in the constructor's body rather than its initializer list, because the draw function
  // reads theme, which is declared after it and must exist by then.
  std::optional<frame::headless::TestWindow> window;
  Theme theme{false, false};

  explicit RowWindow(std::function<std::vector<frame::AnyElement>(const RowContext&)> build, RowContext cx) {
    // The closure keeps this object's address, so a RowWindow must stay where it was constructed.
    window.emplace(kit.t.open_view({400, 200}, [this, build, base = cx](frame::Window&, frame::App&) {
      RowContext cx = base;
      cx.theme = &theme;
      cx.code = theme.code_colors();
      frame::Div list = frame::v_flex().w(frame::px(400)).font_family("Geist Mono").text_size(frame::px(12));
      auto rows = build(cx);
      for (size_t i = 0; i < rows.size(); ++i)
        list = std::move(list).child(frame::div().id(frame::ElementId("row", i)).w_full().child(std::move(rows[i])));
      return list;
    }));
  }
  // A row that was not drawn gives empty bounds, so the test fails on its expectation instead of
  // reading an empty optional.
  frame::Bounds row(size_t i) { return window->bounds_of(frame::ElementId("row", i)).value_or(frame::Bounds{}); }
  // x0 and x1 count from the row's left edge. They may lie outside the row: the saturation check
  // starts at -100, since ten digits spill out of a 40 px cell to the left.
  std::u32string text_at(size_t i, float x0, float x1) {
    frame::Bounds b = row(i);
    return glyphs_in(window->scene(), {{b.origin.x + x0, b.origin.y}, {x1 - x0, b.size.height}});
  }
  // Gives the colour of the first match, so a test should ask for a character that occurs once in
  // its row. Looking one pixel above the glyph's origin keeps a glyph that sits on the lower edge
  // with this row and not with the next.
  std::optional<frame::Hsla> glyph_colour(size_t i, char32_t c) {
    frame::Bounds b = row(i);
    for (const frame::GlyphSprite& g : window->scene().glyphs())
      if (g.glyph == c && b.contains({g.origin.x, g.origin.y - 1})) return g.color;
    return std::nullopt;
  }
};

// The checks read a unified row by its columns: old number from 0 to 40 px, new number from 40 to
// 80, sign from 80 to 96 and code from there on.
TEST(DiffRows, UnifiedCellsAndTints) {
  FileText old_text(std::string("one\ntwo\n"));
  FileText new_text(std::string("one\nthree\n"));
  RowContext cx;
  cx.old_text = &old_text;
  cx.new_text = &new_text;
  RowWindow w(
      [](const RowContext& c) {
        std::vector<frame::AnyElement> out;
        out.push_back(diff_row(DiffRow::header(0, 2, 0, 2), c));
        out.push_back(diff_row(DiffRow::context(0, 0), c));
        out.push_back(diff_row(DiffRow::removed(1), c));
        out.push_back(diff_row(DiffRow::added(1), c));
        // The old text has no such line, and its number, index + 1, does not fit in 32 bits. It
        // must show as 4294967295 rather than wrap to 0.
        out.push_back(diff_row(DiffRow::context(std::numeric_limits<uint32_t>::max(), 0), c));
        return out;
      },
      cx);
  const CodeColors code = w.theme.code_colors();
  EXPECT_EQ(w.text_at(0, 0, 400), U"@@ -1,2 +1,2 @@");
  EXPECT_EQ(fill_of(w.window->scene(), w.row(0)), code.overlay_alt);

  EXPECT_EQ(w.text_at(1, 0, 40), U"1");
  EXPECT_EQ(w.text_at(1, 40, 80), U"1");
  EXPECT_EQ(w.text_at(1, 96, 400), U"one");
  EXPECT_FALSE(fill_of(w.window->scene(), w.row(1))) << "context rows have no tint";

  EXPECT_EQ(w.text_at(2, 0, 40), U"2");
  EXPECT_EQ(w.text_at(2, 40, 80), U"") << "a removed row has no new line number";
  EXPECT_EQ(w.text_at(2, 80, 96), U"\u2212");
  EXPECT_EQ(w.text_at(2, 96, 400), U"two");
  EXPECT_EQ(fill_of(w.window->scene(), w.row(2)), code.removed_tint);

  EXPECT_EQ(w.text_at(3, 0, 40), U"") << "an added row has no old line number";
  EXPECT_EQ(w.text_at(3, 40, 80), U"2");
  EXPECT_EQ(w.text_at(3, 80, 96), U"+");
  EXPECT_EQ(w.text_at(3, 96, 400), U"three");
  EXPECT_EQ(fill_of(w.window->scene(), w.row(3)), code.added_tint);
  EXPECT_EQ(w.glyph_colour(3, U'+'), w.theme.success);
  EXPECT_EQ(w.glyph_colour(2, U'\u2212'), w.theme.danger);

  EXPECT_EQ(w.text_at(4, -100, 40), U"4294967295") << "the largest index saturates";
}

// Every digit of the number font is as wide as every other (tabular figures), so the largest
// number of a file is its widest: measuring that one number sizes the column for all.
TEST(LineNumbers, DigitsOfTheNumberFontAreAllEquallyWide) {
  zorv_ui::testing::KitApp kit;
  auto shaper = zorv_ui::testing::use_kit_fonts(kit.t);
  // Widths measured without the kit's fonts would say nothing about the real column, so the test
  // stops here if they are missing.
  ASSERT_TRUE(shaper);
  frame::PlatformTextSystem& text = kit.app().text_system();
  // Ten digits are as many as the largest 32-bit number has. The variables are 64 bits wide
  // because smallest * 10 reaches 10000000000 in the last round.
  for (uint64_t digits = 1, smallest = 1; digits <= 10; ++digits, smallest *= 10) {
    SCOPED_TRACE(digits);
    const float width = number_text_width(text, smallest);
    EXPECT_GT(width, 0);
    // smallest * 10 - 1 is a row of nines and a ninth of it a row of ones, so this measures one
    // digit repeated: for three digits and d = 4 it is 4 * 999 / 9 = 444.
    for (uint64_t d = 1; d <= 9; ++d) EXPECT_FLOAT_EQ(number_text_width(text, d * (smallest * 10 - 1) / 9), width);
    EXPECT_FLOAT_EQ(number_text_width(text, smallest * 10 - 1), width) << "the largest of as many digits";
    if (digits < 10) {
      // The last digits of 1234567890 mix different figures, as in 890 for three. For one digit
      // this is 0, which the loop above does not reach.
      EXPECT_FLOAT_EQ(number_text_width(text, 1234567890 % (smallest * 10)), width);
    }
  }
}

// In files of a thousand lines and more the number column widens, in the unified and the split
// rows, until the largest number sits wholly inside its cell beside the padding; up to three
// digits the column stays 40 px.
TEST(LineNumbers, TheLargestNumberOfAFileSitsWhollyInsideItsCell) {
  zorv_ui::testing::KitApp kit;
  auto shaper = zorv_ui::testing::use_kit_fonts(kit.t);
  ASSERT_TRUE(shaper);
  frame::PlatformTextSystem& text = kit.app().text_system();
  EXPECT_FLOAT_EQ(number_width(text, 0), kLineNumberWidth);
  EXPECT_FLOAT_EQ(number_width(text, 999), kLineNumberWidth);
  // With 0 as the last argument no padding is added, which leaves the measured text rounded up
  // plus one pixel.
  EXPECT_FLOAT_EQ(number_width(text, std::numeric_limits<uint32_t>::max(), 0),
                  std::ceil(number_text_width(text, std::numeric_limits<uint32_t>::max())) + 1);

  for (const uint32_t lines : {1000u, 10000u, 100000u}) {
    SCOPED_TRACE(lines);
    std::string many;
    for (uint32_t i = 0; i < lines; ++i) many += "x\n";
    FileText file(many);
    RowContext cx;
    cx.old_text = &file;
    cx.new_text = &file;
    cx.number_width = number_width(text, file.line_count());
    const float n = cx.number_width;
    EXPECT_GE(n - kNumberPadding, number_text_width(text, lines) + 1);
    // Rounding up adds less than one pixel and the spare pixel one more, so the sum stays between
    // 1 and 2: a text of 28.8 px gets 30.
    EXPECT_LE(n - kNumberPadding, number_text_width(text, lines) + 2) << "no wider than it needs";

    const frame::Size<float> size{600, 60};
    frame::headless::TestWindow w = kit.t.open_view(size, [&](frame::Window&, frame::App&) {
      Theme theme(false, false);
      RowContext c = cx;
      c.theme = &theme;
      c.code = theme.code_colors();
      return frame::v_flex()
          .w(frame::px(size.width))
          .child(frame::div().id("unified").w_full().child(diff_row(DiffRow::context(lines - 1, lines - 1), c)))
          .child(frame::div().id("split").w_full().child(split_row(SplitRow::context(lines - 1, lines - 1), c)));
    });
    // The number's glyphs, left to right, of the cell that starts at `left` in the row.
    auto number_glyphs = [&](const char* row, float left) {
      const frame::Bounds b = *w.bounds_of(frame::ElementId(frame::SharedString(std::string_view(row))));
      std::vector<float> xs;
      for (const frame::GlyphSprite& g : w.scene().glyphs()) {
        const float x = g.origin.x - b.origin.x;
        // The search begins 8 px left of the cell, so a digit that spilled out is found and fails
        // the check on the first position instead of going unseen.
        if (g.origin.y > b.top() && g.origin.y <= b.bottom() && x >= left - 8 && x < left + n) xs.push_back(x);
      }
      // The order of glyphs in the scene is not relied on; sorting makes front and back the
      // outermost digits.
      std::sort(xs.begin(), xs.end());
      return xs;
    };
    const size_t digits = fmt::format("{}", lines).size();
    // Dividing evenly is right because the digits are equally wide, as the test before this one
    // shows.
    const float advance = number_text_width(text, lines) / static_cast<float>(digits);
    const float half = 301;  // the split row's new side, after its 1 px border
    for (auto [row, left] : {std::pair{"unified", 0.0f}, std::pair{"unified", n}, std::pair{"split", 0.0f},
                             std::pair{"split", half}}) {
      SCOPED_TRACE(std::string(row) + " at " + std::to_string(left));
      const auto xs = number_glyphs(row, left);
      ASSERT_EQ(xs.size(), digits) << "one number, on one line";
      EXPECT_GE(xs.front(), left) << "nothing of it left of its cell";
      // The last glyph's origin plus one digit's width is the right edge of the number. The half
      // pixel leaves room for rounding.
      EXPECT_LE(xs.back() + advance, left + n - kNumberPadding + 0.5f) << "it keeps its padding";
    }
  }
}

TEST(DiffRows, HighlightedCodeIsDrawnInItsTokenColours) {
  FileText text(std::string("def run():\n"));
  Highlights lit;
  lit.spans = {{0, 3, TokenKind::Keyword}, {4, 7, TokenKind::Function}};
  lit.line_index = {0, 2, 2};
  RowContext cx;
  cx.old_text = &text;
  cx.new_text = &text;
  // An added row takes its code from the new side, so highlights are set for that side alone.
  cx.new_highlights = &lit;
  RowWindow w([](const RowContext& c) {
    std::vector<frame::AnyElement> out;
    out.push_back(diff_row(DiffRow::added(0), c));
    return out;
  }, cx);
  const CodeColors code = w.theme.code_colors();
  EXPECT_EQ(w.glyph_colour(0, U'd'), code.syntax[2]);
  EXPECT_EQ(w.glyph_colour(0, U'r'), code.syntax[5]);
  EXPECT_EQ(w.glyph_colour(0, U':'), code.syntax[0]) << "the rest in the foreground";
}

TEST(DiffRows, SplitHalves) {
  FileText old_text(std::string("a\nb\nc\n"));
  FileText new_text(std::string("a\nB\n"));
  RowContext cx;
  cx.old_text = &old_text;
  cx.new_text = &new_text;
  // A quarter of the 400 px row puts the divide at 100 px, the position the checks below split at.
  cx.split_fraction = 0.25f;
  RowWindow w(
      [](const RowContext& c) {
        std::vector<frame::AnyElement> out;
        out.push_back(split_row(SplitRow::header(0, 0, 0, 3), c));
        out.push_back(split_row(SplitRow::context(0, 0), c));
        out.push_back(split_row(SplitRow::pair(1, 1), c));
        out.push_back(split_row(SplitRow::pair(2, std::nullopt), c));
        return out;
      },
      cx);
  const CodeColors code = w.theme.code_colors();
  EXPECT_EQ(w.text_at(0, 0, 100), U"@@ -0,0");
  EXPECT_EQ(w.text_at(0, 100, 400), U"+1,3 @@");
  // Number and code read as one string, because the gap between their cells has no glyph.
  EXPECT_EQ(w.text_at(1, 0, 100), U"1a");
  EXPECT_EQ(w.text_at(1, 100, 400), U"1a");
  // The split rows draw no sign; a removed and an added line differ by their side and tint.
  EXPECT_EQ(w.text_at(2, 0, 100), U"2b");
  EXPECT_EQ(w.text_at(2, 100, 400), U"2B");
  // The second change row: the removed line left, the filler right.
  EXPECT_EQ(w.text_at(3, 0, 100), U"3c");
  EXPECT_EQ(w.text_at(3, 100, 400), U"");
  frame::Bounds r = w.row(3);
  EXPECT_EQ(fill_of(w.window->scene(), {r.origin, {100, 20}}), code.removed_tint);
  EXPECT_EQ(fill_of(w.window->scene(), {{r.origin.x + 100, r.origin.y}, {300, 20}}), code.overlay);
  frame::Bounds pair = w.row(2);
  EXPECT_EQ(fill_of(w.window->scene(), {{pair.origin.x + 100, pair.origin.y}, {300, 20}}), code.added_tint);
}

}  // namespace
}  // namespace zorv_app::code_lines
