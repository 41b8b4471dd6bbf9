#pragma once

// What a highlight query's capture name stands for.

#include <cstdint>
#include <optional>
#include <string_view>

#include "zorv_syntax/highlights.h"

namespace zorv_syntax {

// A TokenKind (same numbers), or Plain: paints nothing but hides the captures around it (a
// template substitution inside a string), or Ignored: as if the capture were not there.
enum class CaptureKind : uint8_t {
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
  Plain,
  Ignored,
};

constexpr CaptureKind capture_kind(TokenKind kind) { return static_cast<CaptureKind>(kind); }

// The colour a capture kind paints with; none for Plain and Ignored.
constexpr std::optional<TokenKind> token_kind(CaptureKind kind) {
  if (kind >= CaptureKind::Plain) return std::nullopt;
  return static_cast<TokenKind>(kind);
}

// Resolves a capture name such as "keyword.conditional.ternary": the name itself, then with
// its last ".part" cut off, again and again; Ignored when nothing is left to try.
CaptureKind resolve_capture_name(std::string_view name);

}  // namespace zorv_syntax
