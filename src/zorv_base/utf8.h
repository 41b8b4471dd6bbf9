#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorv_base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Converts bytes to UTF-8 text, replacing each invalid sequence (its maximal valid prefix,
// as the Unicode standard recommends) with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The longest prefix of `text` no longer than `max_bytes` that does not split a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

// The first `chars` characters of `text`, each a byte and the continuation bytes after it.
std::string_view utf8_first_chars(std::string_view text, size_t chars);

struct Utf8Char {
  char32_t code = 0;  // U+FFFD for a byte that starts no valid sequence
  size_t size = 1;    // bytes taken
};

namespace detail {
Utf8Char decode_multibyte(std::string_view text, size_t pos);
}

// The character starting at byte `pos` (< text.size()). A byte that starts no well-formed
// sequence (truncated, overlong, a surrogate, above U+10FFFF) is U+FFFD of one byte.
inline Utf8Char decode_utf8(std::string_view text, size_t pos) {
  auto lead = static_cast<uint8_t>(text[pos]);
  if (lead < 0x80) return {lead, 1};
  return detail::decode_multibyte(text, pos);
}

// Appends `c` encoded, one to four bytes; `c` is not checked to be a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// `text` without white space at either end; bytes that are not UTF-8 stay.
std::string_view trim_white_space(std::string_view text);
bool contains_white_space(std::string_view text);

}  // namespace zorv_base
