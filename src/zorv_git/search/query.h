#pragma once

// The commit search's query language: free words (in the message or the author), author:,
// path:, after: and before: terms, and a commit-id prefix when the whole query is one
// hexadecimal word. Date terms that cannot be read are kept so the search bar can show them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/oid.h"

namespace zorv_git::search {

// A case-insensitive substring test: the needle and every haystack are lower-cased character
// by character with the full Unicode lower-case mapping.
class TextMatcher {
 public:
  // Trims white space and lower-cases; nothing when that leaves nothing.
  static std::optional<TextMatcher> create(std::string_view text);

  const std::string& needle() const { return needle_; }
  // `scratch` is reused for the lower-cased haystack.
  bool matches(std::string_view haystack, std::string& scratch) const;

  bool operator==(const TextMatcher& other) const { return needle_ == other.needle_; }

 private:
  // Whether the needle occurs in `haystack` with ASCII letters of either case.
  bool occurs_folded(std::string_view haystack) const;

  std::string needle_;
  bool ascii_ = true;
  std::array<uint8_t, 256> skip_{};  // for occurs_folded: how far the window may move after a byte
};

// Lower-cases `text` (invalid UTF-8 becomes U+FFFD) into `out`.
void lower_case(std::string_view text, std::string& out);

// A prefix of a commit id: 4 to 64 hexadecimal digits, packed high nibble first.
struct IdPrefix {
  std::array<uint8_t, 32> bytes{};
  uint8_t digits = 0;

  bool matches(const Oid& id) const;
  bool operator==(const IdPrefix&) const = default;
};

struct SearchQuery {
  std::optional<TextMatcher> text;
  std::vector<TextMatcher> authors;
  std::vector<std::string> paths;
  std::vector<std::string> unreadable;  // date terms as typed
  std::optional<IdPrefix> id_prefix;
  std::optional<int64_t> after;   // inclusive, seconds since the epoch
  std::optional<int64_t> before;  // exclusive

  // Whether anything can match: only unreadable terms match nothing.
  bool has_terms() const { return text || !authors.empty() || !paths.empty() || after || before; }
  bool operator==(const SearchQuery&) const = default;
};

namespace query {

// An instant and its time zone: the zone's offset east of UTC, in seconds, at any instant.
struct Now {
  int64_t seconds = 0;
  std::function<int64_t(int64_t)> offset_at;
};

// Nothing when the text holds nothing to search for.
std::optional<SearchQuery> parse(std::string_view text, const Now& now);
// parse() at the current instant in the system's local time zone.
std::optional<SearchQuery> parse_now(std::string_view text);

}  // namespace query

}  // namespace zorv_git::search
