#pragma once

// What a highlight query's capture name stands for.

#include <cstdint>
#include <optional>
#include <string_view>

#include "zorv_syntax/highlights.h"

namespace zorv_syntax {

// What a capture paints: a TokenKind, or Plain (nothing, and it hides the captures around
// it: a template substitution inside a string), or Ignored (as if the capture were absent).
class CaptureKind {
 public:
  constexpr CaptureKind(TokenKind kind)
      : value_(static_cast<uint8_t>(kind)) {}  // NOLINT: every TokenKind is a CaptureKind
  static const CaptureKind Plain;
  static const CaptureKind Ignored;

  // The colour it paints with; none for Plain and Ignored.
  constexpr std::optional<TokenKind> token_kind() const {
    if (value_ >= kPlainValue) return std::nullopt;
    return static_cast<TokenKind>(value_);
  }
  constexpr bool operator==(const CaptureKind&) const = default;

 private:
  static constexpr uint8_t kPlainValue = static_cast<uint8_t>(TokenKind::Link) + 1;
  constexpr explicit CaptureKind(uint8_t value) : value_(value) {}

  uint8_t value_;
};

inline constexpr CaptureKind CaptureKind::Plain{kPlainValue};
inline constexpr CaptureKind CaptureKind::Ignored{uint8_t{kPlainValue + 1}};

// Resolves a capture name such as "keyword.conditional.ternary": the name itself, then with
// its last ".part" cut off, again and again; Ignored when nothing is left to try.
CaptureKind resolve_capture_name(std::string_view name);

}  // namespace zorv_syntax
