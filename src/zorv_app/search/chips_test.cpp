#include "zorv_app/search/chips.h"

#include <gtest/gtest.h>

namespace zorv_app::search::chips {
namespace {

TEST(AuthorTerm, FindsTheTermBeingTyped) {
  struct Case {
    std::string text;
    std::optional<AuthorTerm> term;
  };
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
  EXPECT_EQ(author_suggestions(names({"ÉLODIE", "Bob"}), "él", 6), std::vector<std::string>{"ÉLODIE"});
  auto many = names({"a1", "a2", "a3", "a4", "a5", "a6", "a7"});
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
  EXPECT_EQ(append_term(" \t", "author:"), "author:");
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
