#pragma once

// The ready-made terms of the commit search field: the author term being typed and the names
// it suggests, the quoting of a value, and the date chips.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_app::search::chips {

enum class SearchChip : uint8_t { Author = 0, Path = 1, Date = 2, Mine = 3 };
inline constexpr std::array<SearchChip, 4> kSearchChips = {SearchChip::Author, SearchChip::Path, SearchChip::Date,
                                                           SearchChip::Mine};
std::string_view chip_label(SearchChip chip);

struct DateChip {
  std::string label;
  std::string term;
  bool operator==(const DateChip&) const = default;
};
std::array<DateChip, 4> date_chips(int year);

struct AuthorTerm {
  size_t start = 0;  // the byte offset of "author:"
  std::string partial;
  bool operator==(const AuthorTerm&) const = default;
};
// The author term being typed at the end of the text, or nothing.
std::optional<AuthorTerm> author_term(std::string_view text);

// The value as a term takes it: wrapped in double quotes when it holds white space.
std::string quote_value(std::string_view value);
// The text with the author term being typed (or the end) replaced by the complete term.
std::string complete_author(std::string_view text, std::string_view name);
// The text with a term appended after one space (trailing white space dropped first).
std::string append_term(std::string_view text, std::string_view term);

// The names starting with the partial name (case-insensitive), then those containing it, at
// most `limit`.
std::vector<std::string> author_suggestions(const std::vector<std::shared_ptr<const std::string>>& authors,
                                            std::string_view partial, size_t limit);

// The current year in the local time zone.
int current_year();

}  // namespace zorv_app::search::chips
