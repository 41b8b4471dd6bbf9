/*
 * Checks the two background jobs from sending to the awaiting task, and the both-or-nothing rule
 * of highlight_both. The first test uses a real worker and a headless app; the second calls
 * highlight_both directly with fake highlighters, so it needs neither.
 */
#include "zorv_app/selected_commit/whole_text_jobs.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/headless/headless.h"

namespace zorv_app::selected_commit {
namespace {

TEST(WholeTextJobs, ASlotFilledOnAWorkerWakesItsTask) {
  frame::headless::TestApp t;
  auto workers = zorv_git::RepoWorkers::start(1);
  auto text = std::make_shared<const std::string>("fn main() {\n    let x = 1;\n}\n// end\n");

  std::optional<Highlights> blame;
  std::optional<HighlightPair> conflict;
  bool blame_done = false, conflict_done = false;
  auto blame_task = t.app().spawn(
      [&, slot = send_blame_highlight(workers, text, Language::Rust)](frame::AsyncApp) mutable -> frame::Task<void> {
        blame = co_await slot;
        blame_done = true;
      });
  auto conflict_task =
      t.app().spawn([&, slot = send_conflict_highlight(workers, "let a = 1;\n", "let b = 2;\nlet c = 3;\n",
                                                       Language::Rust)](frame::AsyncApp) mutable -> frame::Task<void> {
        conflict = co_await slot;
        conflict_done = true;
      });
  // Both flags must be set first, because the results are written by tasks that run only while the
  // app is driven.
  ASSERT_TRUE(t.run_until([&] { return blame_done && conflict_done; }));

  // Every line is coloured, the last one included.
  ASSERT_TRUE(blame);
  EXPECT_FALSE(blame->line(1).empty());
  EXPECT_FALSE(blame->line(3).empty());
  ASSERT_TRUE(conflict);
  EXPECT_FALSE(conflict->first.line(0).empty());
  EXPECT_FALSE(conflict->second.line(1).empty());
}

TEST(WholeTextJobs, AConflictGetsNothingWhenEitherSideGivesNothing) {
  // Builds a highlighter that fails for exactly one text. "three" matches neither side, so that
  // last case must yield a pair.
  auto failing_on = [](std::string_view bad) -> WholeTextHighlighter {
    return [bad](std::string_view text) -> std::optional<Highlights> {
      if (text == bad) return std::nullopt;
      return Highlights{};
    };
  };
  EXPECT_FALSE(highlight_both(failing_on("two"), "one", "two"));
  EXPECT_FALSE(highlight_both(failing_on("one"), "one", "two"));
  EXPECT_TRUE(highlight_both(failing_on("three"), "one", "two"));
}

}  // namespace
}  // namespace zorv_app::selected_commit
