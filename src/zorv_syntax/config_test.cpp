/*
 * Tests compiled highlight configurations: that every language's own query compiles and is cached,
 * that faulty queries are rejected, and that text predicates filter matches. The last test goes
 * the whole way from a query through parse_whole and colour_ranges to a printed description of the
 * spans.
 */
#include "zorv_syntax/config.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <string>

#include "zorv_syntax/highlight.h"
#include "zorv_syntax/text_testing.h"

namespace zorv_syntax {
namespace {

std::string capture_name(const HighlightConfig& config, uint32_t id) {
  uint32_t length = 0;
  const char* name = ts_query_capture_name_for_id(config.query(), id, &length);
  return std::string(name, length);
}

TEST(HighlightConfig, EveryLanguageCompilesItsQueryOnce) {
  for (size_t i = 0; i < Language::kCount; ++i) {
    const Language language(static_cast<Language::Id>(i));
    const HighlightConfig* config = HighlightConfig::for_language(language);
    ASSERT_NE(config, nullptr) << "language " << i;
    // The same address on the second call shows that the configuration was kept and not built
    // again.
    EXPECT_EQ(HighlightConfig::for_language(language), config);
    const uint32_t captures = ts_query_capture_count(config->query());
    // Stops the test on a mismatch, since the loop below indexes the kinds by capture id.
    ASSERT_EQ(config->capture_kinds().size(), captures);
    for (uint32_t id = 0; id < captures; ++id) {
      EXPECT_EQ(config->capture_kinds()[id], resolve_capture_name(capture_name(*config, id)));
    }
  }
  // Swift's spell-checking capture paints nothing.
  const HighlightConfig* swift = HighlightConfig::for_language(Language::Swift);
  bool saw_spell = false;
  for (uint32_t id = 0; id < swift->capture_kinds().size(); ++id) {
    if (capture_name(*swift, id) == "spell") {
      saw_spell = true;
      EXPECT_EQ(swift->capture_kinds()[id], CaptureKind::Ignored);
    }
  }
  // Without this, the loop above would pass unnoticed if the query had no such capture at all.
  EXPECT_TRUE(saw_spell);
}

TEST(HighlightConfig, RejectsQueriesThatDoNotCompile) {
  // In order: an unknown node type, an unclosed pattern, an invalid regular expression, a capture
  // where the expression should be, a missing second operand, and a string where the first operand
  // must be a capture.
  const char* bad[] = {
      "(no_such_node) @x",
      "(identifier",
      "((identifier) @x (#match? @x \"([\"))",
      "((identifier) @x (#match? @x @x))",
      "((identifier) @x (#eq? @x))",
      "((identifier) @x (#eq? \"a\" \"b\"))",
  };
  for (const char* query : bad) {
    EXPECT_FALSE(HighlightConfig::compile(Language::JavaScript, query)) << query;
  }
  EXPECT_TRUE(HighlightConfig::compile(Language::JavaScript, "((identifier) @x (#is-not? local))"));
}

TEST(HighlightConfig, AppliesEqAndMatchPredicates) {
  const std::string text = "go(); stop(); xray(); yes();\n";
  struct Case {
    const char* query;
    std::string expected;
  };
  const Case cases[] = {
      {"((identifier) @function (#eq? @function \"stop\"))", "0: 6-10 Function | 1:"},
      {"((identifier) @function (#match? @function \"^(go|ye)\"))", "0: 0-2 Function, 22-25 Function | 1:"},
      {"((call_expression function: (identifier) @function arguments: (arguments) @a) (#eq? @function @a))", "0: | 1:"},
      // Unknown predicates have no effect.
      {"((identifier) @function (#is-not? local) (#match? @function \"y\"))", "0: 14-18 Function, 22-25 Function | 1:"},
  };
  for (const Case& c : cases) {
    auto config = HighlightConfig::compile(Language::JavaScript, c.query);
    ASSERT_TRUE(config) << c.query;
    auto tree = parse_whole(*config, text, CancelFlag());
    ASSERT_TRUE(tree);
    const LineRange whole[] = {kWholeText};
    auto h = colour_ranges(*config, **tree, text, whole, CancelFlag());
    ASSERT_TRUE(h);
    EXPECT_EQ(test_text::describe(*h), c.expected) << c.query;
  }
}

}  // namespace
}  // namespace zorv_syntax
