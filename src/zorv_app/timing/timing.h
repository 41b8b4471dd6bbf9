#pragma once

// Start-up timings and the scroll benchmark: measurements printed as "zorv-bench key=value"
// lines on standard output, for scripts to read.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/fwd.h"

namespace zorv_app::timing {

using Clock = std::chrono::steady_clock;

// "zorv-bench window_ms=412.5000\n".
std::string bench_line(std::string_view key, double value);
// Writes one bench line to standard output in one piece; a write error is dropped.
void report(std::string_view key, double value);
double milliseconds(Clock::duration d);

// At the main window's first frame: logs and prints window_ms.
void window_on_screen(Clock::time_point started);
// At the first frame after the graph first showed a loaded history: logs and prints
// first_rows_ms, and quits when asked to.
void first_rows_on_screen(Clock::time_point started, bool quit_after_first_rows, frame::App& app);

// The scroll benchmark of a graph pane: moves the list 30 rows a frame until it has at least
// 1200 frame intervals and has run for ZORV_BENCH_SCROLL_SECONDS. It is timed from the frame
// after the one that first showed the rows.
class ScrollBench {
 public:
  static constexpr size_t kMinFrames = 1200;
  static constexpr uint64_t kStep = 30;

  static ScrollBench from_env();
  // The seconds from the variable's value: an unsigned decimal number (optional "+"); anything
  // else is 0.
  static uint64_t parse_seconds(std::optional<std::string_view> value);
  explicit ScrollBench(uint64_t seconds);

  // The row to scroll to at the top, or none when the run is over (its report is printed).
  std::optional<uint64_t> on_frame(Clock::time_point now, uint64_t rows);
  // A row build of a timed frame.
  void add_row_build(double ms) {
    if (first_frame_) row_builds_.push_back(ms);
  }

  // The twelve report lines (key, value) as of `now`.
  std::vector<std::pair<std::string, double>> report_lines(Clock::time_point now) const;

 private:
  uint64_t seconds_;
  std::vector<double> frame_intervals_;
  std::vector<double> row_builds_;
  bool rows_shown_ = false;
  std::optional<Clock::time_point> first_frame_;
  std::optional<Clock::time_point> last_frame_;
  uint64_t position_ = 0;
};

}  // namespace zorv_app::timing
