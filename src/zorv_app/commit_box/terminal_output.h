#pragma once

// Output that git and its hooks wrote for a terminal, made readable: escape sequences gone,
// colours and bold kept as spans, progress lines rewritten by carriage returns reduced to
// their last state, tabs widened and stray control characters dropped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_app::commit_box {

enum class OutputColor : uint8_t { Red = 0, Green = 1, Yellow = 2, Blue = 3, Dim = 4, None = 255 };

// A styled run of a line: bytes [start, end) of its text.
struct OutputSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  bool bold = false;
  OutputColor color = OutputColor::None;
  bool operator==(const OutputSpan&) const = default;
};

struct OutputLine {
  std::string text;
  std::vector<OutputSpan> spans;  // ascending, disjoint; plain text lies in none
  bool operator==(const OutputLine&) const = default;
};

namespace terminal_output {

// The lines of `raw` (UTF-8). A final line feed adds no empty line.
std::vector<OutputLine> parse(std::string_view raw);

// The texts of the parsed lines joined by line feeds (none after the last).
std::string plain_text(std::string_view raw);

// The colour class of an RGB colour by its hue; low chroma is Dim.
OutputColor classify_rgb(uint32_t red, uint32_t green, uint32_t blue);

}  // namespace terminal_output
}  // namespace zorv_app::commit_box
