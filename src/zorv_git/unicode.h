#pragma once

// The few Unicode character classes the repository layer needs: white space for trimming and
// checking user-typed URLs, and letters and digits for cutting lines into words. The UTF-8
// and white-space helpers are zorv_base's, named here for this layer's callers.

#include <cstddef>
#include <string_view>

#include "zorv_base/utf8.h"

namespace zorv_git::unicode {

using DecodedChar = zorv_base::Utf8Char;

// The character starting at byte `pos` (< text.size()).
inline DecodedChar char_at(std::string_view text, size_t pos) { return zorv_base::decode_utf8(text, pos); }

// The White_Space property.
inline bool is_white_space(char32_t c) { return zorv_base::is_white_space(c); }
// Letters and digits of every script.
bool is_alphanumeric(char32_t c);

// Without the white space (of any script) at both ends.
inline std::string_view trim(std::string_view text) { return zorv_base::trim_white_space(text); }
inline bool contains_white_space(std::string_view text) { return zorv_base::contains_white_space(text); }

}  // namespace zorv_git::unicode
