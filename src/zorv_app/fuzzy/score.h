#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zorv_app::fuzzy {

// A case-insensitive subsequence match of `query` (white space skipped) in `text`. Each match
// adds 1, or 5 right after another match; a match at a word start (the first character, or one
// after a character that is neither alphabetic nor numeric) adds 7, or 11 right after another
// match. None when not every query character is found; an empty query scores 0.
std::optional<uint32_t> score(std::string_view query, std::string_view text);

// A query read once (white space dropped, lower-cased) for scoring many texts as `score` does.
class Pattern {
 public:
  explicit Pattern(std::string_view query);
  std::optional<uint32_t> score(std::string_view text) const;
  // Whether `score` gives a value, found without scoring.
  bool matches(std::string_view text) const;

 private:
  std::vector<char32_t> wanted_;
};

}  // namespace zorv_app::fuzzy
