/*
 * Turns commit times into short row texts and works out when an age text next changes. A zone
 * converts seconds into calendar fields and a day number; the labeller remembers the previous
 * row's day and compares day numbers, so rows must be passed in display order, after an optional
 * seed. The refresh wait stands apart and works on plain differences of seconds.
 */
#include "zorv_app/graph/row_dates.h"

#include <ctime>

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace zorv_app::graph {

namespace {

constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Rounds down where C++ division rounds toward zero: one second before 1970 belongs to day -1, not
// day 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

TimeZone TimeZone::system() {
  tzset();
  std::time_t probe = 0;
  std::tm out{};
  return TimeZone(localtime_r(&probe, &out) == nullptr);
}

TimeZone::Civil TimeZone::civil(int64_t seconds) const {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  bool ok = utc_ ? gmtime_r(&t, &tm) != nullptr : localtime_r(&t, &tm) != nullptr;
  // A time that localtime_r cannot convert gets its UTC fields, and the offset below is then 0, so
  // day and clock agree.
  if (!ok) gmtime_r(&t, &tm);
  const int64_t offset = ok && !utc_ ? tm.tm_gmtoff : 0;
  return Civil{floor_div(seconds + offset, 86400), tm.tm_year + 1900, tm.tm_mon, tm.tm_mday, tm.tm_wday, tm.tm_hour,
               tm.tm_min};
}

DayLabeller::DayLabeller(const TimeZone& zone, int64_t now) : zone_(zone), today_(zone.civil(now)) {}

void DayLabeller::seed(int64_t seconds) { last_day_ = zone_.civil(seconds).day; }

DateText DayLabeller::label(std::optional<int64_t> seconds) {
  if (!seconds) {
    last_day_.reset();
    return {};
  }
  const TimeZone::Civil c = zone_.civil(*seconds);
  if (last_day_ && *last_day_ == c.day) {
    // Most rows show only this: five characters, made without the formatter.
    const auto two = [](std::string& out, int v) {
      out += static_cast<char>('0' + v / 10 % 10);
      out += static_cast<char>('0' + v % 10);
    };
    std::string time;
    two(time, c.hour);
    time += ':';
    two(time, c.minute);
    return {std::move(time), DateKind::TimeOfDay};
  }
  last_day_ = c.day;
  if (c.day == today_.day) return {"Today", DateKind::DayLabel};
  if (c.day + 1 == today_.day) return {"Yesterday", DateKind::DayLabel};
  std::string text = fmt::format("{} {} {}", kWeekdays[static_cast<size_t>(c.wday) % 7], c.mday,
                                 kMonths[static_cast<size_t>(c.month) % 12]);
  if (c.year != today_.year) text += fmt::format(" {}", c.year);
  return {std::move(text), DateKind::DayLabel};
}

uint64_t date_refresh_wait(int64_t now, int64_t commit_time) {
  // Subtracting as unsigned avoids signed overflow for extreme times; a commit from the future
  // counts as age 0.
  const uint64_t g = now > commit_time ? static_cast<uint64_t>(now) - static_cast<uint64_t>(commit_time) : 0;
  constexpr uint64_t kMinute = 60, kHour = 3600, kDay = 86400, kMonth = 2592000, kYear = 31536000;
  uint64_t t = 0;
  if (g < kMinute) {
    t = kMinute;
  } else if (g < kHour) {
    t = (g / kMinute + 1) * kMinute;
  } else if (g < kDay) {
    t = (g / kHour + 1) * kHour;
  } else if (g < 2 * kDay) {
    t = 2 * kDay;
  } else if (g < kMonth) {
    t = (g / kDay + 1) * kDay;
  } else if (g < kYear) {
    // Months count as 30 days, and the cap of 335 days makes the last step end at 365: an age of
    // 364 days gives min(360, 335) + 30 = 365, a wait of one day.
    t = std::min<uint64_t>(g / kMonth * kMonth, 28944000) + kMonth;
  } else {
    t = (g / kYear + 1) * kYear;
  }
  return std::max<uint64_t>(t > g ? t - g : 0, 1);
}

}  // namespace zorv_app::graph
