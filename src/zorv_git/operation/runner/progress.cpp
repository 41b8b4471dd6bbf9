/*
 * Turns the raw bytes git writes to standard error into Phase values. feed gathers bytes in line_
 * until a carriage return or newline, then hands the line to parse_line, which peels off the
 * "remote: " and ", done." markers, splits the name from the numbers and leaves the numbers to
 * parse_count and parse_size. A piece that doesn't fit makes the whole line nothing, so ordinary
 * messages drop out. Only line_ carries text from one chunk to the next.
 */
#include "zorv_git/operation/runner/progress.h"

#include <locale.h>
#include <wctype.h>

#include "zorv_base/utf8.h"
#include "zorv_base/text.h"

namespace zorv_git::operation {

namespace {

using zorv_base::trim;

// The first code point of valid UTF-8 text.
char32_t first_code_point(std::string_view s) {
  // The step through uint8_t matters where char is signed: 0xC3 would otherwise widen to a huge
  // value.
  auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(s[i])); };
  char32_t c0 = b(0);
  if (c0 < 0x80) return c0;
  // For the bytes C3 84 this gives (0x03 << 6) | 0x04 = 0xC4.
  if (c0 < 0xE0 && s.size() >= 2) return ((c0 & 0x1F) << 6) | (b(1) & 0x3F);
  if (c0 < 0xF0 && s.size() >= 3) return ((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if (s.size() >= 4) return ((c0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  return 0;
}

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  // The Unicode classes of the C.UTF-8 locale; without it only A to Z count.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return utf8 != static_cast<locale_t>(0) && iswupper_l(static_cast<wint_t>(c), utf8) != 0;
}

// On overflow out holds the wrapped product, so a caller must drop it when this returns false.
bool mul(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool add(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }

}  // namespace

namespace progress {

std::optional<uint64_t> parse_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Before its last digit 18446744073709551615 stands at 1844674407370955161; times ten plus 5
    // still fits, plus 6 overflows.
    if (!mul(value, 10, value) || !add(value, static_cast<uint64_t>(c - '0'), value)) return std::nullopt;
  }
  return value;
}

std::optional<uint64_t> parse_size(std::string_view text) {
  text = trim(text);
  size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view number = text.substr(0, space);
  std::string_view unit = text.substr(space + 1);
  uint64_t factor;
  if (unit == "bytes" || unit == "byte") {
    factor = 1;
  } else if (unit == "KiB") {
    factor = 1024;
  } else if (unit == "MiB") {
    factor = 1048576;
  } else if (unit == "GiB") {
    factor = 1073741824;
  } else {
    return std::nullopt;
  }
  size_t dot = number.find('.');
  std::string_view integer = number.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
  auto whole = parse_count(integer);
  if (!whole) return std::nullopt;
  uint64_t size;
  if (!mul(*whole, factor, size)) return std::nullopt;
  if (fraction.empty()) return size;
  // 10^19 still fits in 64 bits and 10^20 doesn't, so this limit keeps scale below from wrapping.
  if (fraction.size() > 19) return std::nullopt;
  auto f = parse_count(fraction);
  if (!f) return std::nullopt;
  uint64_t scale = 1;
  for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  uint64_t scaled;
  // Multiplying before dividing keeps the fraction, rounded down: "1.20 MiB" is 1048576 + 1048576
  // * 20 / 100 = 1258291.
  if (!mul(factor, *f, scaled) || !add(size, scaled / scale, size)) return std::nullopt;
  return size;
}

std::optional<Phase> parse_line(std::string_view bytes) {
  std::string decoded = zorv_base::lossy_utf8(bytes);
  // The views below point into decoded, which is why the name is copied into the phase at the end.
  std::string_view text = trim(decoded);
  Phase phase;
  if (text.size() >= 8 && text.starts_with("remote: ")) {
    phase.remote = true;
    text = trim(text.substr(8));
  }
  // This must go before the search for a comma, or ", done." would be read as the size and rate.
  if (text.size() >= 7 && text.ends_with(", done.")) {
    phase.done = true;
    text.remove_suffix(7);
  }
  // Taking the last ": " lets a name hold colons: "hint: x: 3" has the name "hint: x", refused for
  // its small first letter.
  size_t colon = text.rfind(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view name = text.substr(0, colon);
  if (name.empty() || !is_upper(first_code_point(name))) return std::nullopt;
  std::string_view rest = text.substr(colon + 2);

  size_t comma = rest.find(", ");
  std::string_view head = rest.substr(0, comma);
  std::optional<std::string_view> tail;
  if (comma != std::string_view::npos) tail = rest.substr(comma + 2);

  size_t percent = head.find("% (");
  if (percent != std::string_view::npos) {
    std::string_view after = head.substr(percent + 3);
    if (after.empty() || !head.ends_with(')')) return std::nullopt;
    std::string_view inner = after.substr(0, after.size() - 1);
    size_t slash = inner.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto current = parse_count(inner.substr(0, slash));
    auto total = parse_count(inner.substr(slash + 1));
    if (!current || !total) return std::nullopt;
    phase.current = *current;
    phase.total = *total;
  } else {
    auto current = parse_count(trim(head));
    if (!current) return std::nullopt;
    phase.current = *current;
  }

  if (tail) {
    size_t bar = tail->find(" | ");
    if (bar == std::string_view::npos) return std::nullopt;
    auto size = parse_size(tail->substr(0, bar));
    std::string_view rate_text = tail->substr(bar + 3);
    if (!size || rate_text.size() < 2 || !rate_text.ends_with("/s")) return std::nullopt;
    auto rate = parse_size(rate_text.substr(0, rate_text.size() - 2));
    if (!rate) return std::nullopt;
    phase.bytes = *size;
    phase.rate = *rate;
  }
  phase.phase = std::string(name);
  return phase;
}

}  // namespace progress

std::optional<Phase> ProgressParser::feed(std::string_view chunk) {
  std::optional<Phase> last;
  for (char c : chunk) {
    if (c == '\r' || c == '\n') {
      // With "\r\n" the first byte ends the line and the second finds line_ empty.
      if (!line_.empty()) {
        if (auto phase = progress::parse_line(line_)) last = std::move(phase);
      }
      line_.clear();
    } else if (line_.size() < kMaxLine) {
      line_ += c;
    }
  }
  return last;
}

}  // namespace zorv_git::operation
