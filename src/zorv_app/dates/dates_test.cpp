/*
 * Checks the date texts where a unit, a day or a zone changes, and the reading of the local
 * offset. The formatting and parsing cases are tables of fixed input and expected text,
 * independent of the clock and the machine's zone. The last test runs a child process and controls
 * what it finds through PATH and TZ.
 */
#include "zorv_app/dates/dates.h"

#include <gtest/gtest.h>

#include <climits>

#include "testing/temp_dir.h"
#include "zorv_update/test_support.h"

namespace zorv_app::dates {
namespace {

TEST(RelativeAge, Boundaries) {
  // Pairs of ages on both sides of each limit, so a comparison that is off by one second fails.
  // The negative age is a time five seconds ahead.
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
  // The true difference is below the range, so it stays at the smallest value and reads as a
  // future time.
  EXPECT_EQ(relative_age(INT64_MIN, INT64_MAX), "now");
}

// The second of the epoch falls on different days by zone, and 1'700'000'000 is 22:13 on 14
// November in UTC, so fourteen hours more give 12:13 on the 15th.
TEST(CommitTime, WallClockOfTheCommitsZone) {
  struct Case {
    int64_t seconds;
    int32_t offset;
    std::string_view text;
  } cases[] = {
      {0, 19800, "1 Jan 1970 at 05:30 +0530"},
      {0, 0, "1 Jan 1970 at 00:00 +0000"},
      {-1, 0, "31 Dec 1969 at 23:59 +0000"},
      {0, -25200, "31 Dec 1969 at 17:00 -0700"},
      {1'709'208'000, 0, "29 Feb 2024 at 12:00 +0000"},
      {1'709'208'000, -19800, "29 Feb 2024 at 06:30 -0530"},
      {951'825'600, 0, "29 Feb 2000 at 12:00 +0000"},
      {-2'208'988'800, 0, "1 Jan 1900 at 00:00 +0000"},
      {-62'135'596'800, 0, "1 Jan 1 at 00:00 +0000"},
      {-62'135'596'801, 0, "31 Dec 0 at 23:59 +0000"},
      {1'700'000'000, 3600 * 14, "15 Nov 2023 at 12:13 +1400"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_commit_time(c.seconds, c.offset), c.text) << c.seconds << " " << c.offset;

  // The local time saturates at the ends of the range instead of wrapping.
  const std::string top = format_commit_time(INT64_MAX, 0);
  // The hour cannot be added at the end of the range, so date and time match those at offset 0.
  // Cutting the last five characters, "+0000", leaves the part that must be equal.
  EXPECT_EQ(format_commit_time(INT64_MAX, 3600), top.substr(0, top.size() - 5) + "+0100");
  const std::string bottom = format_commit_time(INT64_MIN, 0);
  // The same at the lower end, where the negative offset is what overflows.
  EXPECT_EQ(format_commit_time(INT64_MIN, -3600), bottom.substr(0, bottom.size() - 5) + "-0100");
}

TEST(LocalUtcOffset, ReadsSignAndFourDigits) {
  // "+0099" is accepted as 99 minutes, or 5940 seconds, since the digits have no range check.
  // "+01a0" has the right length and fails on the letter.
  const std::pair<std::string_view, std::optional<int32_t>> cases[] = {
      {"+0100\n", 3600},        {"+0200", 7200},         {"-0530\n", -19800},   {"+0000\n", 0},
      {"+0099\n", 5940},        {"+01:00\n", std::nullopt}, {"UTC\n", std::nullopt}, {"0100\n", std::nullopt},
      {"+01000\n", std::nullopt}, {"", std::nullopt},     {"+01a0", std::nullopt},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(parse_utc_offset(output), expected) << output;
}

TEST(LocalUtcOffset, AsksTheDateTool) {
  zorv_testing::TempDir tools;
  // The script prints an offset only when called with "+%z" as its single argument, so a wrong
  // call makes the check below fail. Its line on stderr must not reach the parsed output. -0330 is
  // -(3 * 3600 + 30 * 60) = -12600.
  zorv_update::testing::write_script(tools / "date", "[ \"$#\" = 1 ] && [ \"$1\" = +%z ] && echo '-0330'\necho oops >&2\n");
  {
    zorv_update::testing::ScopedEnv path("PATH", tools.path().string());
    EXPECT_EQ(local_utc_offset(), -12600);
  }
  {
    // The folder does not exist, so no date tool can be found and there is no offset.
    zorv_update::testing::ScopedEnv path("PATH", (tools / "nothing").string());
    EXPECT_EQ(local_utc_offset(), std::nullopt);
  }
  // The inner scopes have ended, so the real tool is found through the usual PATH; TZ fixes its
  // answer whatever the machine's zone.
  zorv_update::testing::ScopedEnv utc("TZ", "UTC");
  EXPECT_EQ(local_utc_offset(), 0);  // the real tool
}

}  // namespace
}  // namespace zorv_app::dates
