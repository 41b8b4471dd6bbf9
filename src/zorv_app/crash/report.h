#pragma once

// The text of a crash report, built without allocating so that a signal handler can build it.

#include <cstdint>
#include <string_view>

#include "zorv_base/panic.h"

namespace zorv_app::crash {

using zorv_base::FixedText;

// Day `days` after 1970-01-01 in the proleptic Gregorian calendar.
struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};
CivilDate civil_from_days(int64_t days);

// "YYYY-MM-DD" of the UTC day that holds `seconds` since the Unix epoch, kept within
// 0001-01-01 and 9999-12-31.
void append_utc_date(int64_t seconds, FixedText& out);

// "YYYY-MM-DDTHH:MM:SS.ffffffZ" of a UTC time, as log lines begin.
void append_utc_time(int64_t seconds, int64_t nanoseconds, FixedText& out);

// The distribution's name from the text of /etc/os-release: the value of its first
// "PRETTY_NAME=" line without surrounding white space and double quotes; "unknown version"
// without such a line.
std::string_view os_pretty_name(std::string_view os_release);

// "<seconds>-<pid>.crash"
void append_report_file_name(int64_t seconds, int64_t pid, FixedText& out);

struct ReportHead {
  std::string_view os_pretty_name;
  int64_t seconds = 0;
  std::string_view thread;
  std::string_view location;  // "<file>:<line>:<column>"
  bool has_message = true;
  std::string_view message;
  uintptr_t anchor = 0;
};

// The report's lines up to and including "Backtrace:", each ended by a line feed.
void append_report_head(const ReportHead& head, FixedText& out);

}  // namespace zorv_app::crash
