#pragma once

// The bits of Unicode the store's readers need: code points of UTF-8 text and the
// White_Space property.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_store::store {

// The code points of valid UTF-8 text.
std::vector<uint32_t> code_points(std::string_view text);
void append_utf8(std::string& out, uint32_t cp);
// The Unicode White_Space property.
bool is_white_space(uint32_t cp);
// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace zorv_store::store
