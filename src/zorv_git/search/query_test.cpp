/*
 * Checks parse and the matchers against tables of inputs at a fixed instant and offset, so the
 * results depend on neither the clock nor the system's time zone. Most tables pair an input with a
 * Want, which expect_query compares field by field with the parsed query. Expected dates are
 * computed through std::chrono, independently of the parser's own calendar arithmetic. Separate
 * tests cover an offset that changes at midnight, equality of queries, and matching outside ASCII.
 */
#include "zorv_git/search/query.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zorv_git::search {
namespace {

using namespace std::chrono;

// Days since 1970-01-01, as sys_days counts them.
int64_t day_of(int y, unsigned m, unsigned d) {
  return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count();
}

// A zone one hour east of UTC; "now" is 2024-03-10 13:00 there.
constexpr int64_t kOffset = 3600;
const query::Now kNow{day_of(2024, 3, 10) * 86400 + 12 * 3600, [](int64_t) { return kOffset; }};

// Local midnight comes an hour before UTC midnight in a zone east of UTC, hence the subtraction.
int64_t midnight(int y, unsigned m, unsigned d) { return day_of(y, m, d) * 86400 - kOffset; }

// The expected query in plain values. Fields left out default to empty, so a case names just what
// it expects; `prefix_digits` 0 stands for no id prefix.
struct Want {
  std::optional<std::string> text;
  std::vector<std::string> authors = {};
  std::vector<std::string> paths = {};
  std::vector<std::string> unreadable = {};
  int prefix_digits = 0;
  std::optional<int64_t> after = {};
  std::optional<int64_t> before = {};
};

// A `want` of nullopt means that parse must return nothing. The trace adds the input to each
// failure message, as the cases share these checks.
void expect_query(std::string_view input, const std::optional<Want>& want) {
  SCOPED_TRACE(std::string(input));
  auto q = query::parse(input, kNow);
  // A failed ASSERT leaves just this helper, so the caller's loop goes on to its next case.
  ASSERT_EQ(q.has_value(), want.has_value());
  if (!q) return;
  // Needles are compared in lower-case form, which is why the expected texts are written in lower
  // case.
  EXPECT_EQ(q->text ? std::optional(q->text->needle()) : std::nullopt, want->text);
  std::vector<std::string> authors;
  for (const auto& a : q->authors) authors.push_back(a.needle());
  EXPECT_EQ(authors, want->authors);
  EXPECT_EQ(q->paths, want->paths);
  EXPECT_EQ(q->unreadable, want->unreadable);
  EXPECT_EQ(q->id_prefix ? q->id_prefix->digits : 0, want->prefix_digits);
  EXPECT_EQ(q->after, want->after);
  EXPECT_EQ(q->before, want->before);
}

// Covers collapsing of white space, including the no-break space, values that come out empty, and
// quotes that are closed, unclosed or followed directly by a word. Prefixes are case-sensitive:
// "Author:bob" is an ordinary word.
TEST(Query, ParsesWordsFiltersAndQuoting) {
  struct Case {
    std::string_view input;
    std::optional<Want> want;
  } cases[] = {
      {"fix crash", Want{"fix crash"}},
      {"  Fix   Crash  ", Want{"fix crash"}},
      {"", std::nullopt},
      {" \t\u00a0 ", std::nullopt},
      {"author:", std::nullopt},
      {"author:   ", std::nullopt},
      {"path:/", std::nullopt},
      {"path:./", std::nullopt},
      {"author:\"Jane Doe\"", Want{{}, {"jane doe"}}},
      {"author:\"Jane Doe", Want{{}, {"jane doe"}}},
      {"author:\"a b\"rest word", Want{"rest word", {"a b"}}},
      {"author:bob author:Eve", Want{{}, {"bob", "eve"}}},
      {"Author:bob", Want{"author:bob"}},
      {"path:src//app/./main.rs", Want{{}, {}, {"src/app/main.rs"}}},
      {"path:../x path:\"my dir/f\"", Want{{}, {}, {"../x", "my dir/f"}}},
      {"\u00c4BC", Want{"\u00e4bc"}},
      {"\u0130", Want{"i\u0307"}},
  };
  for (const Case& c : cases) expect_query(c.input, c.want);
}

// The lengths sit on both sides of the limits: 3 and 65 digits give no prefix, 4 and 64 do. A
// second word also rules it out, while the text needle is expected in each case.
TEST(Query, IdPrefixes) {
  struct Case {
    std::string_view input;
    std::optional<Want> want;
  } cases[] = {
      {"abcd", Want{"abcd", {}, {}, {}, 4}},
      {"ABCD1234", Want{"abcd1234", {}, {}, {}, 8}},
      {"abc", Want{"abc"}},
      {"abcd fix", Want{"abcd fix"}},
      {std::string_view("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
       Want{"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", {}, {}, {}, 64}},
      {std::string_view("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0"),
       Want{"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0"}},
  };
  for (const Case& c : cases) expect_query(c.input, c.want);

  // Five digits leave half a byte, so this reaches the nibble comparison. The ids differ in the
  // fifth digit, the high nibble of the third byte: 0x20 against 0x30.
  auto q = query::parse("abc12", kNow);
  ASSERT_TRUE(q && q->id_prefix);
  Oid hit = *Oid::from_hex("abc12" + std::string(35, '0'));
  Oid odd_miss = *Oid::from_hex("abc13" + std::string(35, '0'));
  EXPECT_TRUE(q->id_prefix->matches(hit));
  EXPECT_FALSE(q->id_prefix->matches(odd_miss));
}

// Valid dates become bounds at local midnight, and unreadable ones come back as typed, prefix
// included. The leap-year cases rest on 2000 having a 29 February and 1900 none. The two huge
// counts fail at different steps: the first while its digits are read, the second, 3e16 years,
// when multiplied by 365.
TEST(Query, DatesAndUnreadableTerms) {
  const int64_t today = midnight(2024, 3, 10);
  struct Case {
    std::string_view input;
    std::optional<Want> want;
  } cases[] = {
      {"after:2024-02-29", Want{{}, {}, {}, {}, 0, midnight(2024, 2, 29)}},
      {"after:2023-02-29", Want{{}, {}, {}, {"after:2023-02-29"}}},
      {"after:2024-13-01", Want{{}, {}, {}, {"after:2024-13-01"}}},
      {"after:2024-2-3", Want{{}, {}, {}, {"after:2024-2-3"}}},
      {"after:2000-02-29 before:1900-02-29", Want{{}, {}, {}, {"before:1900-02-29"}, 0, midnight(2000, 2, 29)}},
      {"after:3D", Want{{}, {}, {}, {}, 0, today - 3 * 86400}},
      {"after:3d", Want{{}, {}, {}, {}, 0, today - 3 * 86400}},
      {"after:0d", Want{{}, {}, {}, {}, 0, today}},
      {"after:2w before:1m", Want{{}, {}, {}, {}, 0, today - 14 * 86400, today - 30 * 86400}},
      {"after:1y", Want{{}, {}, {}, {}, 0, today - 365 * 86400}},
      {"after:today before:Yesterday", Want{{}, {}, {}, {}, 0, today, today - 86400}},
      {"after:\" 2024-01-01 \"", Want{{}, {}, {}, {}, 0, midnight(2024, 1, 1)}},
      {"after:d after:+3d after:-3d after:3x", Want{{}, {}, {}, {"after:d", "after:+3d", "after:-3d", "after:3x"}}},
      {"after:99999999999999999999d", Want{{}, {}, {}, {"after:99999999999999999999d"}}},
      {"after:30000000000000000y", Want{{}, {}, {}, {"after:30000000000000000y"}}},
      {"after:2024-01-01 after:2024-06-01", Want{{}, {}, {}, {}, 0, midnight(2024, 6, 1)}},
      {"before:2024-01-01 before:2024-06-01", Want{{}, {}, {}, {}, 0, {}, midnight(2024, 1, 1)}},
      {"after:Soon", Want{{}, {}, {}, {"after:Soon"}}},
      {"after: fix", Want{"fix"}},
      {"fix after:soon", Want{"fix", {}, {}, {"after:soon"}}},
  };
  for (const Case& c : cases) expect_query(c.input, c.want);
}

TEST(Query, MidnightOnADayWhoseOffsetChangesAtMidnight) {
  // The zone moves from +1 h to +2 h at the instant local midnight of 2024-03-31 begins.
  const int64_t change = day_of(2024, 3, 31) * 86400 - 3600;
  // Five hours past the change the local time is 07:00 on 2024-03-31, so "today" and the written
  // date name the same day.
  query::Now now{change + 5 * 3600, [change](int64_t at) -> int64_t { return at < change ? 3600 : 7200; }};
  auto q = query::parse("after:today before:2024-03-31", now);
  ASSERT_TRUE(q.has_value());
  // The first offset lookup gives 7200, and the second, an hour before the change, gives 3600.
  // Subtracting the latter from local midnight lands exactly on `change`; using the first alone
  // would be an hour early.
  EXPECT_EQ(q->after, change);
  EXPECT_EQ(q->before, change);
}

TEST(Query, EqualityAndMatching) {
  // Case and spacing vanish when the needle is built, so these two queries are equal.
  EXPECT_EQ(query::parse("  Fix crash", kNow), query::parse("fix   CRASH ", kNow));
  EXPECT_NE(query::parse("fix", kNow), query::parse("fix author:a", kNow));
  // Both have no usable term and differ just in the unreadable text they keep.
  EXPECT_NE(query::parse("after:soon", kNow), query::parse("after:later", kNow));

  std::string scratch;
  auto m = TextMatcher::create("CRÈME");
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->matches("la crème brûlée", scratch));
  EXPECT_TRUE(m->matches("LA CR\xC3\x88ME", scratch));
  // Lower-casing keeps accents, so a plain e does not match è.
  EXPECT_FALSE(m->matches("creme", scratch));
  auto ascii = TextMatcher::create("fix");
  EXPECT_TRUE(ascii->matches("Bug FIX \xff here", scratch));
  // The invalid byte becomes U+FFFD between f and i; it is not dropped, so the letters stay apart.
  EXPECT_FALSE(ascii->matches("f\xffix", scratch));
}

// An ASCII needle is looked for in the bytes themselves; the answers are those of the
// lower-case form, also where a character outside ASCII lower-cases into ASCII letters.
TEST(Query, AsciiNeedlesMatchAsInTheLowerCaseForm) {
  struct Case {
    const char* needle;
    const char* haystack;
    bool found;
  } cases[] = {
      {"refactor", "Refactor the parser", true},
      {"refactor", "the parser: REFACTOR", true},
      {"refactor", "refacto", false},
      {"refactor", "re-factor", false},
      {"aab", "aaab", true},
      {"abab", "abaabab", true},
      {"abab", "abaaba", false},
      {"a-b", "x A-B y", true},
      {"x", "", false},
      {"ok", "O\xE2\x84\xAA", true},  // the Kelvin sign lower-cases to k
      {"i", "\xC4\xB0", true},         // a capital I with a dot above, to i and a dot
      {"fix", "\xC3\xA9" "FIX\xff", true},
      {"fix", "\xC3\xA9" "F\xff" "IX", false},
  };
  // One buffer serves every case, which also shows that a match does not depend on what an earlier
  // one left there.
  std::string scratch;
  for (const Case& c : cases) {
    auto m = TextMatcher::create(c.needle);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->matches(c.haystack, scratch), c.found) << c.needle << " in " << c.haystack;
  }
}

}  // namespace
}  // namespace zorv_git::search
