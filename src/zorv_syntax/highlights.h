#pragma once

// What the highlighter hands to the row painters: coloured spans, line by line.

#include <cstdint>
#include <span>
#include <vector>

namespace zorv_syntax {

// The colour class of a span; the row painter picks the colour.
enum class TokenKind : uint8_t {
  Comment,
  Keyword,
  String,
  Escape,
  Number,
  Constant,
  Function,
  Type,
  Property,
  Attribute,
  Operator,
  Punctuation,
  Tag,
  Title,
  Emphasis,
  Strong,
  Link,
};

// Byte offsets within one line, end exclusive; never holds the line's newline.
struct HighlightSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  TokenKind kind = TokenKind::Comment;
  bool operator==(const HighlightSpan&) const = default;
};

// The spans of every line of one text, stored flat: line i owns
// spans[line_index[i] .. line_index[i + 1]]. A text has one line more than it has newlines,
// and every line has its entry, also those that were not asked for.
struct Highlights {
  std::vector<HighlightSpan> spans;
  std::vector<uint32_t> line_index{0};

  // Line i's spans; empty for a line the index does not describe.
  std::span<const HighlightSpan> line(size_t i) const;
};

}  // namespace zorv_syntax
