#include "zorv_app/graph/row_dates.h"

#include <gtest/gtest.h>

namespace zorv_app::graph {
namespace {

// Wednesday 2026-12-16 10:30 UTC.
constexpr int64_t kNow = 1797417000;
constexpr int64_t kDay = 86400;

TEST(DayLabeller, LabelsTheFirstRowOfEachDay) {
  TimeZone utc = TimeZone::utc();
  DayLabeller dates(utc, kNow);
  EXPECT_EQ(dates.label(kNow - 600), (DateText{"Today", DateKind::DayLabel}));
  EXPECT_EQ(dates.label(kNow - 3600), (DateText{"09:30", DateKind::TimeOfDay}));
  EXPECT_EQ(dates.label(kNow - kDay), (DateText{"Yesterday", DateKind::DayLabel}));
  EXPECT_EQ(dates.label(kNow - 3 * kDay), (DateText{"Sun 13 Dec", DateKind::DayLabel}));
  // A row without a time ends the run: the next row of the same day is labelled again.
  EXPECT_EQ(dates.label(std::nullopt), DateText{});
  EXPECT_EQ(dates.label(kNow - 3 * kDay - 60), (DateText{"Sun 13 Dec", DateKind::DayLabel}));
  EXPECT_EQ(dates.label(kNow - 400 * kDay), (DateText{"Tue 11 Nov 2025", DateKind::DayLabel}));
}

TEST(DayLabeller, TheDayAboveTheViewCarriesOn) {
  TimeZone utc = TimeZone::utc();
  DayLabeller dates(utc, kNow);
  dates.seed(kNow - 3 * kDay);
  EXPECT_EQ(dates.label(kNow - 3 * kDay - 7200), (DateText{"08:30", DateKind::TimeOfDay}));
}

TEST(DateRefresh, WaitsUntilTheAgeChanges) {
  struct Case {
    int64_t age;
    uint64_t wait;
  };
  const Case cases[] = {
      {-50, 60},                         // from the future: now
      {20, 40},                          // under a minute
      {59 * 60, 60},                     // the next whole minute
      {3600 + 10, 3590},                 // the next whole hour
      {kDay + 5, 2 * kDay - (kDay + 5)}, // until two days
      {14 * kDay + 100, kDay - 100},     // the next whole day
      {40 * kDay, 2592000 * 2 - 40 * kDay},
      {364 * kDay, 31536000 - 364 * kDay},
      {31536000 * 2 + 1, 31536000 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(date_refresh_wait(kNow, kNow - c.age), c.wait) << c.age;
}

}  // namespace
}  // namespace zorv_app::graph
