#pragma once

// The few Unicode character classes the repository layer needs: white space for trimming and
// checking user-typed URLs, and letters and digits for cutting lines into words.

#include <cstddef>
#include <string_view>

namespace zorv_git::unicode {

struct DecodedChar {
  char32_t code = 0;  // U+FFFD for a byte that starts no valid sequence
  size_t size = 1;    // bytes taken
};

// The character starting at byte `pos` (< text.size()).
DecodedChar char_at(std::string_view text, size_t pos);

// The White_Space property.
bool is_white_space(char32_t c);
// Letters and digits of every script.
bool is_alphanumeric(char32_t c);

// Without the white space (of any script) at both ends.
std::string_view trim(std::string_view text);
bool contains_white_space(std::string_view text);

}  // namespace zorv_git::unicode
