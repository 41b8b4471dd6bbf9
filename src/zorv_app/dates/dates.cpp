/*
 * Turns times into short texts and finds the local offset from UTC. An age is the difference of
 * two times put into the largest fitting unit; a commit date is worked out by arithmetic from the
 * commit's own offset, so neither depends on the machine's zone. The local offset comes from
 * running the date tool and parsing its output, and any failure there gives no value.
 */
#include "zorv_app/dates/dates.h"

#include <fmt/format.h>

#include <limits>

#include "zorv_base/utf8.h"
#include "zorv_update/child.h"

namespace zorv_app::dates {

std::string relative_age(int64_t now, int64_t then) {
  int64_t age;
  // The subtraction overflows only when the signs differ, so the sign of then tells the direction:
  // a negative one means a huge age, the other case a time far ahead.
  if (__builtin_sub_overflow(now, then, &age)) {
    age = then < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  // Catches negative ages as well, so the divisions below see positive numbers only.
  if (age < 60) return "now";
  if (age < 3600) return fmt::format("{} min", age / 60);
  if (age < 86400) return fmt::format("{} h", age / 3600);
  // Means 24 to 48 hours ago, whatever the calendar day.
  if (age < 172800) return "Yesterday";
  if (age < 2592000) return fmt::format("{} d", age / 86400);
  // Days from 360 to 364 still count as months, so 31535999 seconds give "12 mo".
  if (age < 31536000) return fmt::format("{} mo", age / 2592000);
  return fmt::format("{} y", age / 31536000);
}

std::string format_commit_time(int64_t seconds, int32_t offset) {
  int64_t local;
  // An overflow goes the way of the offset's sign, so that sign picks the end to stay at.
  if (__builtin_add_overflow(seconds, int64_t{offset}, &local))
    local = offset < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  int64_t days = local / 86400;
  int64_t second_of_day = local % 86400;
  if (second_of_day < 0) {  // times before 1970 fall on the day before
    --days;
    second_of_day += 86400;
  }

  // Days since 1970-01-01 to a proleptic Gregorian date, counted in eras of 400 years from
  // 0000-03-01.
  const int64_t z = days + 719468;
  // Subtracting 146096 first makes the division round down for negative values: z = -1 gives era
  // -1, not 0.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
  const int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Widened before the sign changes, since the smallest int32_t has no positive counterpart. The
  // sign is printed apart, so -19800 becomes "-0530".
  const int64_t magnitude = offset < 0 ? -int64_t{offset} : int64_t{offset};
  return fmt::format("{} {} {} at {:02}:{:02} {}{:02}{:02}", day, kMonths[month - 1], year, second_of_day / 3600,
                     second_of_day % 3600 / 60, offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
}

std::optional<int32_t> parse_utc_offset(std::string_view output) {
  std::string text = zorv_base::lossy_utf8(output);
  std::string_view offset = zorv_base::trim_white_space(text);
  // The exact length turns down forms such as "+01:00" before any digit is read.
  if (offset.size() != 5 || (offset[0] != '+' && offset[0] != '-')) return std::nullopt;
  int digits[4];
  for (int i = 0; i < 4; ++i) {
    char c = offset[1 + i];
    if (c < '0' || c > '9') return std::nullopt;
    digits[i] = c - '0';
  }
  // "-0530" gives 5 * 3600 + 30 * 60 = 19800, then -19800. The largest input, "9999" after the
  // sign, gives 362340 and fits easily.
  int32_t seconds = (digits[0] * 10 + digits[1]) * 3600 + (digits[2] * 10 + digits[3]) * 60;
  return offset[0] == '-' ? -seconds : seconds;
}

std::optional<int32_t> local_utc_offset() {
  // The tool's error output is dropped, so only its standard output is parsed.
  auto output = zorv_update::child::run({"date", "+%z"}, zorv_update::child::ErrorOutput::Drop);
  if (!output) return std::nullopt;
  return parse_utc_offset(output->out);
}

}  // namespace zorv_app::dates
