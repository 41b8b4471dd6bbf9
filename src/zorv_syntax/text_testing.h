#pragma once

// For the tests: highlights written out as text, so that a failed expectation shows them.

#include <array>
#include <string>
#include <string_view>

#include "zorv_syntax/highlights.h"

namespace zorv_syntax::test_text {

inline std::string_view kind_name(TokenKind kind) {
  static constexpr std::array<std::string_view, 17> kNames{
      "Comment",   "Keyword",  "String",      "Escape", "Number", "Constant", "Function", "Type", "Property",
      "Attribute", "Operator", "Punctuation", "Tag",    "Title",  "Emphasis", "Strong",   "Link"};
  return kNames[static_cast<size_t>(kind)];
}

// "0: 1-2 String, 3-4 Keyword | 1: | 2: 0-1 Comment": every line, with its spans.
inline std::string describe(const Highlights& h) {
  std::string out;
  for (size_t line = 0; line + 1 < h.line_index.size(); ++line) {
    if (line > 0) out += " | ";
    out += std::to_string(line) + ":";
    bool first = true;
    for (const HighlightSpan& s : h.line(line)) {
      out += first ? " " : ", ";
      first = false;
      out += std::to_string(s.start) + "-" + std::to_string(s.end) + " " + std::string(kind_name(s.kind));
    }
  }
  return out;
}

}  // namespace zorv_syntax::test_text
