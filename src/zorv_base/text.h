#pragma once

// ASCII white-space trimming of byte text (git output, commit headers).

#include <string_view>

namespace zorv_base {

inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

inline std::string_view trim_end(std::string_view text, std::string_view space = kWhiteSpace) {
  size_t end = text.find_last_not_of(space);
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

inline std::string_view trim(std::string_view text, std::string_view space = kWhiteSpace) {
  text = trim_end(text, space);
  size_t start = text.find_first_not_of(space);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace zorv_base
