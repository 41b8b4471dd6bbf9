#include "zorv_app/commit_box/terminal_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv_app::commit_box::terminal_output {
namespace {

using C = OutputColor;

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
  const std::vector<Case> cases{
      {255, 0, 0, C::Red},      {255, 0, 60, C::Red},   {255, 255, 0, C::Yellow}, {0, 255, 0, C::Green},
      {0, 255, 255, C::Blue},   {0, 0, 255, C::Blue},   {255, 0, 255, C::Blue},   {255, 90, 0, C::Yellow},
      {100, 100, 139, C::Dim},  {0, 0, 0, C::Dim},      {255, 255, 255, C::Dim},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_rgb(c.r, c.g, c.b), c.color) << c.r << "," << c.g << "," << c.b;
}

TEST(TerminalOutput, PlainTextJoinsTheLines) {
  EXPECT_EQ(plain_text(""), "");
  EXPECT_EQ(plain_text("\x1b[31mhook\x1b[0m failed\n\nsee above\n"), "hook failed\n\nsee above");
}

}  // namespace
}  // namespace zorv_app::commit_box::terminal_output
