#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorv_app::dates {

// The short age of `then` at `now` (seconds since the Unix epoch): "now", "{} min", "{} h",
// "Yesterday", "{} d", "{} mo" (30-day months) or "{} y" (365-day years); a time in the future
// is "now".
std::string relative_age(int64_t now, int64_t then);

// A commit's date on the wall clock of its own zone: "1 Jan 1970 at 05:30 +0530" for 0 seconds
// at offset 19800 (seconds east of UTC).
std::string format_commit_time(int64_t seconds, int32_t offset);

// Seconds east of UTC as the `date` tool prints them for "+%z"; none when it cannot run or
// prints anything else.
std::optional<int32_t> local_utc_offset();

// Reads the output of `date +%z`: white space around exactly "+HHMM" or "-HHMM" (the digits are
// not range-checked).
std::optional<int32_t> parse_utc_offset(std::string_view output);

}  // namespace zorv_app::dates
