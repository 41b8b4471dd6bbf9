#pragma once

// The text predicates of a highlight query that take part in matching: #eq? and #match?.
// Others (such as #is-not? local) have no effect.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct TSQuery;
struct TSQueryMatch;

namespace zorv_syntax {

class TextPredicates {
 public:
  TextPredicates();
  TextPredicates(TextPredicates&&) noexcept;
  TextPredicates& operator=(TextPredicates&&) noexcept;
  ~TextPredicates();

  // Reads every pattern's predicates; none when an #eq? or #match? is malformed or its
  // pattern is not a valid regular expression.
  static std::optional<TextPredicates> read(const TSQuery* query);

  // Whether the match passes its pattern's predicates; `text` is the text the tree was parsed
  // from. Every node of a tested capture must pass.
  bool satisfied(const TSQueryMatch& match, std::string_view text) const;

 private:
  struct Predicate;  // keeps <regex> out of this header

  std::vector<std::vector<Predicate>> by_pattern_;  // per pattern
};

}  // namespace zorv_syntax
