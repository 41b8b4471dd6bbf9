#pragma once

#include <optional>
#include <string_view>

namespace zorv_update {

// The value of the first line of `text` that begins with `key` ("KEY=value" lines ended by a
// line feed, a carriage return before it dropped): the rest of that line without white space
// at either end (zorv_base::trim_white_space). None when no line begins with `key`.
std::optional<std::string_view> first_line_value(std::string_view text, std::string_view key);

}  // namespace zorv_update
