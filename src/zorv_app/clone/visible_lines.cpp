#include "zorv_app/clone/visible_lines.h"

#include <cstdint>
#include <optional>

namespace zorv_app::clone {

namespace {

bool white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point at `at` and its length; a malformed sequence reads as one byte that is not
// white space.
std::pair<uint32_t, size_t> decode(std::string_view s, size_t at) {
  auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) return {b, 1};
  size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || at + len > s.size()) return {0xFFFD, 1};
  uint32_t c = b & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    auto n = static_cast<unsigned char>(s[at + i]);
    if ((n & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (n & 0x3F);
  }
  return {c, len};
}

}  // namespace

bool is_blank(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    auto [c, len] = decode(text, at);
    if (!white_space(c)) return false;
    at += len;
  }
  return true;
}

std::vector<std::string_view> visible_lines(std::string_view text) {
  std::vector<std::string_view> out;
  auto take_line = [&](std::string_view line) {
    // Backwards over the segments: the first one with something visible wins.
    size_t end = line.size();
    while (true) {
      size_t cr = end == 0 ? std::string_view::npos : line.rfind('\r', end - 1);
      size_t start = cr == std::string_view::npos ? 0 : cr + 1;
      std::string_view segment = line.substr(start, end - start);
      if (!is_blank(segment)) {
        out.push_back(segment);
        return;
      }
      if (cr == std::string_view::npos) return;
      end = cr;
    }
  };
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      take_line(text.substr(start));
      break;
    }
    size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    take_line(text.substr(start, end - start));
    start = lf + 1;
  }
  return out;
}

}  // namespace zorv_app::clone
