#include "zorv_app/clone/visible_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv_app::clone {
namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view v : visible_lines(text)) {
    // Every result is a view into the input.
    EXPECT_GE(v.data(), text.data());
    EXPECT_LE(v.data() + v.size(), text.data() + text.size());
    out.emplace_back(v);
  }
  return out;
}

TEST(VisibleLines, CarriageReturnsWriteOverTheirLine) {
  using L = std::vector<std::string>;
  struct Case {
    std::string text;
    L lines;
  } cases[] = {
      {"Receiving objects:  50% (1/2)\rReceiving objects: 100% (2/2), done.\n",
       {"Receiving objects: 100% (2/2), done."}},
      {"a longer text\rshort\n", {"short"}},  // nothing of the longer segment shows through
      {"one\rtwo", {"two"}},                  // a lone carriage return
      {"one\r\ntwo", {"one", "two"}},         // CRLF ends a line
      {"text\r   \n", {"text"}},              // a blank last segment is passed over
      {"text\r\r\nlast\r", {"text", "last"}},
      {"  pad  \n", {"  pad  "}},
      {"\tindented\n", {"\tindented"}},
      {"", {}},
      {"\n\n\n", {}},
      {" \t\r\xC2\xA0\xE3\x80\x80\n  \n", {}},     // spaces, tab, CR, NBSP, U+3000
      {"a\fb\vc\n", {"a\fb\vc"}},                  // FF and VT split nothing
      {"\f\v\n", {}},                              // but count as white space
      {"end\n", {"end"}},
      {"x\n\ny\n", {"x", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.text), c.lines) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace zorv_app::clone
