#pragma once

// The Date cell of commit rows: a day label on the first row of each local day, the time of
// day below it, and how long the texts stay right before they must be drawn again.

#include <cstdint>
#include <optional>
#include <string>

namespace zorv_app::graph {

// The local time zone of the system, or UTC.
class TimeZone {
 public:
  static TimeZone system();
  static TimeZone utc() { return TimeZone(true); }

  struct Civil {
    int64_t day = 0;  // days since 1970-01-01, floored
    int year = 1970;
    int month = 0;  // 0 = January
    int mday = 1;
    int wday = 4;  // 0 = Sunday
    int hour = 0;
    int minute = 0;
  };
  Civil civil(int64_t seconds) const;

 private:
  explicit TimeZone(bool utc) : utc_(utc) {}
  bool utc_;
};

enum class DateKind : uint8_t { TimeOfDay = 0, DayLabel = 1, None = 2 };

struct DateText {
  std::string text;
  DateKind kind = DateKind::None;
  bool operator==(const DateText&) const = default;
};

// Labels the rows of one build in order: the first row of a local day gets the day's label,
// the next rows of the same day their time of day. A row without a time ends the run.
class DayLabeller {
 public:
  DayLabeller(const TimeZone& zone, int64_t now);

  // Seeds the day of the row just above the first one built.
  void seed(int64_t seconds);
  DateText label(std::optional<int64_t> seconds);

 private:
  const TimeZone& zone_;
  TimeZone::Civil today_;
  std::optional<int64_t> last_day_;
};

// Seconds until the relative age of a commit `age` seconds old changes, at least 1.
uint64_t date_refresh_wait(int64_t now, int64_t commit_time);

}  // namespace zorv_app::graph
