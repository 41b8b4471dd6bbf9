#include "zorv_git/unicode.h"

#include <locale.h>
#include <wctype.h>

namespace zorv_git::unicode {

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  // The C library's UTF-8 locale classifies every script; it is built into the C library.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 != static_cast<locale_t>(nullptr) && iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

}  // namespace zorv_git::unicode
