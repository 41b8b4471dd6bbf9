/*
 * Turns text into a Version and back: parse_version cuts the text at its dots and hands each piece
 * to parse_part, whose failure fails the whole parse.
 */
#include "zorv_update/version.h"

#include <fmt/format.h>

#include "zorv_base/utf8.h"

namespace zorv_update {

namespace {

std::optional<uint32_t> parse_part(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so value never exceeds 4294967295 * 10 + 9 and cannot overflow 64
    // bits.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

std::string Version::text() const { return fmt::format("{}.{}.{}", major, minor, patch); }

std::optional<Version> parse_version(std::string_view text) {
  text = zorv_base::trim_white_space(text);
  uint32_t parts[3];
  for (int i = 0; i < 3; ++i) {
    size_t dot = text.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    std::optional<uint32_t> part = parse_part(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[i] = *part;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return Version{parts[0], parts[1], parts[2]};
}

}  // namespace zorv_update
