#include "zorv_app/timing/timing.h"

#include <gtest/gtest.h>

namespace zorv_app::timing {
namespace {

using namespace std::chrono_literals;

TEST(Bench, Lines) {
  EXPECT_EQ(bench_line("window_ms", 412.5), "zorv-bench window_ms=412.5000\n");
  EXPECT_EQ(bench_line("row_build_max_ms", 0), "zorv-bench row_build_max_ms=0.0000\n");
  EXPECT_DOUBLE_EQ(milliseconds(2s + 500us), 2000.5);
}

TEST(Bench, ScrollSecondsFromTheEnvironment) {
  const std::pair<std::optional<std::string_view>, uint64_t> cases[] = {
      {std::nullopt, 0}, {"10", 10}, {"+7", 7},  {"007", 7},   {"", 0},   {"+", 0},
      {"-1", 0},         {"1.5", 0}, {" 3", 0}, {"99999999999999999999", 0}, {"18446744073709551615", UINT64_MAX},
  };
  for (auto [text, seconds] : cases) EXPECT_EQ(ScrollBench::parse_seconds(text), seconds) << text.value_or("unset");
}

TEST(Bench, ScrollMovesThirtyRowsAFrameUntilBothLimitsHold) {
  ScrollBench bench(10);
  auto start = Clock::time_point{} + 1h;
  ASSERT_EQ(bench.on_frame(start - 1s, 25), 0u);  // the rows are shown first
  std::vector<uint64_t> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(*bench.on_frame(start + i * 1ms, 25));
  EXPECT_EQ(rows, (std::vector<uint64_t>{5, 10, 15, 20, 0}));
  ScrollBench empty(0);
  (void)empty.on_frame(start, 0);
  EXPECT_EQ(empty.on_frame(start, 0), 0u);

  // 1200 intervals are not enough before ten seconds have passed.
  auto now = start + 4ms;
  for (int i = 0; i < 1196; ++i) {
    now += 1ms;
    ASSERT_TRUE(bench.on_frame(now, 25).has_value());
  }
  now += 1ms;
  EXPECT_TRUE(bench.on_frame(now, 25).has_value());  // 1201 intervals, but 1.201 s
  now = start + 10s;
  bench.add_row_build(2);
  bench.add_row_build(1);
  EXPECT_FALSE(bench.on_frame(now, 25).has_value());
  auto lines = bench.report_lines(now);

  std::vector<std::string> keys;
  for (const auto& [key, value] : lines) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"scroll_frames", "scroll_fps", "frame_interval_p50_ms", "row_build_p50_ms",
                                            "frame_interval_p95_ms", "row_build_p95_ms", "frame_interval_p99_ms",
                                            "row_build_p99_ms", "frame_interval_max_ms", "row_build_max_ms"}));
  EXPECT_EQ(lines[0].second, 1202);
  EXPECT_DOUBLE_EQ(lines[1].second, 120.2);
  EXPECT_DOUBLE_EQ(lines[2].second, 1);     // p50 of the intervals
  EXPECT_DOUBLE_EQ(lines[3].second, 1);     // p50 of 1 and 2: index 0
  EXPECT_DOUBLE_EQ(lines[7].second, 1);     // p99 of 1 and 2: index 0 too
  EXPECT_DOUBLE_EQ(lines[8].second, 8799);  // the last interval: 10 s - 1.201 s
  EXPECT_DOUBLE_EQ(lines[9].second, 2);
}

// The frame that first shows the rows may wait for the renderer to be ready (the start-up's
// time): neither its interval nor its row builds are the scroll's.
TEST(Bench, TheFrameThatFirstShowsTheRowsIsNotTimed) {
  ScrollBench bench(0);
  auto now = Clock::time_point{} + 1h;
  EXPECT_EQ(bench.on_frame(now, 100), 0u);
  bench.add_row_build(40);
  EXPECT_EQ(bench.on_frame(now += 200ms, 100), 30u);
  bench.add_row_build(3);
  EXPECT_EQ(bench.on_frame(now += 5ms, 100), 60u);
  auto lines = bench.report_lines(now);
  EXPECT_EQ(lines[0].second, 1);           // scroll_frames
  EXPECT_DOUBLE_EQ(lines[1].second, 200);  // one interval in 5 ms
  EXPECT_DOUBLE_EQ(lines[8].second, 5);    // frame_interval_max_ms
  EXPECT_DOUBLE_EQ(lines[9].second, 3);    // row_build_max_ms
}

TEST(Bench, NoRowBuildsReportZero) {
  ScrollBench bench(0);
  auto now = Clock::time_point{} + 1h;
  (void)bench.on_frame(now, 10);
  for (int i = 0; i < 3; ++i) (void)bench.on_frame(now += 2ms, 10);
  auto lines = bench.report_lines(now);
  for (size_t i : {3u, 5u, 7u, 9u}) EXPECT_EQ(lines[i].second, 0) << lines[i].first;
  EXPECT_EQ(lines[0].second, 2);
  EXPECT_DOUBLE_EQ(lines[8].second, 2);  // frame_interval_max_ms
}

}  // namespace
}  // namespace zorv_app::timing
