#pragma once

#include <optional>
#include <string_view>

namespace zorv_update {

// The Unicode White_Space set: tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// `text` without white space (the set above) at either end. Bytes that are not UTF-8 stay.
std::string_view trim_white_space(std::string_view text);

// The value of the first line of `text` that begins with `key` ("KEY=value" lines ended by a
// line feed, a carriage return before it dropped): the rest of that line without white space
// at either end. None when no line begins with `key`.
std::optional<std::string_view> first_line_value(std::string_view text, std::string_view key);

}  // namespace zorv_update
