#include "zorv_update/text.h"

#include <cstdint>

namespace zorv_update {

namespace {

// The code point encoded by exactly these bytes, or U+FFFF when they are not one whole
// sequence. White space lies below U+10000, so three bytes suffice.
char32_t decode(std::string_view bytes) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  auto tail = [&](size_t i) { return (b(i) & 0xC0) == 0x80; };
  if (bytes.size() == 1 && b(0) < 0x80) return b(0);
  if (bytes.size() == 2 && (b(0) & 0xE0) == 0xC0 && tail(1)) return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
  if (bytes.size() == 3 && (b(0) & 0xF0) == 0xE0 && tail(1) && tail(2)) {
    return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
  }
  return 0xFFFF;
}

// Length of the white-space character at the start (or the end) of `text`, 0 when none.
size_t white_space_at_start(std::string_view text) {
  for (size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    if (is_white_space(decode(text.substr(0, n)))) return n;
  }
  return 0;
}

size_t white_space_at_end(std::string_view text) {
  for (size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    if (is_white_space(decode(text.substr(text.size() - n)))) return n;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  while (size_t n = white_space_at_start(text)) text.remove_prefix(n);
  while (size_t n = white_space_at_end(text)) text.remove_suffix(n);
  return text;
}

std::optional<std::string_view> first_line_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(key)) return trim_white_space(line.substr(key.size()));
  }
  return std::nullopt;
}

}  // namespace zorv_update
