#include "zorv_app/notice/outcome_text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "testing/process.h"

namespace zorv_app::notice {
namespace {

using zorv_git::operation::OperationError;
using zorv_git::operation::OperationProgress;
using zorv_git::operation::Phase;

TEST(NoticeText, AFailedGitRunShowsWhatGitSaid) {
  OperationError said = OperationError::Git{"git push", "\n  error: failed to push\n\thint: fetch first  \n\n", {}, 1};
  EXPECT_EQ(outcome_text(said), "error: failed to push\n    hint: fetch first");
  OperationError blank = OperationError::Git{"git push", " \n\n\t\n", {}, 1};
  EXPECT_EQ(outcome_text(blank), blank.message());
  OperationError cancelled = OperationError::Cancelled{};
  EXPECT_EQ(outcome_text(cancelled), cancelled.message());
}

// Against git's own answers: the line that says why, not what git set out to do first.
TEST(NoticeText, TheReasonLineIsTheOneThatSaysWhy) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "one\n", "First");
  repo.git({"branch", "side"});
  const std::filesystem::path taken = repo.path() / "taken";
  zorv_testing::write_file(taken / "file.txt", "in the way\n");
  auto add = zorv_testing::run({"git", "-C", repo.path().string(), "worktree", "add", "-b", "new", taken.string()});
  ASSERT_FALSE(add.ok());
  ASSERT_TRUE(add.err.starts_with("Preparing worktree")) << add.err;
  EXPECT_EQ(reason_line(add.err), "fatal: '" + taken.string() + "' already exists");

  repo.git({"checkout", "-q", "side"});
  repo.commit_file("a.txt", "two\n", "Side");
  repo.git({"checkout", "-q", "main"});
  repo.write("a.txt", "mine\n");
  auto checkout = zorv_testing::run({"git", "-C", repo.path().string(), "checkout", "side"});
  ASSERT_FALSE(checkout.ok());
  EXPECT_EQ(reason_line(checkout.err),
            "error: Your local changes to the following files would be overwritten by checkout:");

  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"", ""},
      {" \n\t\n", ""},
      {"Aborting\r\n", "Aborting"},
      {"\n  nothing to commit, working tree clean  \n", "nothing to commit, working tree clean"},
      {"Updating files:  50% (1/2)\rUpdating files: 100% (2/2), done.\r\nfatal: cannot lock ref\n",
       "fatal: cannot lock ref"},
      {"Updating files:  50% (1/2)\rUpdating files: 100% (2/2), done.\n", "Updating files: 100% (2/2), done."},
      {"hint: see below\nerror: first\nfatal: second\n", "error: first"},
  };
  for (const Case& c : cases) EXPECT_EQ(reason_line(c.text), c.line) << c.text;
}

TEST(NoticeText, ProgressText) {
  auto phase = [](uint64_t done, std::optional<uint64_t> total) {
    Phase p;
    p.phase = "Receiving objects";
    p.current = done;
    p.total = total;
    return OperationProgress::of(p);
  };
  struct Case {
    OperationProgress progress;
    const char* text;
  };
  const Case cases[] = {
      {OperationProgress::of(OperationProgress::Kind::WaitingForLock), "Waiting for another Git process…"},
      {OperationProgress::of(OperationProgress::Kind::Running), "Fetch…"},
      {phase(1, 3), "Fetch… 33%"},
      {phase(7, 0), "Fetch… 100%"},
      {phase(9, 4), "Fetch… 100%"},
      {phase(UINT64_MAX, UINT64_MAX), "Fetch… 100%"},
      {phase(UINT64_MAX / 2, UINT64_MAX), "Fetch… 49%"},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_text("Fetch", c.progress), c.text);
}

TEST(NoticeText, ProgressStartsTheNoticeAndThenOnlyChangesItsText) {
  using zorv_ui::components::notice::Notice;
  using zorv_ui::components::notice::NoticeState;
  frame::headless::TestApp t;
  auto notice = t.app().new_entity<Notice>([](auto&) { return Notice{}; });
  Phase half;
  half.current = 1;
  half.total = 2;
  report_progress("Push", OperationProgress::of(OperationProgress::Kind::Running), notice, t.app());
  EXPECT_EQ(notice.read(t.app()).state(), (NoticeState{NoticeState::Working, frame::SharedString("Push…")}));
  t.advance_clock(std::chrono::milliseconds(400));
  report_progress("Push", OperationProgress::of(half), notice, t.app());
  EXPECT_EQ(notice.read(t.app()).state(), (NoticeState{NoticeState::Busy, frame::SharedString("Push… 50%")}));
}

}  // namespace
}  // namespace zorv_app::notice
