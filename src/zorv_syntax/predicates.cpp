// GCC 12 reports std::regex's own compiler state as maybe-uninitialized (a false positive
// inside libstdc++).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "zorv_syntax/predicates.h"

#include <tree_sitter/api.h>

#include <regex>
#include <span>
#include <string>

namespace zorv_syntax {

// #eq? @capture "text", #eq? @capture @other, #match? @capture "pattern".
struct TextPredicates::Predicate {
  // The test decides which of the fields below are read: EqText uses `text`, EqCapture uses
  // `other`, Match uses `regex`. The rest keep their defaults.
  enum class Test : uint8_t { EqText, EqCapture, Match };
  Test test = Test::EqText;
  uint32_t capture = 0;
  uint32_t other = 0;
  std::string text;
  std::regex regex;
};

TextPredicates::TextPredicates() = default;
TextPredicates::TextPredicates(TextPredicates&&) noexcept = default;
TextPredicates& TextPredicates::operator=(TextPredicates&&) noexcept = default;
TextPredicates::~TextPredicates() = default;

// The outer vector gets one entry per pattern, even for patterns without predicates, because
// satisfied() indexes it with the match's pattern_index.
std::optional<TextPredicates> TextPredicates::read(const TSQuery* query) {
  TextPredicates out;
  const uint32_t patterns = ts_query_pattern_count(query);
  out.by_pattern_.resize(patterns);
  // The view points into the query's own storage, so what outlives this call is copied: into
  // `text`, or compiled into `regex`.
  auto string_value = [&](const TSQueryPredicateStep& step) {
    uint32_t length = 0;
    const char* value = ts_query_string_value_for_id(query, step.value_id, &length);
    return std::string_view(value, length);
  };
  for (uint32_t pattern = 0; pattern < patterns; ++pattern) {
    uint32_t count = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query, pattern, &count);
    // Each predicate is its name, its arguments and a Done step.
    for (uint32_t i = 0; i < count;) {
      // For #eq? @a "x" the steps are name, capture, string, Done: from i = 0, `done` stops at 3,
      // `args` covers steps 1 and 2, and the next predicate starts at 4.
      uint32_t done = i + 1;
      while (done < count && steps[done].type != TSQueryPredicateStepTypeDone) ++done;
      const std::string_view name = string_value(steps[i]);
      const std::span<const TSQueryPredicateStep> args(steps + i + 1, done - i - 1);
      // Moves on before the checks, so that the `continue` for a skipped predicate cannot loop on
      // the same step.
      i = done + 1;
      if (name != "eq?" && name != "match?") continue;
      // One malformed predicate rejects the whole query, not just its pattern.
      if (args.size() != 2 || args[0].type != TSQueryPredicateStepTypeCapture) return std::nullopt;
      Predicate predicate;
      predicate.capture = args[0].value_id;
      if (name == "match?") {
        if (args[1].type != TSQueryPredicateStepTypeString) return std::nullopt;
        predicate.test = Predicate::Test::Match;
        // std::regex reports a bad pattern by throwing; the exception ends here and becomes an
        // empty result.
        try {
          predicate.regex = std::regex(std::string(string_value(args[1])), std::regex::ECMAScript);
        } catch (const std::regex_error&) {
          return std::nullopt;
        }
      } else if (args[1].type == TSQueryPredicateStepTypeCapture) {
        predicate.test = Predicate::Test::EqCapture;
        predicate.other = args[1].value_id;
      } else {
        // The scan stopped at the first Done step, so an argument that is not a capture is a
        // string.
        predicate.test = Predicate::Test::EqText;
        predicate.text = string_value(args[1]);
      }
      out.by_pattern_[pattern].push_back(std::move(predicate));
    }
  }
  return out;
}

// All predicates of the pattern must hold. One whose capture has no node in this match holds,
// since nothing is tested.
bool TextPredicates::satisfied(const TSQueryMatch& match, std::string_view text) const {
  if (match.pattern_index >= by_pattern_.size()) return true;
  const std::span<const TSQueryCapture> captures(match.captures, match.capture_count);
  auto node_text = [&](TSNode node) {
    const uint32_t start = ts_node_start_byte(node);
    const uint32_t end = ts_node_end_byte(node);
    // A node range that reaches past `text` reads as empty, which keeps substr from throwing.
    return start <= end && end <= text.size() ? text.substr(start, end - start) : std::string_view();
  };
  for (const Predicate& predicate : by_pattern_[match.pattern_index]) {
    size_t other = 0;  // the next node of the other capture, for #eq? @a @b
    for (const TSQueryCapture& capture : captures) {
      if (capture.index != predicate.capture) continue;
      const std::string_view value = node_text(capture.node);
      switch (predicate.test) {
        case Predicate::Test::EqText:
          if (value != predicate.text) return false;
          break;
        case Predicate::Test::Match:
          // The search succeeds anywhere in the node's text; a pattern that must cover all of it
          // needs its own ^ and $.
          if (!std::regex_search(value.begin(), value.end(), predicate.regex)) return false;
          break;
        case Predicate::Test::EqCapture:
          while (other < captures.size() && captures[other].index != predicate.other) ++other;
          // Nodes pair up in order: the first @a with the first @b, the second with the second.
          // Two @a and one @b fail at the second @a, while surplus @b nodes are ignored.
          if (other == captures.size() || node_text(captures[other].node) != value) return false;
          ++other;
          break;
      }
    }
  }
  return true;
}

}  // namespace zorv_syntax
