/*
 * Checks the parser, the colour classes, the tail and the plain-text form, mostly through tables
 * of raw input and expected lines. Besides fixed expectations, it compares results with each
 * other: input split at every byte must parse like the whole, and the tail's text must parse back
 * to the last lines of the full output.
 */
#include "zorv_app/commit_box/terminal_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zorv_app::commit_box::terminal_output {
namespace {

using C = OutputColor;

// Drops the spans, so the cases using it check text only.
std::vector<std::string> texts(std::string_view raw) {
  std::vector<std::string> out;
  for (const OutputLine& line : parse(raw)) out.push_back(line.text);
  return out;
}

TEST(TerminalOutput, LinesCarriageReturnsTabsAndControlCharacters) {
  struct Case {
    std::string raw;
    std::vector<std::string> lines;
  };
  // Some literals are split in two because a hex escape takes in every hex digit after it: "\x07"
  // directly followed by c would be read as a single character.
  const std::vector<Case> cases{
      {"", {}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"10%\r50%\r100%\ndone", {"100%", "done"}},
      {"crlf\r\nnext\r\n", {"crlf", "next"}},
      {"gone\r", {}},
      {"x\ty\t", {"x    y    "}},
      {"a\bb\x07" "c\x0b\x0c" "d\x7f" "e\xc2\x85" "f\xc2\x9f", {"abcdef"}},
      {"caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80", {"caf\xc3\xa9 \xe6\xbc\xa2 \xf0\x9f\x98\x80"}},
      {"a\x1b]0;title\x07" "b\x1b]8;;http://x\x1b\\c", {"abc"}},
      {"a\x1b]0;t\x1bq\x1b\x1b\\b", {"ab"}},
      {"a\x1b]0;never ends", {"a"}},
      {"\x1b(B", {"B"}},
      {"a\x1b[2Kb\x1b[10;3Hc", {"abc"}},
      {"a\x1b[31", {"a"}},
      {"end\x1b", {"end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(c.raw), c.lines) << c.raw;
}

TEST(TerminalOutput, StylesBecomeSpans) {
  struct Case {
    std::string raw;
    std::vector<OutputLine> lines;
  };
  // In the case with +31 and -1, the first x is red and the second plain, as -1 is no valid number
  // and counts as a reset. The 48 cases check that background arguments are skipped and the code
  // after them still applies.
  const std::vector<Case> cases{
      {"\x1b[31mred\x1b[m plain", {{"red plain", {{0, 3, false, C::Red}}}}},
      {"plain\x1b[0m more", {{"plain more", {}}}},
      {"\x1b[1;31mab\x1b[22mcd", {{"abcd", {{0, 2, true, C::Red}, {2, 4, false, C::Red}}}}},
      {"\x1b[1;31mone\ntwo\x1b[0m", {{"one", {{0, 3, true, C::Red}}}, {"two", {{0, 3, true, C::Red}}}}},
      {"\x1b[38;5;196mx", {{"x", {{0, 1, false, C::Red}}}}},
      {"\x1b[38;5;244mx", {{"x", {{0, 1, false, C::Dim}}}}},
      {"\x1b[38;5;4mx", {{"x", {{0, 1, false, C::Blue}}}}},
      {"\x1b[38;2;0;200;0mx", {{"x", {{0, 1, false, C::Green}}}}},
      {"\x1b[38;2;90;90;100mx", {{"x", {{0, 1, false, C::Dim}}}}},
      {"\x1b[31m\x1b[38;5mx", {{"x", {}}}},
      {"\x1b[31m\x1b[38;7mx", {{"x", {{0, 1, false, C::Red}}}}},
      {"\x1b[48;5;1;32mx", {{"x", {{0, 1, false, C::Green}}}}},
      {"\x1b[48;2;1;2;3;33mx", {{"x", {{0, 1, false, C::Yellow}}}}},
      {"\x1b[38:5:196mx", {{"x", {{0, 1, false, C::Red}}}}},
      {"\x1b[+31mx\x1b[-1mx", {{"xx", {{0, 1, false, C::Red}}}}},
      {"\x1b[31mx\x1b[99999mx", {{"xx", {{0, 1, false, C::Red}}}}},
      {"\x1b[35mx\x1b[39my", {{"xy", {{0, 1, false, C::Blue}}}}},
      {"\x1b[2mx\x1b[93my", {{"xy", {{0, 1, false, C::Dim}, {1, 2, false, C::Yellow}}}}},
      {"\x1b[31m\x1b[32mx\x1b[0m", {{"x", {{0, 1, false, C::Green}}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.raw), c.lines) << c.raw;
}

TEST(TerminalOutput, HueClassesOfTheColourCubeAndRgb) {
  struct Case {
    uint32_t r, g, b;
    C color;
  };
  // Some values sit close to a limit: (255, 90, 0) has a hue of about 21 degrees, just past Red,
  // and (100, 100, 139) has a chroma of 39, just under the 40 that counts as coloured.
  const std::vector<Case> cases{
      {255, 0, 0, C::Red},      {255, 0, 60, C::Red},   {255, 255, 0, C::Yellow}, {0, 255, 0, C::Green},
      {0, 255, 255, C::Blue},   {0, 0, 255, C::Blue},   {255, 0, 255, C::Blue},   {255, 90, 0, C::Yellow},
      {100, 100, 139, C::Dim},  {0, 0, 0, C::Dim},      {255, 255, 255, C::Dim},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_rgb(c.r, c.g, c.b), c.color) << c.r << "," << c.g << "," << c.b;
}

TEST(TerminalOutput, PiecesCutAnywhereParseLikeTheWholeAndTheTailKeepsTheLastLines) {
  const std::vector<std::string> outputs{
      "\x1b[1;31mbold red\nstill red\x1b[0m plain\n\n\x1b[32mgreen",
      "10%\r50%\r100%\ndone\r\n",
      "a\x1b]0;title\nwith a line feed\x07b\nc\x1b]8;;x\x1b\\d\n",
      "caf\xc3\xa9\t\xf0\x9f\x98\x80\x1b[38;5;196mx\x1b[m\n\x1b[2Kgone\r",
      "one\ntwo\nthree\nfour",
  };
  for (const std::string& raw : outputs) {
    const std::vector<OutputLine> whole = parse(raw);
    // Includes cuts at 0 and at the full size, so one of the two pieces is empty there.
    for (size_t cut = 0; cut <= raw.size(); ++cut) {
      // A new cleaner for each cut, since the style would otherwise carry over from the run
      // before.
      Cleaner cleaner;
      std::vector<OutputLine> lines;
      cleaner.feed(std::string_view(raw).substr(0, cut), lines);
      cleaner.feed(std::string_view(raw).substr(cut), lines);
      cleaner.finish(lines);
      EXPECT_EQ(lines, whole) << raw << " cut at " << cut;
    }
    for (size_t keep : {size_t{1}, size_t{2}, size_t{100}}) {
      OutputTail tail(keep);
      // Single bytes split every multi-byte character and every escape sequence.
      for (char c : raw) tail.add(std::string_view(&c, 1));
      tail.finish();
      // The minimum keeps the iterator inside the vector when `keep` is larger than the number of
      // lines.
      const std::vector<OutputLine> last(whole.end() - std::min(keep, whole.size()), whole.end());
      EXPECT_EQ(parse(tail.text()), last) << raw << " keeping " << keep;
      EXPECT_EQ(parse(OutputTail::of(raw, keep)), last) << raw << " keeping " << keep;
    }
  }
}

TEST(TerminalOutput, TheTailShowsTheLineBeingWrittenAndCutsLongLines) {
  OutputTail tail(2);
  // With room for two, the unfinished third line pushes "first" out of the text.
  tail.add("first\nsecond\n\x1b[33mthird, half");
  EXPECT_EQ(plain_text(tail.text()), "second\nthird, half") << "the line being written counts";
  tail.add(" done 40%\r");
  EXPECT_EQ(plain_text(tail.text()), "second\nthird, half done 40%") << "until text replaces it";
  tail.add("100%\n");
  // The yellow was set before the carriage return: replacing the line drops its text but not the
  // style.
  EXPECT_EQ(parse(tail.text()).back(), (OutputLine{"100%", {{0, 4, false, C::Yellow}}}));

  OutputTail wide(3);
  // The line is already cut when the colour sequence arrives, so the red shows only on "next".
  wide.add(std::string(OutputTail::kLineBytes + 10, 'x') + "\x1b[31m\nnext\n");
  // 4095 bytes leave room for one, but the next character needs two, so it is left out whole. This
  // line has no line feed, so it also checks the mark on an unfinished line.
  wide.add(std::string(OutputTail::kLineBytes - 1, 'y') + "\xc3\xa9\xc3\xa9");
  const std::vector<OutputLine> lines = parse(wide.text());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, std::string(OutputTail::kLineBytes, 'x') + "\u2026");
  EXPECT_EQ(lines[1], (OutputLine{"next", {{0, 4, false, C::Red}}})) << "a style after the cut still counts";
  EXPECT_EQ(lines[2].text, std::string(OutputTail::kLineBytes - 1, 'y') + "\u2026") << "never within a character";
}

TEST(TerminalOutput, PlainTextJoinsTheLines) {
  EXPECT_EQ(plain_text(""), "");
  // The blank line in the middle survives, while the final line feed leaves nothing behind.
  EXPECT_EQ(plain_text("\x1b[31mhook\x1b[0m failed\n\nsee above\n"), "hook failed\n\nsee above");
}

}  // namespace
}  // namespace zorv_app::commit_box::terminal_output
