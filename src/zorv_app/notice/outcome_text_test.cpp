#include "zorv_app/notice/outcome_text.h"

#include <gtest/gtest.h>

#include "frame/headless/headless.h"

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
