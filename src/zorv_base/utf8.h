#pragma once

#include <string>
#include <string_view>

namespace zorv_base {

// Converts bytes to UTF-8 text, replacing each invalid sequence (its maximal valid prefix,
// as the Unicode standard recommends) with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The longest prefix of `text` no longer than `max_bytes` that does not split a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

}  // namespace zorv_base
