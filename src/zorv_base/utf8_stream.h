#pragma once

// UTF-8 that arrives in pieces cut anywhere, such as a child's output read chunk by chunk.

#include <cstddef>
#include <string_view>

namespace zorv_base {

// How many bytes at the end of `bytes` begin a well-formed sequence that the end cuts short
// (0 to 3): held back until more bytes come, they decode as they would have unsplit.
size_t utf8_unfinished_suffix(std::string_view bytes);

}  // namespace zorv_base
