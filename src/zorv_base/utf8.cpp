/*
 * Validates, repairs, cuts, decodes and trims UTF-8 held in byte strings that may be malformed.
 * One checker decides what is well formed: conversion and validation skip ASCII runs and ask it
 * about the rest, and decoding asks it before assembling bits. The two prefix cutters look just at
 * continuation bytes, so they neither detect nor repair malformed text. The returned views are
 * slices of the caller's bytes, which must outlive them.
 */
#include "zorv_base/utf8.h"
#include "zorv_base/utf8_stream.h"

#include <cstdint>
#include <cstring>

namespace zorv_base {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at `i`, or 0 with `*bad` set to the length of the maximal
// prefix of a sequence that is invalid (at least 1).
size_t valid_sequence(std::string_view s, size_t i, size_t* bad) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  size_t need;
  // Bounds for the second byte alone; narrowing them rejects overlong forms (E0, F0), surrogates
  // (ED) and codes above U+10FFFF (F4). ED A0 fails because A0 exceeds 9F, so `*bad` is 1 and A0
  // is judged next by itself.
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      *bad = k;
      return 0;
    }
    uint8_t b = byte(i + k);
    uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      *bad = k;
      return 0;
    }
  }
  return need + 1;
}

// The number of ASCII bytes from `i` on, read eight at a time.
size_t ascii_run(std::string_view s, size_t i) {
  const size_t start = i;
  for (uint64_t word = 0; i + 8 <= s.size(); i += 8) {
    std::memcpy(&word, s.data() + i, 8);
    // A set high bit marks a non-ASCII byte in any byte order; the loop below then finds which of
    // the eight it is.
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (i < s.size() && static_cast<uint8_t>(s[i]) < 0x80) ++i;
  return i - start;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t ascii = ascii_run(bytes, i);
    out.append(bytes.substr(i, ascii));
    i += ascii;
    // The checker reads the byte at `i` unconditionally, so the end must be ruled out first.
    if (i == bytes.size()) break;
    size_t bad = 0;
    size_t n = valid_sequence(bytes, i, &bad);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += bad;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    i += ascii_run(bytes, i);
    if (i == bytes.size()) break;
    size_t bad = 0;
    size_t n = valid_sequence(bytes, i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t utf8_unfinished_suffix(std::string_view bytes) {
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const size_t at = bytes.size() - back;
    const auto lead = static_cast<uint8_t>(bytes[at]);
    if (lead < 0x80) return 0;
    if (is_continuation(bytes[at])) continue;
    if (lead < 0xC2 || lead > 0xF4) return 0;
    size_t bad = 0;
    // Running out of bytes sets `bad` to all `back` of them, while a wrong byte stops earlier. F0
    // 9F 98 gives 3 and is held back; E0 80 gives 1, not 2, so nothing is.
    return valid_sequence(bytes, at, &bad) == 0 && bad == back ? back : 0;
  }
  return 0;
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // `text[end]` is the first byte left out, readable because the text is longer than `max_bytes`.
  // If it continues a character, the cut moves back to that character's lead byte.
  size_t end = max_bytes;
  while (end > 0 && is_continuation(text[end])) --end;
  return text.substr(0, end);
}

std::string_view utf8_first_chars(std::string_view text, size_t chars) {
  size_t at = 0;
  for (size_t n = 0; n < chars && at < text.size(); ++n) {
    ++at;
    while (at < text.size() && is_continuation(text[at])) ++at;
  }
  return text.substr(0, at);
}

namespace detail {

Utf8Char decode_multibyte(std::string_view text, size_t pos) {
  size_t bad = 0;
  size_t size = valid_sequence(text, pos, &bad);
  // One byte is taken whatever `bad` says, so E2 82 at the end decodes as two replacements here
  // but becomes one in `lossy_utf8`.
  if (size == 0) return {kReplacementChar, 1};
  // The mask keeps the lead byte's payload: 1F, 0F or 07 for two, three or four bytes. C3 A9 gives
  // 3, then 3 << 6 | 29 = E9.
  char32_t code = static_cast<uint8_t>(text[pos]) & (0x7F >> size);
  for (size_t k = 1; k < size; ++k) code = (code << 6) | (static_cast<uint8_t>(text[pos + k]) & 0x3F);
  return {code, size};
}

}  // namespace detail

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    Utf8Char ch = decode_utf8(text, start);
    if (!is_white_space(ch.code)) break;
    start += ch.size;
  }
  // Decoding restarts at every byte that is no continuation byte, so the last character
  // begins at the last such byte within four of the end, or is a lone continuation byte.
  size_t end = text.size();
  while (end > start) {
    size_t begin = end - 1;
    while (begin > start && end - begin < 4 && is_continuation(text[begin])) --begin;
    Utf8Char ch = decode_utf8(text, begin);
    // The character must end exactly at `end`; a truncated E2 80 decodes as one byte, falls short
    // and stops the trimming.
    if (begin + ch.size != end || !is_white_space(ch.code)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

bool contains_white_space(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    Utf8Char ch = decode_utf8(text, pos);
    if (is_white_space(ch.code)) return true;
    pos += ch.size;
  }
  return false;
}

}  // namespace zorv_base
