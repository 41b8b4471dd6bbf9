#include "zorv_git/unicode.h"

#include <locale.h>
#include <wctype.h>

namespace zorv_git::unicode {

DecodedChar char_at(std::string_view text, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  size_t size = 0;
  char32_t code = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    size = 2, code = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3, code = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  if (pos + size > text.size()) return {0xFFFD, 1};
  for (size_t i = 1; i < size; ++i) {
    unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    code = (code << 6) | (next & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
  return {code, size};
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  // The C library's UTF-8 locale classifies every script; it is built into the C library.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 != static_cast<locale_t>(nullptr) && iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

std::string_view trim(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    DecodedChar ch = char_at(text, start);
    if (!is_white_space(ch.code)) break;
    start += ch.size;
  }
  size_t end = start;
  for (size_t pos = start; pos < text.size();) {
    DecodedChar ch = char_at(text, pos);
    pos += ch.size;
    if (!is_white_space(ch.code)) end = pos;
  }
  return text.substr(start, end - start);
}

bool contains_white_space(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    DecodedChar ch = char_at(text, pos);
    if (is_white_space(ch.code)) return true;
    pos += ch.size;
  }
  return false;
}

}  // namespace zorv_git::unicode
