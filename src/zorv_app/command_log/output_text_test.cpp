#include "zorv_app/command_log/output_text.h"

#include <gtest/gtest.h>

namespace zorv_app::command_log {
namespace {

TEST(OutputText, ByOutcome) {
  using State = RecordOutput::State;
  struct Case {
    RecordOutput record;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{State::Running, "", "", ""}, std::nullopt},
      {{State::NotStarted, "git could not be run: No such file or directory", "", ""},
       "git could not be run: No such file or directory"},
      {{State::Finished, "", "error: cannot lock ref", "abc\n"}, "error: cannot lock ref\nabc\n"},
      {{State::Finished, "", "", "just the excerpt"}, "just the excerpt"},
      {{State::Finished, "", "only errors\n", ""}, "only errors\n"},
      {{State::Finished, "", "", ""}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(output_text(c.record), c.expected);
}

}  // namespace
}  // namespace zorv_app::command_log
