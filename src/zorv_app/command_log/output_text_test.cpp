/*
 * Checks the copied text for a command that runs, could not start, or finished with both, either
 * or neither of its outputs.
 */
#include "zorv_app/command_log/output_text.h"

#include <gtest/gtest.h>

namespace zorv_app::command_log {
namespace {

using zorv_git::operation::CommandFinished;
using zorv_git::operation::CommandRecord;
using zorv_git::operation::CommandStartFailed;

// The exit code and the duration are fillers: output_text reads neither.
CommandRecord finished_record(std::string err, std::string out) {
  CommandRecord r;
  r.finish = CommandFinished{std::move(err), std::move(out), 0, {}};
  return r;
}

TEST(OutputText, ByOutcome) {
  CommandRecord running;
  CommandRecord not_started;
  not_started.finish = CommandStartFailed{"git could not be run: No such file or directory"};
  struct Case {
    CommandRecord record;
    std::optional<std::string> expected;
  };
  // The joining line feed appears only between two outputs that both have text, and a line feed
  // that ends the text stays.
  const Case cases[] = {
      {running, std::nullopt},
      {not_started, "git could not be run: No such file or directory"},
      {finished_record("error: cannot lock ref", "abc\n"), "error: cannot lock ref\nabc\n"},
      {finished_record("", "just the excerpt"), "just the excerpt"},
      {finished_record("only errors\n", ""), "only errors\n"},
      {finished_record("", ""), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(output_text(c.record), c.expected);
}

}  // namespace
}  // namespace zorv_app::command_log
