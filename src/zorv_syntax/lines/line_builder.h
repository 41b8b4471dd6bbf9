#pragma once

// Turns painted byte stretches of a text into per-line spans.

#include <cstddef>
#include <string_view>

#include "zorv_syntax/highlights.h"

namespace zorv_syntax::lines {

// Stretches must come in text order; whatever lies before the scanned position is not
// painted again, so overlapping stretches colour each byte once.
class LineBuilder {
 public:
  explicit LineBuilder(std::string_view text);

  // Paints text[start, end) with `kind`, cut at newlines into spans of the lines it touches.
  void push_span(size_t start, size_t end, TokenKind kind);

  // Closes the remaining lines (the last one also when the text ends in a newline).
  Highlights finish() &&;

 private:
  void close_lines_up_to(size_t pos);
  void close_line(size_t newline);
  void add_span(size_t start, size_t end, TokenKind kind);

  std::string_view text_;
  Highlights out_;
  size_t scanned_ = 0;
  size_t line_start_ = 0;
};

}  // namespace zorv_syntax::lines
