/*
 * Matches a query against texts as a case-insensitive subsequence: its characters must appear in
 * order, with gaps allowed. The constructor reduces the query to lowercase characters without
 * white space, and each text is then walked once, taking the earliest fit for each wanted
 * character. One walk adds up points, the other only answers yes or no; they must lower characters
 * alike, or they would disagree on what matches.
 */
#include "zorv_app/fuzzy/score.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <vector>

#include "zorv_base/utf8.h"

namespace zorv_app::fuzzy {

namespace {

constexpr char32_t kAsciiLimit = 0xC0;  // below it only A to Z change case

// The characters of the full lowercase mapping of `c` (at most three).
size_t full_lowercase(char32_t c, char32_t out[3]) {
  UChar source[2];
  // Two units hold any code point, as a surrogate pair at most, which matters because the append
  // macro checks no capacity.
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(c));
  UChar lowered[8];
  UErrorCode error = U_ZERO_ERROR;
  int32_t lowered_length = u_strToLower(lowered, 8, source, length, "", &error);
  if (U_FAILURE(error) || lowered_length > 8) {
    // On failure the character stands for itself, so `out[0]` is set in this case too.
    out[0] = c;
    return 1;
  }
  size_t count = 0;
  for (int32_t i = 0; i < lowered_length && count < 3;) {
    UChar32 next;
    U16_NEXT(lowered, i, lowered_length, next);
    out[count++] = static_cast<char32_t>(next);
  }
  return count;
}

// Keeps only the first character of the mapping, so one text character meets at most one wanted
// character.
char32_t lower_first(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  if (c < kAsciiLimit) return c;
  char32_t mapped[3];
  full_lowercase(c, mapped);
  return mapped[0];
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Decodes one character, U+FFFD for an invalid sequence.
char32_t next_char(std::string_view text, int32_t& i) {
  if (auto byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]); byte < 0x80) {
    ++i;
    return byte;
  }
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

}  // namespace

// Builds a pattern for one use; to score many texts, keep a Pattern and call it directly.
std::optional<uint32_t> score(std::string_view query, std::string_view text) { return Pattern(query).score(text); }

Pattern::Pattern(std::string_view query) {
  wanted_.reserve(query.size());
  for (int32_t i = 0; i < static_cast<int32_t>(query.size());) {
    char32_t c = next_char(query, i);
    // Dropping white space lets `foo bar` match `foobar`.
    if (zorv_base::is_white_space(c)) continue;
    if (c >= 'A' && c <= 'Z') {
      wanted_.push_back(c + ('a' - 'A'));
    } else if (c >= kAsciiLimit) {
      char32_t mapped[3];
      size_t n = full_lowercase(c, mapped);
      wanted_.insert(wanted_.end(), mapped, mapped + n);
    } else {
      wanted_.push_back(c);
    }
  }
}

std::optional<uint32_t> Pattern::score(std::string_view text) const {
  uint32_t total = 0;
  size_t next = 0;
  bool has_previous = false;
  char32_t previous = 0;
  bool previous_matched = false;
  for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
    // Tested before `wanted_[next]` is read. An empty pattern scores 0, and text after the last
    // match costs nothing.
    if (next == wanted_.size()) return total;
    char32_t c = next_char(text, i);
    bool matched = lower_first(c) == wanted_[next];
    if (matched) {
      bool word_start = !has_previous || !is_alphanumeric(previous);
      // `fb` in `foo_bar` scores 7 + 7 = 14, but in `fooBar` only 7 + 1 = 8, since a capital
      // starts no word. `a/b` in itself scores 7 + 5 + 11 = 23.
      total += word_start ? (previous_matched ? 11 : 7) : (previous_matched ? 5 : 1);
      ++next;
    }
    has_previous = true;
    previous = c;
    previous_matched = matched;
  }
  // Reached when the last match falls on the text's last character, or when the text is empty.
  if (next == wanted_.size()) return total;
  return std::nullopt;
}

bool Pattern::matches(std::string_view text) const {
  size_t next = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(text.size()) && next < wanted_.size();) {
    char32_t c;
    // A shortcut for ASCII that lowers just as lower_first does, so the answer agrees with whether
    // score returns a value.
    if (auto byte = static_cast<unsigned char>(text[static_cast<size_t>(i)]); byte < 0x80) {
      ++i;
      c = byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
    } else {
      c = lower_first(next_char(text, i));
    }
    if (c == wanted_[next]) ++next;
  }
  return next == wanted_.size();
}

}  // namespace zorv_app::fuzzy
