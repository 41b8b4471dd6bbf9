#include "zorv_app/search/authors.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv_app::search {
namespace {

using zorv_git::history::RowDetail;
using zorv_git::history::RowDetails;

// `rows` rows from `first`, each authored by "a<n>" with n running over `authors` names; every
// tenth row not decoded yet.
RowDetails details(uint32_t first, uint32_t rows, uint32_t authors) {
  RowDetails out;
  out.first = first;
  for (uint32_t i = 0; i < rows; ++i) {
    if (i % 10 == 9) {
      out.entries.emplace_back();
      continue;
    }
    RowDetail d;
    d.author = "a" + std::to_string((first + i) % authors);
    out.entries.push_back(d);
  }
  return out;
}

TEST(AuthorSuggestions, DistinctAuthorsInRowOrderUpTo512) {
  AuthorSuggestions authors;
  RowDetails two_thousand = details(0, 2000, 600);
  note_authors(authors, two_thousand, 0, 2000);
  ASSERT_EQ(authors.list.size(), kMaxAuthors);
  std::vector<std::string> expected;
  for (uint32_t row = 0; expected.size() < kMaxAuthors; ++row) {
    if (row % 10 != 9) expected.push_back("a" + std::to_string(row % 600));
  }
  for (size_t i = 0; i < kMaxAuthors; ++i) EXPECT_EQ(authors.list[i].view(), expected[i]) << i;
  note_authors(authors, details(2000, 100, 5000), 2000, 2100);
  EXPECT_EQ(authors.list.size(), kMaxAuthors);
}

TEST(AuthorSuggestions, EmptyAndRepeatedNamesAndARangeAtTheEndOfTheRows) {
  AuthorSuggestions authors;
  RowDetails d;
  d.first = UINT32_MAX - 3;
  for (const char* name : {"Ann", "", "Ann", "Bo"}) {
    RowDetail r;
    r.author = name;
    d.entries.push_back(r);
  }
  // The range ends at the largest row index, so the entry at 2^32 - 1 lies outside it.
  note_authors(authors, d, d.first, uint64_t{d.first} + 10);
  ASSERT_EQ(authors.list.size(), 1u);
  EXPECT_EQ(authors.list[0].view(), "Ann");
  d.first -= 1;
  note_authors(authors, d, d.first, uint64_t{d.first} + 4);
  ASSERT_EQ(authors.list.size(), 2u);
  EXPECT_EQ(authors.list[1].view(), "Bo");
}

}  // namespace
}  // namespace zorv_app::search
