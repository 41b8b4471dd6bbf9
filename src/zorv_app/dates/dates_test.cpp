#include "zorv_app/dates/dates.h"

#include <gtest/gtest.h>

#include <climits>

#include "testing/temp_dir.h"
#include "zorv_update/test_support.h"

namespace zorv_app::dates {
namespace {

TEST(RelativeAge, Boundaries) {
  const std::pair<int64_t, std::string_view> cases[] = {
      {-5, "now"},           {0, "now"},           {59, "now"},           {60, "1 min"},
      {3599, "59 min"},      {3600, "1 h"},        {86399, "23 h"},       {86400, "Yesterday"},
      {172799, "Yesterday"}, {172800, "2 d"},      {2591999, "29 d"},     {2592000, "1 mo"},
      {31535999, "12 mo"},   {31536000, "1 y"},    {315360000, "10 y"},
  };
  const int64_t now = 1'700'000'000;
  for (const auto& [age, expected] : cases) EXPECT_EQ(relative_age(now, now - age), expected) << age;
  // The difference saturates instead of wrapping.
  EXPECT_EQ(relative_age(INT64_MAX, INT64_MIN), "292471208677 y");
  EXPECT_EQ(relative_age(INT64_MIN, INT64_MAX), "now");
}

TEST(LocalUtcOffset, ReadsSignAndFourDigits) {
  const std::pair<std::string_view, std::optional<int32_t>> cases[] = {
      {"+0100\n", 3600},        {"+0200", 7200},         {"-0530\n", -19800},   {"+0000\n", 0},
      {"+0099\n", 5940},        {"+01:00\n", std::nullopt}, {"UTC\n", std::nullopt}, {"0100\n", std::nullopt},
      {"+01000\n", std::nullopt}, {"", std::nullopt},     {"+01a0", std::nullopt},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(parse_utc_offset(output), expected) << output;
}

TEST(LocalUtcOffset, AsksTheDateTool) {
  zorv_testing::TempDir tools;
  zorv_update::testing::write_script(tools / "date", "[ \"$#\" = 1 ] && [ \"$1\" = +%z ] && echo '-0330'\necho oops >&2\n");
  {
    zorv_update::testing::ScopedEnv path("PATH", tools.path().string());
    EXPECT_EQ(local_utc_offset(), -12600);
  }
  {
    zorv_update::testing::ScopedEnv path("PATH", (tools / "nothing").string());
    EXPECT_EQ(local_utc_offset(), std::nullopt);
  }
  zorv_update::testing::ScopedEnv utc("TZ", "UTC");
  EXPECT_EQ(local_utc_offset(), 0);  // the real tool
}

}  // namespace
}  // namespace zorv_app::dates
