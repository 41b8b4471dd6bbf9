#pragma once

// ASCII helpers for byte text (git output, commit headers, file names): white-space trimming,
// digits and letter case.

#include <cstdint>
#include <string>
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

// Not empty, and only the digits 0 to 9.
inline constexpr bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The decimal digits of `n` in groups of three, split by commas ("1,024").
inline std::string grouped_digits(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

inline constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of a hexadecimal digit of either case, or -1.
inline constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace zorv_base
