/*
 * Builds the text of a crash report piece by piece in a buffer the caller supplies. Times go from
 * seconds to whole days with floor_div, then through civil_from_days to a date that is written
 * digit by digit. The head reuses the same date code and puts its lines in a fixed order that ends
 * where the backtrace begins.
 */
#include "zorv_app/crash/report.h"

#include "zorv_update/text.h"
#include "zorv_update/version.h"

namespace zorv_app::crash {

namespace {

// Division in C++ rounds towards zero, so a remainder with mixed signs needs one less: -1 / 86400
// is 0, but the day is -1.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

void append_two_digits(unsigned value, FixedText& out) {
  char digits[2] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
  out.append({digits, 2});
}

}  // namespace

// Day 0 gives z 719468, era 4, day of era 135080, year of era 369 and day of year 306. That is
// month index 10, so 1 January, and the year is 369 + 1600 + 1 = 1970.
CivilDate civil_from_days(int64_t days) {
  // Eras of 400 years (146097 days) in March-based years, so that a leap day ends a year.
  int64_t z = days + 719468;
  int64_t era = floor_div(z, 146097);
  int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term keeps day 146096, the leap day
  // that ends an era, in year 399 instead of 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Counted from March, each run of five months has 153 days, so the month follows without a
  // table.
  int64_t mp = (5 * doy + 2) / 153;
  unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February end a March-based year and belong to the next calendar year.
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

void append_utc_date(int64_t seconds, FixedText& out) {
  CivilDate date = civil_from_days(floor_div(seconds, 86400));
  // The clamp also keeps the year within four digits, which the two calls below depend on.
  if (date.year < 1) date = {1, 1, 1};
  if (date.year > 9999) date = {9999, 12, 31};
  append_two_digits(static_cast<unsigned>(date.year / 100), out);
  append_two_digits(static_cast<unsigned>(date.year % 100), out);
  out.append("-");
  append_two_digits(date.month, out);
  out.append("-");
  append_two_digits(date.day, out);
}

void append_utc_time(int64_t seconds, int64_t nanoseconds, FixedText& out) {
  append_utc_date(seconds, out);
  // Rounding down keeps this within 0 and 86399 before 1970 too: -1 gives 86399, which is
  // 23:59:59.
  int64_t of_day = seconds - floor_div(seconds, 86400) * 86400;
  out.append("T");
  append_two_digits(static_cast<unsigned>(of_day / 3600), out);
  out.append(":");
  append_two_digits(static_cast<unsigned>(of_day / 60 % 60), out);
  out.append(":");
  append_two_digits(static_cast<unsigned>(of_day % 60), out);
  out.append(".");
  int64_t micros = nanoseconds / 1000;
  // Writes exactly six digits with leading zeros: 1500 nanoseconds are 1 microsecond and give
  // "000001".
  for (int64_t scale = 100000; scale > 0; scale /= 10) {
    char digit = static_cast<char>('0' + micros / scale % 10);
    out.append({&digit, 1});
  }
  out.append("Z");
}

std::string_view os_pretty_name(std::string_view os_release) {
  std::optional<std::string_view> value = zorv_update::first_line_value(os_release, "PRETTY_NAME=");
  // The fallback is for a missing line; an empty value is returned as an empty name.
  if (!value) return "unknown version";
  std::string_view name = *value;
  while (name.starts_with('"')) name.remove_prefix(1);
  while (name.ends_with('"')) name.remove_suffix(1);
  return name;
}

void append_report_file_name(int64_t seconds, int64_t pid, FixedText& out) {
  out.append_decimal(seconds).append("-").append_decimal(pid).append(".crash");
}

void append_report_head(const ReportHead& head, FixedText& out) {
  out.append(zorv_update::kProductName).append(" crash report\n");
  out.append("Version: ").append(zorv_update::kRunningVersion).append(" (built ").append(zorv_update::kBuildDate);
  out.append(")\n");
#if defined(__x86_64__)
  constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
  constexpr std::string_view kArch = "aarch64";
#else
  constexpr std::string_view kArch = "unknown";
#endif
  out.append("OS: linux ").append(head.os_pretty_name).append(" (").append(kArch).append(")\n");
  out.append("Time: ");
  append_utc_date(head.seconds, out);
  out.append(" UTC (Unix time ").append_decimal(head.seconds).append(")\n");
  out.append("Thread: ").append(head.thread).append("\n");
  out.append("Location: ").append(head.location).append("\n");
  // The flag tells a missing message from an empty one, which is printed as it is.
  out.append("Message: ").append(head.has_message ? head.message : "(a panic without a message)").append("\n");
  out.append("Anchor: ").append_hex(head.anchor).append(" (zorv_app::crash::install)\n");
  out.append("\nBacktrace:\n");
}

}  // namespace zorv_app::crash
