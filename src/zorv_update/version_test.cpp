/*
 * Checks parse_version against a table of accepted and refused texts, then the ordering of Version
 * and its printed form.
 */
#include "zorv_update/version.h"

#include <gtest/gtest.h>

namespace zorv_update {
namespace {

TEST(Version, ParsesTheFeedForm) {
  struct Case {
    std::string_view text;
    std::optional<Version> expected;
  };
  // The largest part that fits 32 bits, 4294967295, is accepted and the next number refused.
  const Case cases[] = {
      {"1.2.3", Version{1, 2, 3}},
      {"  1.2.3\n", Version{1, 2, 3}},
      {"\xE3\x80\x80" "1.2.3\xC2\xA0", Version{1, 2, 3}},  // ideographic and no-break spaces
      {"01.2.3", Version{1, 2, 3}},
      {"4294967295.0.0", Version{4294967295u, 0, 0}},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1..3", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"1.2a.3", std::nullopt},
      {"1.2.4294967296", std::nullopt},
      {"1 .2.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the remaining rows run after a failure, and the streamed text names the
    // failing row.
    EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
  }
}

TEST(Version, OrdersFieldByFieldAndPrintsWithoutLeadingZeros) {
  // The minor decides, 12 against 11, before the patches 0 and 9 are compared.
  EXPECT_GT((Version{0, 12, 0}), (Version{0, 11, 9}));
  EXPECT_GT((Version{1, 0, 0}), (Version{0, 99, 99}));
  EXPECT_FALSE((Version{0, 11, 0}) > (Version{0, 11, 0}));
  EXPECT_EQ(parse_version("000.011.0")->text(), "0.11.0");
  // The round trip holds only while kRunningVersion has no leading zeros or surrounding white
  // space.
  EXPECT_EQ(parse_version(kRunningVersion)->text(), kRunningVersion);
}

}  // namespace
}  // namespace zorv_update
