/*
 * Turns typed commit searches into a SearchQuery and supplies the tests that compare text and
 * commit ids with it. In one pass, parse takes out the author:, path:, after: and before: terms
 * and joins the other words with single spaces into one needle, so they match as a phrase. Dates
 * go through read_date as day numbers, then become UTC bounds by way of the offsets in Now. Typed
 * counts can be huge, so their arithmetic either saturates or reports failure. TextMatcher folds
 * its needle once and lower-cases a haystack only where comparing bytes cannot settle the answer.
 */
#include "zorv_git/search/query.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <ctime>
#include <limits>

#include "zorv_base/text.h"
#include "zorv_base/utf8.h"

namespace zorv_git::search {

namespace {

using zorv_base::Utf8Char;
using zorv_base::append_utf8;
using zorv_base::ascii_lower;
using zorv_base::decode_utf8;
using zorv_base::is_digits;
using zorv_base::is_white_space;
using zorv_base::trim_white_space;

constexpr int64_t kDay = 86400;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A sum overflows only when both operands have the same sign, so the sign of `b` tells which limit
// was passed.
int64_t sat_add(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? kMax : kMin;
}
int64_t sat_sub(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? kMax : kMin;
}
// An overflowing product has no zero operand, so equal signs mean it went past kMax and different
// signs past kMin.
int64_t sat_mul(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) == (b < 0) ? kMax : kMin;
}
// Rounds down where `/` rounds toward zero: -1 over 86400 gives -1, which puts the last second of
// 1969 on day -1 and not on day 0.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

// The end of the run of non-space characters starting at `pos`.
size_t word_end(std::string_view s, size_t pos) {
  while (pos < s.size()) {
    Utf8Char d = decode_utf8(s, pos);
    if (is_white_space(d.code)) break;
    pos += d.size;
  }
  return pos;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so a leap day comes last in its year; January and February
  // belong to the year before.
  y -= m <= 2;
  int64_t era = floor_div(y, 400);
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Worked through for 1970-01-01: the March year is 1969, so era is 4, yoe 369, doy 306 and doe
  // 135080, and 4 * 146097 + 135080 - 719468 gives day 0.
  return era * 146097 + doe - 719468;
}

// Expects trimmed text with its ASCII letters already lower-cased, and gives a day number in the
// same count as `today`. Forms are tried in order: the two names, yyyy-mm-dd, then a count with a
// unit letter.
std::optional<int64_t> read_date(std::string_view lowered, int64_t today) {
  if (lowered == "today") return today;
  if (lowered == "yesterday") return sat_sub(today, 1);
  if (lowered.size() == 10 && lowered[4] == '-' && lowered[7] == '-') {
    std::string_view y = lowered.substr(0, 4), m = lowered.substr(5, 2), d = lowered.substr(8, 2);
    // Must come before std::stoll, which would accept a sign or leading space and throws when it
    // finds no number.
    if (!is_digits(y) || !is_digits(m) || !is_digits(d)) return std::nullopt;
    int64_t year = std::stoll(std::string(y)), month = std::stoll(std::string(m)), day = std::stoll(std::string(d));
    if (month < 1 || month > 12) return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int64_t length = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day < 1 || day > length) return std::nullopt;
    return days_from_civil(year, month, day);
  }
  if (lowered.empty()) return std::nullopt;
  int64_t unit;
  switch (lowered.back()) {
    case 'd': unit = 1; break;
    case 'w': unit = 7; break;
    // Months and years have fixed lengths and ignore the calendar: 1m on 2024-03-10 is 2024-02-09.
    case 'm': unit = 30; break;
    case 'y': unit = 365; break;
    default: return std::nullopt;
  }
  std::string_view count_text = lowered.substr(0, lowered.size() - 1);
  if (!is_digits(count_text)) return std::nullopt;
  int64_t count = 0;
  // A count past 64 bits makes the whole term unreadable; it is not clamped to some far date.
  for (char c : count_text) {
    if (__builtin_mul_overflow(count, 10, &count) || __builtin_add_overflow(count, c - '0', &count))
      return std::nullopt;
  }
  int64_t days, day;
  if (__builtin_mul_overflow(count, unit, &days) || __builtin_sub_overflow(today, days, &day)) return std::nullopt;
  return day;
}

}  // namespace

void lower_case(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    Utf8Char d = decode_utf8(text, at);
    at += d.size;
    if (d.code < 0x80) {
      out += ascii_lower(static_cast<char>(d.code));
    } else if (d.code == 0x130) {
      // The one character whose full lower-case mapping is two characters: i and a dot above.
      out += "i\xCC\x87";
    } else {
      append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(d.code))));
    }
  }
}

std::optional<TextMatcher> TextMatcher::create(std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  TextMatcher m;
  lower_case(trimmed, m.needle_);
  m.ascii_ = is_ascii(m.needle_);
  const size_t n = m.needle_.size();
  // A byte absent from the needle lets the window jump its whole length. Steps are capped at 255
  // to fit a byte; a shorter step costs time but skips no match.
  m.skip_.fill(static_cast<uint8_t>(std::min<size_t>(n, 255)));
  // The last needle byte is left out, so every step is at least 1 and the search moves on. Later
  // positions overwrite earlier ones, keeping the smallest step: for "abab", a gets 1, b gets 2
  // and other bytes 4.
  for (size_t i = 0; i + 1 < n; ++i) {
    const auto step = static_cast<uint8_t>(std::min<size_t>(n - 1 - i, 255));
    const char c = m.needle_[i];
    m.skip_[static_cast<uint8_t>(c)] = step;
    if (c >= 'a' && c <= 'z') m.skip_[static_cast<uint8_t>(c - 'a' + 'A')] = step;
  }
  return m;
}

// Compares the window's last byte first, then the rest, and moves on by that byte's skip. Needs
// the non-empty needle that create() ensures, since it reads needle[n - 1].
bool TextMatcher::occurs_folded(std::string_view haystack) const {
  const size_t n = needle_.size();
  if (n > haystack.size()) return false;
  const char* h = haystack.data();
  const char* needle = needle_.data();
  const char last = needle[n - 1];
  for (size_t at = 0; at + n <= haystack.size();) {
    const char c = h[at + n - 1];
    if (ascii_lower(c) == last) {
      size_t i = 0;
      while (i + 1 < n && ascii_lower(h[at + i]) == needle[i]) ++i;
      if (i + 1 >= n) return true;
    }
    at += skip_[static_cast<uint8_t>(c)];
  }
  return false;
}

bool TextMatcher::matches(std::string_view haystack, std::string& scratch) const {
  if (ascii_) {
    // An ASCII needle found in the bytes is found in their lower-case form too, and an ASCII
    // haystack has no other form; only other characters can lower-case into ASCII letters.
    if (occurs_folded(haystack)) return true;
    if (is_ascii(haystack)) return false;
  }
  lower_case(haystack, scratch);
  return std::string_view(scratch).find(needle_) != std::string_view::npos;
}

bool IdPrefix::matches(const Oid& id) const {
  size_t whole = digits / 2;
  for (size_t i = 0; i < whole; ++i)
    if (id.bytes[i] != bytes[i]) return false;
  // With an odd number of digits the last one sits in a high nibble, so the low nibble of that
  // byte is ignored.
  if (digits % 2 && (id.bytes[whole] & 0xF0) != (bytes[whole] & 0xF0)) return false;
  return true;
}

namespace query {

std::optional<SearchQuery> parse(std::string_view text, const Now& now) {
  SearchQuery q;
  std::vector<std::string_view> words;
  const int64_t today = floor_div(sat_add(now.seconds, now.offset_at(now.seconds)), kDay);

  auto skip_space = [&](size_t pos) {
    while (pos < text.size()) {
      Utf8Char d = decode_utf8(text, pos);
      if (!is_white_space(d.code)) break;
      pos += d.size;
    }
    return pos;
  };
  // The value after a prefix ending at `pos`; `pos` moves past it.
  auto read_value = [&](size_t& pos) {
    // A missing closing quote makes the value run to the end of the text. After a closing quote
    // the next term may start at once: author:"a b"rest gives the word "rest".
    if (pos < text.size() && text[pos] == '"') {
      size_t close = text.find('"', pos + 1);
      std::string_view v = text.substr(pos + 1, close == std::string_view::npos ? std::string_view::npos : close - pos - 1);
      pos = close == std::string_view::npos ? text.size() : close + 1;
      return v;
    }
    size_t end = word_end(text, pos);
    std::string_view v = text.substr(pos, end - pos);
    pos = end;
    return v;
  };
  auto date_term = [&](std::string_view prefix, std::string_view value, bool after) {
    std::string_view trimmed = trim_white_space(value);
    std::string lowered(trimmed);
    for (char& c : lowered) c = ascii_lower(c);
    std::optional<int64_t> day = read_date(lowered, today);
    if (!day) {
      // Keeps the term with its case as typed; an empty value is dropped silently.
      if (!trimmed.empty()) q.unreadable.push_back(std::string(prefix) + std::string(trimmed));
      return;
    }
    int64_t local = sat_mul(*day, kDay);
    // The offset is wanted at local midnight, whose instant is not yet known. The first lookup
    // treats local time as UTC, and the second looks again at the instant that gives, which
    // matters when the offset changes close to midnight.
    int64_t o1 = now.offset_at(local);
    int64_t o2 = now.offset_at(sat_sub(local, o1));
    int64_t bound = sat_sub(local, o2);
    if (after) {
      // Repeated terms narrow the range: the latest after: and the earliest before: win.
      if (!q.after || bound > *q.after) q.after = bound;
    } else {
      if (!q.before || bound < *q.before) q.before = bound;
    }
  };

  for (size_t pos = skip_space(0); pos < text.size(); pos = skip_space(pos)) {
    std::string_view rest = text.substr(pos);
    if (rest.starts_with("author:")) {
      pos += 7;
      if (auto m = TextMatcher::create(read_value(pos))) q.authors.push_back(std::move(*m));
    } else if (rest.starts_with("path:")) {
      pos += 5;
      std::string_view value = read_value(pos);
      std::string path;
      while (!value.empty()) {
        size_t slash = value.find('/');
        std::string_view part = value.substr(0, slash);
        value = slash == std::string_view::npos ? std::string_view() : value.substr(slash + 1);
        // Drops empty and "." parts, so src//app/./main.rs becomes src/app/main.rs. A ".." part is
        // kept as it stands.
        if (part.empty() || part == ".") continue;
        if (!path.empty()) path += '/';
        path += part;
      }
      if (!path.empty()) q.paths.push_back(std::move(path));
    } else if (rest.starts_with("after:")) {
      pos += 6;
      date_term("after:", read_value(pos), true);
    } else if (rest.starts_with("before:")) {
      pos += 7;
      date_term("before:", read_value(pos), false);
    } else {
      size_t end = word_end(text, pos);
      words.push_back(text.substr(pos, end - pos));
      pos = end;
    }
  }

  std::string joined;
  for (std::string_view w : words) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  q.text = TextMatcher::create(joined);
  // The word also stays in `text`, and filters beside it do not prevent a prefix. The upper limit
  // of 64 digits keeps `i / 2` inside the 32 bytes.
  if (words.size() == 1 && words[0].size() >= 4 && words[0].size() <= 64) {
    IdPrefix prefix;
    bool hex = true;
    for (size_t i = 0; i < words[0].size() && hex; ++i) {
      int v = zorv_base::hex_value(words[0][i]);
      if (v < 0) {
        hex = false;
        break;
      }
      // Even positions fill the high nibble: "abc12" is packed as ab c1 20 with `digits` 5.
      prefix.bytes[i / 2] |= static_cast<uint8_t>(i % 2 ? v : v << 4);
    }
    if (hex) {
      prefix.digits = static_cast<uint8_t>(words[0].size());
      q.id_prefix = prefix;
    }
  }
  // A query with nothing but unreadable dates is still returned, so that they can be shown.
  if (!q.has_terms() && q.unreadable.empty()) return std::nullopt;
  return q;
}

std::optional<SearchQuery> parse_now(std::string_view text) {
  Now now{static_cast<int64_t>(std::time(nullptr)), [](int64_t at) -> int64_t {
            std::time_t t = static_cast<std::time_t>(at);
            std::tm local{};
            // Fails when the year does not fit std::tm, which a saturated bound can cause; the
            // offset is then taken as 0.
            if (!localtime_r(&t, &local)) return 0;
            return local.tm_gmtoff;
          }};
  return parse(text, now);
}

}  // namespace query

}  // namespace zorv_git::search
