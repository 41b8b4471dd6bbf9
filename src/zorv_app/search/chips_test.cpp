/*
 * Checks the search field's text helpers against tables of input and expected output. Names put
 * into the text are also parsed as a query, so the tests tie the quoting rules to what the parser
 * accepts. The date chips get a fixed year and do not depend on the clock.
 */
#include "zorv_app/search/chips.h"

#include <gtest/gtest.h>

#include "zorv_git/search/query.h"

namespace zorv_app::search::chips {
namespace {

TEST(AuthorTerm, FindsTheTermBeingTyped) {
  struct Case {
    std::string text;
    std::optional<AuthorTerm> term;
  };
  // Offsets are in bytes: the no-break space takes two in UTF-8, so after "x" the term starts at
  // 3. An "author:" inside a longer word does not count, and a closing quote or a space finishes
  // the term.
  const Case cases[] = {
      {"fix author:", AuthorTerm{4, ""}},
      {"author:al", AuthorTerm{0, "al"}},
      {"author:\"Ann B", AuthorTerm{0, "Ann B"}},
      {"author:\"Ann B\"", std::nullopt},
      {"author:ann fix", std::nullopt},
      {"coauthor:x", std::nullopt},
      {"x\u00a0author:b", AuthorTerm{3, "b"}},  // after a no-break space
      {"author:a coauthor:b", std::nullopt},     // the last counting term is finished
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(author_term(c.text), c.term) << c.text;
}

TEST(AuthorSuggestions, StartingNamesComeFirst) {
  auto names = [](std::vector<std::string> in) {
    std::vector<std::shared_ptr<const std::string>> out;
    for (auto& n : in) out.push_back(std::make_shared<const std::string>(n));
    return out;
  };
  auto seen = names({"Alice", "Sal", "Bob"});
  EXPECT_EQ(author_suggestions(seen, "al", 6), (std::vector<std::string>{"Alice", "Sal"}));
  // É and é differ in their UTF-8 bytes, so this passes only when lower-casing covers more than
  // ASCII.
  EXPECT_EQ(author_suggestions(names({"ÉLODIE", "Bob"}), "él", 6), std::vector<std::string>{"ÉLODIE"});
  auto many = names({"a1", "a2", "a3", "a4", "a5", "a6", "a7"});
  // The empty partial matches the seven names, and the limit cuts them to six.
  EXPECT_EQ(author_suggestions(many, "", 6).size(), 6u);
  EXPECT_TRUE(author_suggestions(seen, "zz", 6).empty());
}

TEST(SearchTerms, CompletingQuotingAndAppending) {
  EXPECT_EQ(complete_author("fix author:b", "Bob"), "fix author:Bob ");
  EXPECT_EQ(complete_author("fix author:b", "Ann Lee"), "fix author:\"Ann Lee\" ");
  // No author term any more: the name goes at the end.
  EXPECT_EQ(complete_author("fix", "Bob"), "fixauthor:Bob ");
  EXPECT_EQ(quote_value(""), "");
  EXPECT_EQ(quote_value("Bo\"b"), "Bo\"b");
  EXPECT_EQ(append_term("fix   ", "path:"), "fix path:");
  EXPECT_EQ(append_term("", "path:"), "path:");
  // White space alone is trimmed to nothing, so no separating space is put before the term.
  EXPECT_EQ(append_term(" \t", "author:"), "author:");
}

// A double quote cannot be escaped in a query: whatever is inserted for a name must read back
// as one author term that the name matches, with no free words left over.
TEST(SearchTerms, AcceptedNamesReadBackAsOneAuthorTerm) {
  struct Case {
    std::string name;
    std::string inserted;
  };
  // A name that fails to read back falls to its longest run without a quote: O'Neil "Jr" splits
  // into O'Neil (6 bytes) and Jr (2), and O'Neil wins.
  const Case cases[] = {
      {"Ann Lee", "\"Ann Lee\""},
      {"Bo\"b", "Bo\"b"},
      {"Ann \"Bo\" Lee", "Ann"},
      {"\"Bob\"", "\"Bob\""},
      {"\"The Kid\" Jones", "\"The Kid\""},
      {"\"Zed", "Zed"},
      {"O'Neil \"Jr\"", "O'Neil"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_value(c.name), c.inserted) << c.name;
    // The completed text already ends in a space, so "more" is a separate word. Any part of the
    // name that escaped its term would show up between "fix" and "more" in the needle.
    const std::string text = complete_author("fix author:", c.name) + "more";
    auto q = zorv_git::search::query::parse_now(text);
    ASSERT_TRUE(q.has_value()) << text;
    ASSERT_EQ(q->authors.size(), 1u) << text;
    std::string scratch;
    EXPECT_TRUE(q->authors[0].matches(c.name, scratch)) << text;
    ASSERT_TRUE(q->text.has_value()) << text;
    EXPECT_EQ(q->text->needle(), "fix more") << text;
  }
}

TEST(DateChips, TheYearChipUsesTheCurrentYear) {
  auto chips = date_chips(2026);
  EXPECT_EQ(chips[0], (DateChip{"Today", "after:today"}));
  EXPECT_EQ(chips[1].term, "after:7d");
  EXPECT_EQ(chips[2].term, "after:30d");
  EXPECT_EQ(chips[3], (DateChip{"This year", "after:2026-01-01"}));
}

}  // namespace
}  // namespace zorv_app::search::chips
