#include "zorv_app/dates/dates.h"

#include <fmt/format.h>

#include <limits>

#include "zorv_base/utf8.h"
#include "zorv_update/child.h"

namespace zorv_app::dates {

std::string relative_age(int64_t now, int64_t then) {
  int64_t age;
  if (__builtin_sub_overflow(now, then, &age)) {
    age = then < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  if (age < 60) return "now";
  if (age < 3600) return fmt::format("{} min", age / 60);
  if (age < 86400) return fmt::format("{} h", age / 3600);
  if (age < 172800) return "Yesterday";
  if (age < 2592000) return fmt::format("{} d", age / 86400);
  if (age < 31536000) return fmt::format("{} mo", age / 2592000);
  return fmt::format("{} y", age / 31536000);
}

std::optional<int32_t> parse_utc_offset(std::string_view output) {
  std::string text = zorv_base::lossy_utf8(output);
  std::string_view offset = zorv_base::trim_white_space(text);
  if (offset.size() != 5 || (offset[0] != '+' && offset[0] != '-')) return std::nullopt;
  int digits[4];
  for (int i = 0; i < 4; ++i) {
    char c = offset[1 + i];
    if (c < '0' || c > '9') return std::nullopt;
    digits[i] = c - '0';
  }
  int32_t seconds = (digits[0] * 10 + digits[1]) * 3600 + (digits[2] * 10 + digits[3]) * 60;
  return offset[0] == '-' ? -seconds : seconds;
}

std::optional<int32_t> local_utc_offset() {
  auto output = zorv_update::child::run({"date", "+%z"}, zorv_update::child::ErrorOutput::Drop);
  if (!output) return std::nullopt;
  return parse_utc_offset(output->out);
}

}  // namespace zorv_app::dates
