/*
 * Edits the text of the commit search field: it finds the author term at the end, ranks names for
 * it, and returns the text with a chosen name or term put in. author_term gives the byte offset
 * where the unfinished term starts, and complete_author cuts the text there before it writes the
 * name. A name may itself hold the double quote that delimits values, so quote_value asks the
 * query parser whether its result reads back correctly. Nothing is kept between calls, and offsets
 * count UTF-8 bytes.
 */
#include "zorv_app/search/chips.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <ctime>

#include <fmt/format.h>

#include "zorv_base/utf8.h"
#include "zorv_git/search/query.h"

namespace zorv_app::search::chips {

namespace {

constexpr std::string_view kAuthor = "author:";

bool has_white_space(std::string_view text) { return zorv_base::contains_white_space(text); }

// Whether the character that ends right before `pos` is white space.
bool white_space_before(std::string_view text, size_t pos) {
  // Needs pos above 0, which author_term checks first. Stepping back over continuation bytes finds
  // the start of the character: with a no-break space (C2 A0) before pos 2, start goes from 1 to
  // 0.
  size_t start = pos - 1;
  while (start > 0 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
  auto c = zorv_base::decode_utf8(text, start);
  return start + c.size == pos && zorv_base::is_white_space(c.code);
}

// Decodes from the front and remembers the end of the last character that is not white space, so
// text of white space alone gives an empty view. The view points into the caller's bytes.
std::string_view trim_end(std::string_view text) {
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    auto c = zorv_base::decode_utf8(text, i);
    i += c.size;
    if (!zorv_base::is_white_space(c.code)) end = i;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  text = trim_end(text);
  size_t start = 0;
  while (start < text.size()) {
    auto c = zorv_base::decode_utf8(text, start);
    if (!zorv_base::is_white_space(c.code)) break;
    start += c.size;
  }
  return text.substr(start);
}

std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace

std::string_view chip_label(SearchChip chip) {
  switch (chip) {
    case SearchChip::Author:
      return "Author";
    case SearchChip::Path:
      return "Path";
    case SearchChip::Date:
      return "Date";
    case SearchChip::Mine:
      return "Mine";
  }
  return "";
}

std::array<DateChip, 4> date_chips(int year) {
  return {DateChip{"Today", "after:today"}, DateChip{"Last 7 days", "after:7d"}, DateChip{"Last 30 days", "after:30d"},
          DateChip{"This year", fmt::format("after:{}-01-01", year)}};
}

// Looks backwards for the last "author:" that begins a word. In "author:a coauthor:b" the one at
// 11 follows an "o", so the search goes on to 0, whose value holds a space and is therefore
// finished.
std::optional<AuthorTerm> author_term(std::string_view text) {
  size_t pos = text.rfind(kAuthor);
  while (pos != std::string_view::npos) {
    if (pos == 0 || white_space_before(text, pos)) break;
    // The check for 0 above has already left the loop, so pos - 1 cannot wrap.
    pos = text.rfind(kAuthor, pos - 1);
  }
  if (pos == std::string_view::npos) return std::nullopt;
  std::string_view value = text.substr(pos + kAuthor.size());
  if (value.empty()) return AuthorTerm{pos, ""};
  // An opening quote lets the value hold spaces, so only a second quote finishes the term.
  if (value.front() == '"') {
    if (value.find('"', 1) != std::string_view::npos) return std::nullopt;
    return AuthorTerm{pos, std::string(value.substr(1))};
  }
  if (has_white_space(value)) return std::nullopt;
  return AuthorTerm{pos, std::string(value)};
}

namespace {

std::string quoted_when_spaced(std::string_view value) {
  if (value.empty() || !has_white_space(value)) return std::string(value);
  return fmt::format("\"{}\"", value);
}

// Whether "author:" and the value read back as one author term that the name matches and
// that ends where it should: a word typed after it stays a word of its own.
bool reads_back(std::string_view value, std::string_view name) {
  // The probe word z must come back as the whole free text. If the value swallowed it, or part of
  // the name fell outside the value, the needle would differ.
  auto q = zorv_git::search::query::parse_now(fmt::format("{}{} z", kAuthor, value));
  if (!q || q->authors.size() != 1 || !q->text || q->text->needle() != "z" || !q->paths.empty() || q->after ||
      q->before || !q->unreadable.empty()) {
    return false;
  }
  std::string scratch;
  return q->authors.front().matches(name, scratch);
}

// The longest run of the name without a double quote (the first of equal ones), trimmed.
std::string_view longest_unquoted(std::string_view name) {
  std::string_view best;
  size_t start = 0;
  // start may equal the size, where substr still gives an empty run; the step after the last run
  // makes it size + 1 and ends the loop.
  while (start <= name.size()) {
    size_t end = std::min(name.find('"', start), name.size());
    std::string_view run = trim(name.substr(start, end - start));
    // The strict comparison keeps the first of equal runs: Ann "Bo" Lee gives Ann, not Lee.
    if (run.size() > best.size()) best = run;
    start = end + 1;
  }
  return best;
}

}  // namespace

std::string quote_value(std::string_view value) {
  // The query language has no escape for a double quote: a name whose quoted form would read
  // as something else is searched by its longest part without one.
  std::string plain = quoted_when_spaced(value);
  if (value.find('"') == std::string_view::npos || reads_back(plain, value)) return plain;
  return quoted_when_spaced(longest_unquoted(value));
}

std::string complete_author(std::string_view text, std::string_view name) {
  auto term = author_term(text);
  size_t cut = term ? term->start : text.size();
  // The trailing space finishes the term, so author_term finds nothing being typed in the returned
  // text.
  return fmt::format("{}{}{} ", text.substr(0, cut), kAuthor, quote_value(name));
}

std::string append_term(std::string_view text, std::string_view term) {
  std::string_view kept = trim_end(text);
  if (kept.empty()) return std::string(term);
  return fmt::format("{} {}", kept, term);
}

// Both groups keep the order of the input. An empty partial is a prefix of any name, so it yields
// the first names up to the limit.
std::vector<std::string> author_suggestions(const std::vector<std::shared_ptr<const std::string>>& authors,
                                            std::string_view partial, size_t limit) {
  const std::string needle = lower(partial);
  std::vector<std::string> starting, containing;
  for (const auto& name : authors) {
    const std::string lowered = lower(*name);
    if (lowered.starts_with(needle)) {
      starting.push_back(*name);
    } else if (lowered.find(needle) != std::string::npos) {
      containing.push_back(*name);
    }
  }
  starting.insert(starting.end(), containing.begin(), containing.end());
  // Cutting after the join lets containing names fill the places that starting names leave free.
  if (starting.size() > limit) starting.resize(limit);
  return starting;
}

int current_year() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r returns null when it fails; the year is then taken in UTC.
  if (!localtime_r(&now, &tm)) gmtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

}  // namespace zorv_app::search::chips
