#pragma once

// What is left on screen of a text that git printed: carriage returns write over the earlier
// text of their line, and blank lines take no place. Used for a failed clone's error line.

#include <string_view>
#include <vector>

namespace zorv_app::clone {

// Views into `text`, one per line that keeps something visible, in line order: the last
// segment (between carriage returns) of the line that is not blank, unchanged. No view holds
// a line feed or a carriage return.
std::vector<std::string_view> visible_lines(std::string_view text);

// Whether a stretch is empty or made only of Unicode white space (U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_blank(std::string_view text);

}  // namespace zorv_app::clone
