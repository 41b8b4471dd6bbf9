/*
 * Turns steady-clock spans into bench lines for two start-up moments and for a scroll run.
 * ScrollBench is driven from outside: on_frame is called once a frame, records the time since the
 * previous frame and answers with the next row, while add_row_build supplies build times in
 * between. The call that meets both limits prints the report, and calling on_frame again after
 * that would print another.
 */
#include "zorv_app/timing/timing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "frame/app.h"
#include "zorv_base/log.h"

namespace zorv_app::timing {

namespace {

constexpr std::string_view kTarget = "zorv_app::bench";

// A start later than now gives zero, not a negative time.
Clock::duration since(Clock::time_point started) {
  auto now = Clock::now();
  return now > started ? now - started : Clock::duration::zero();
}

double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  size_t n = sorted.size();
  // The index is cut, not rounded or interpolated, so the result is a measured sample: for 1200
  // values p95 is 0.95 * 1199 = 1139.05, index 1139. The input must be in ascending order.
  auto index = static_cast<size_t>(q * static_cast<double>(n - 1));
  return sorted[std::min(n - 1, index)];
}

}  // namespace

double milliseconds(Clock::duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  // Whole seconds and the rest are converted apart: 2 s + 500 us is 2 + 0.0005 s, or 2000.5 ms.
  double seconds = static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  return seconds * 1000;
}

std::string bench_line(std::string_view key, double value) { return fmt::format("zorv-bench {}={:.4f}\n", key, value); }

void report(std::string_view key, double value) {
  std::string line = bench_line(key, value);
  // The stream stays locked over both write and flush, so another thread's output cannot land
  // between them.
  flockfile(stdout);
  (void)fwrite(line.data(), 1, line.size(), stdout);
  (void)fflush(stdout);
  funlockfile(stdout);
}

void window_on_screen(Clock::time_point started) {
  auto elapsed = since(started);
  ZORV_INFO(kTarget, "window on screen", zorv_base::log::field("elapsed", elapsed));
  report("window_ms", milliseconds(elapsed));
}

void first_rows_on_screen(Clock::time_point started, bool quit_after_first_rows, frame::App& app) {
  auto elapsed = since(started);
  ZORV_INFO(kTarget, "first graph rows on screen", zorv_base::log::field("elapsed", elapsed));
  report("first_rows_ms", milliseconds(elapsed));
  // Quits last, when the line is already flushed.
  if (quit_after_first_rows) app.quit();
}

uint64_t ScrollBench::parse_seconds(std::optional<std::string_view> value) {
  if (!value) return 0;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  uint64_t out = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    auto d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. For a last digit of 5
    // the bound is 1844674407370955161, which just lets UINT64_MAX through; a 6 lowers it by one
    // and the number is refused.
    if (out > (std::numeric_limits<uint64_t>::max() - d) / 10) return 0;
    out = out * 10 + d;
  }
  return out;
}

ScrollBench ScrollBench::from_env() {
  const char* value = std::getenv("ZORV_BENCH_SCROLL_SECONDS");
  return ScrollBench(parse_seconds(value ? std::optional<std::string_view>(value) : std::nullopt));
}

ScrollBench::ScrollBench(uint64_t seconds) : seconds_(seconds) {
  // Room for the minimum run up front, so that growing the vectors does not disturb those frames.
  frame_intervals_.reserve(kMinFrames);
  row_builds_.reserve(kMinFrames);
}

std::optional<uint64_t> ScrollBench::on_frame(Clock::time_point now, uint64_t rows) {
  // The frame that first shows the rows is the start-up's: it may wait for the renderer to
  // be ready, and first_rows_ms counts it. The run is timed from the frame after it.
  if (!rows_shown_) {
    rows_shown_ = true;
    return position_;
  }
  // The first timed frame has no predecessor, so 1200 intervals take 1201 timed frames.
  if (last_frame_) frame_intervals_.push_back(milliseconds(now - *last_frame_));
  if (!first_frame_) first_frame_ = now;
  last_frame_ = now;
  if (frame_intervals_.size() >= kMinFrames && now - *first_frame_ >= std::chrono::seconds(seconds_)) {
    for (const auto& [key, value] : report_lines(now)) report(key, value);
    return std::nullopt;
  }
  // Wraps at the end of the list: with 25 rows, 0 + 30 gives row 5. The lower bound of 1 avoids a
  // modulo by zero on an empty list.
  position_ = (position_ + kStep) % std::max<uint64_t>(rows, 1);
  return position_;
}

std::vector<std::pair<std::string, double>> ScrollBench::report_lines(Clock::time_point now) const {
  // Sorts copies, as the method is const and the recorded order stays.
  auto intervals = frame_intervals_;
  auto builds = row_builds_;
  std::sort(intervals.begin(), intervals.end());
  std::sort(builds.begin(), builds.end());
  double n = static_cast<double>(intervals.size());
  double run_seconds = first_frame_ ? milliseconds(now - *first_frame_) / 1000 : 0;
  std::vector<std::pair<std::string, double>> lines = {{"scroll_frames", n}, {"scroll_fps", n / run_seconds}};
  const std::pair<std::string_view, double> quantiles[] = {{"p50", 0.5}, {"p95", 0.95}, {"p99", 0.99}};
  for (auto [name, q] : quantiles) {
    lines.emplace_back(fmt::format("frame_interval_{}_ms", name), quantile(intervals, q));
    lines.emplace_back(fmt::format("row_build_{}_ms", name), quantile(builds, q));
  }
  lines.emplace_back("frame_interval_max_ms", intervals.empty() ? 0 : intervals.back());
  lines.emplace_back("row_build_max_ms", builds.empty() ? 0 : builds.back());
  return lines;
}

}  // namespace zorv_app::timing
