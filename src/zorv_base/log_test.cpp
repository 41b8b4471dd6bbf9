/*
 * Checks how levels are parsed, the exact text of lines and durations, and how the macros filter
 * events. The layout tests hand format_line() a fixed time and touch no global state, while the
 * event test swaps in its own level and sink and puts the defaults back.
 */
#include "zorv_base/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace zorv_base::log {
namespace {

using ::testing::HasSubstr;

TEST(LogLevel, ParsesTheEnvironmentValue) {
  struct Case {
    std::optional<std::string_view> value;
    Level level;
  };
  // The whole value has to match: surrounding blanks, a second sign, a minus or a number outside 1
  // to 5 all fall back to warn.
  const Case cases[] = {
      {std::nullopt, Level::Warn}, {"", Level::Warn},      {"error", Level::Error}, {"WARN", Level::Warn},
      {"Info", Level::Info},       {"Debug", Level::Debug}, {"tRaCe", Level::Trace}, {"1", Level::Error},
      {"5", Level::Trace},         {"+3", Level::Info},     {"03", Level::Info},     {"0003", Level::Info},
      {"0", Level::Warn},          {"6", Level::Warn},      {"off", Level::Warn},    {" debug", Level::Warn},
      {"debug ", Level::Warn},     {"+", Level::Warn},      {"-1", Level::Warn},     {"\xFF", Level::Warn},
      {"++3", Level::Warn},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_level(c.value), c.level) << (c.value ? std::string(*c.value) : "<unset>");
  }
}

TEST(LogLine, HasTheFixedLayout) {
  using namespace std::chrono;
  // 42 microseconds must print as .000042, which shows the padding to six digits.
  auto t = system_clock::time_point(seconds(1700000000) + microseconds(42));
  EXPECT_EQ(format_line(t, Level::Warn, "", "zorv_git::cli", "git failed", {field("code", 128), display("path", "/r")}),
            "2023-11-14T22:13:20.000042Z  WARN zorv_git::cli: git failed code=128 path=/r");
  EXPECT_EQ(format_line(t, Level::Error, "open:load:", "zorv_app::app", "x", {}),
            "2023-11-14T22:13:20.000042Z ERROR open:load: zorv_app::app: x");
  EXPECT_EQ(format_line(std::nullopt, Level::Trace, "", "t", "m", {field("s", "a\"b")}),
            "<unknown time> TRACE t: m s=\"a\\\"b\"");
}

TEST(LogField, DurationsPrintInTheirShortForm) {
  using namespace std::chrono;
  EXPECT_EQ(debug_form(nanoseconds(0)), "0ns");
  EXPECT_EQ(debug_form(nanoseconds(999)), "999ns");
  EXPECT_EQ(debug_form(microseconds(12)), "12\xC2\xB5s");
  EXPECT_EQ(debug_form(nanoseconds(1234567)), "1.234567ms");
  // Moves up to seconds and loses the trailing zeros of 500000000.
  EXPECT_EQ(debug_form(milliseconds(1500)), "1.5s");
  EXPECT_EQ(debug_form(seconds(3)), "3s");
}

TEST(LogEvent, IsFilteredByLevelAndCarriesSpans) {
  std::vector<std::string> lines;
  set_for_test(Level::Info, [&](std::string_view l) { lines.emplace_back(l); });
  ZORV_DEBUG("t", "dropped");
  ZORV_INFO("t", "kept", field("n", 1));
  {
    Span outer("outer");
    Span inner("inner");
    ZORV_WARN("t", "nested");
  }
  ZORV_ERROR("t", "after");
  // The sink refers to the local `lines`, so it is removed before the assertion below can leave
  // the test early.
  set_for_test(Level::Warn, nullptr);
  ASSERT_EQ(lines.size(), 3u);
  // Two spaces: the separator after the time and the padding of the five-character label.
  EXPECT_THAT(lines[0], HasSubstr("  INFO t: kept n=1"));
  EXPECT_THAT(lines[1], HasSubstr("  WARN outer:inner: t: nested"));
  // The target directly follows the level again, so both spans have taken their names away.
  EXPECT_THAT(lines[2], HasSubstr(" ERROR t: after"));
}

}  // namespace
}  // namespace zorv_base::log
