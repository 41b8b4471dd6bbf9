/*
 * Tests the working diff pane in a headless window over a real git repository with three modified,
 * unstaged files. A test opens a file through the staging actions, waits for its diff, sends
 * wheel, mouse or key input to the window, and then checks git's index or the pane's own state.
 * The highlighting test puts a stub in place of the highlighter; its counts, locked because it
 * runs on worker threads, show which jobs ran and which were stopped.
 */
#include "zorv_app/changes/working_diff_pane.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::changes {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zorv_git::status::StatusKind;
using zorv_ui::components::notice::Notice;

TEST(WorkingDiffPane, TheNextHunkIndexCountsTheHeadersBeforeARow) {
  zorv_git::diff::TextDiff diff;
  diff.hunks = {0, 5, 9};
  struct Case {
    size_t row;
    size_t hunk;
  } cases[] = {{0, 0}, {1, 1}, {5, 1}, {6, 2}, {9, 2}, {10, 3}, {500, 3}};
  for (const Case& c : cases) EXPECT_EQ(hunks_before(diff, c.row), c.hunk) << c.row;
}

std::string lines(int from, int to, const std::string& changed_at = {}, int at = -1) {
  std::string out;
  for (int i = from; i <= to; ++i) out += (i == at ? changed_at : "line " + std::to_string(i)) + "\n";
  return out;
}

// A file of 40 lines changed at lines 3 and 30 (two hunks), and a file with one wide line;
// the pane over the staging actions in a headless window with the program's keys.
struct PaneFixture {
  // Members are destroyed in reverse order, so the window, pane and actions go before the
  // repository, the workers and the app they use.
  zorv_ui::testing::KitApp kit;
  // The stub's waiting mode holds one job per side at the same time, so a single worker would
  // never reach the second call that the test waits for.
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_testing::GitRepo repo;
  std::optional<frame::Entity<StagingActions>> actions;
  std::optional<frame::Entity<WorkingDiffPane>> pane;
  std::optional<frame::headless::TestWindow> window;

  explicit PaneFixture(Highlighter highlighter = {}) {
    repo.write("code.py", "x = 1\n");
    repo.write("two.txt", lines(1, 40));
    repo.write("wide.txt", "short\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "base"});
    std::string two = lines(1, 40);
    // The replaced lengths, 7 and 8, include the newline, so the file keeps its 40 lines and git
    // sees two changed lines.
    two.replace(two.find("line 3\n"), 7, "third\n");
    two.replace(two.find("line 30\n"), 8, "thirtieth\n");
    repo.write("two.txt", two);
    // Even at two pixels a character, 600 characters need 1200 pixels and overflow the window's
    // 700, so there is something to scroll.
    repo.write("wide.txt", std::string(600, 'w') + "\n");
    repo.write("code.py", "x = 2\n");
    frame::App& app = kit.app();
    commands::Keymap::install(commands::KeymapLoad{}, zorv_git::RepoWorkers::channel().first, app);
    auto open_repo = repo::OpenRepo::create(app, repo::OpenRepo::open(workers, repo.path(), {}));
    auto notice = app.new_entity<Notice>([](Notice::Cx&) { return Notice(); });
    actions = StagingActions::create(app, open_repo, std::nullopt, notice);
    pane = WorkingDiffPane::create(app, *actions, std::move(highlighter));
    // The view captures `this`, so the fixture must stay where it was constructed.
    window.emplace(kit.t.open_view({700, 500}, [this](frame::Window&, frame::App&) {
      return frame::div().size_full().flex().child(*pane);
    }));
  }
  frame::App& app() { return kit.app(); }
  const WorkingDiff& diff() { return actions->read(app()).diff(); }
  // Polled: the stub highlighter's counts change on the workers, which wake nothing.
  bool wait(const std::function<bool()>& done) {
    return kit.t.poll_until(
        [&] {
          // The draw is part of the wait: highlighting is started by render, so a condition on it
          // might never come true without one.
          window->draw();
          return done();
        },
        std::chrono::seconds(20));
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on. The last draw lays out
  // the loaded rows, so their bounds can be looked up.
  void open(const std::string& path) {
    actions->update(app(), [&](StagingActions& s, auto& cx) {
      s.open_file({path, false, StatusKind::Modified, std::nullopt}, cx);
    });
    ASSERT_TRUE(wait([&] { return diff().open() && diff().open()->loaded(); }));
    window->draw();
  }
  // An element that was not drawn is reported as a failure and yields the origin, instead of
  // dereferencing an empty result.
  frame::Point<float> centre_of(const frame::ElementId& id) {
    auto bounds = window->bounds_of(id);
    EXPECT_TRUE(bounds) << id.text();
    return bounds ? bounds->center() : frame::Point<float>{};
  }
  // Without context lines the output holds just the staged changes, and it is empty while nothing
  // is staged.
  std::string cached() { return repo.out({"diff", "--cached", "-U0"}); }
};

TEST(WorkingDiffPane, AHoveredHunkHeaderStagesThatHunkOnly) {
  PaneFixture f;
  f.open("two.txt");
  // rows: header, 3 context, -3, +3, 3 context, header, ...: the second header is row 8 or later
  const auto& text = *f.diff().open()->loaded()->diff.as<zorv_git::diff::TextDiff>();
  ASSERT_EQ(text.hunks.size(), 2u);
  // Three context rows follow the header, so the removed line is at +4. It is the first row of the
  // hunk with a "line" id, as context rows have none.
  f.window->mouse_move(f.centre_of(frame::ElementId("line", text.hunks[1] + 4)));
  f.window->draw();
  f.window->click(f.centre_of(frame::ElementId("hunk", 1)));
  ASSERT_TRUE(f.wait([&] { return !f.cached().empty(); }));
  const std::string staged = f.cached();
  EXPECT_THAT(staged, HasSubstr("+thirtieth"));
  // The two words part at the sixth character, so "+thirtieth" cannot satisfy this search by
  // accident.
  EXPECT_THAT(staged, Not(HasSubstr("+third"))) << "the other hunk stays unstaged";
}

TEST(WorkingDiffPane, PickedLinesStageWithTheKeyAndTheHeaderCountsThem) {
  PaneFixture f;
  f.open("two.txt");
  const auto& text = *f.diff().open()->loaded()->diff.as<zorv_git::diff::TextDiff>();
  uint32_t added = 0;
  for (uint32_t r = 0; r < text.rows.size(); ++r)
    if (text.rows[r].kind == zorv_git::diff::text::DiffRowKind::Added) {
      added = r;
      break;
    }
  f.window->click(f.centre_of(frame::ElementId("line", added)));
  f.window->draw();
  ASSERT_EQ(f.diff().open()->pick.picked, RowSet{added});
  EXPECT_TRUE(f.window->bounds_of("apply-picked")) << "the header offers to stage the picked line";
  f.pane->read(f.app()).focus_handle().focus(f.window->window());
  f.window->keystrokes("s");
  ASSERT_TRUE(f.wait([&] { return !f.cached().empty(); }));
  EXPECT_EQ(f.repo.out({"diff", "--cached", "--numstat"}), "1\t0\ttwo.txt") << "only the added line";
}

TEST(WorkingDiffPane, SidewaysScrollIsClampedAndResetForAnotherFile) {
  PaneFixture f;
  f.open("wide.txt");
  auto rows = f.window->bounds_of("working-diff-rows");
  ASSERT_TRUE(rows);
  // A negative wheel delta moves the view to the right, so the offset grows by 40.
  f.window->scroll(rows->center(), frame::ScrollDelta::pixels(-40, 0));
  f.window->draw();
  EXPECT_FLOAT_EQ(f.pane->read(f.app()).scroll_x(), 40);
  f.window->scroll(rows->center(), frame::ScrollDelta::pixels(0, -40));
  f.window->draw();
  EXPECT_FLOAT_EQ(f.pane->read(f.app()).scroll_x(), 40) << "vertical wheel input leaves it";
  f.window->scroll(rows->center(), frame::ScrollDelta::pixels(-100000, 0));
  f.window->draw();
  const float widest = f.pane->read(f.app()).scroll_x();
  EXPECT_GT(widest, 40);
  // A loose upper bound that does not depend on the exact font: 601 columns of 12 pixels.
  EXPECT_LT(widest, 601 * 12.0f) << "held where the widest line's end meets the edge";
  f.window->scroll(rows->center(), frame::ScrollDelta::pixels(100000, 0));
  f.window->draw();
  EXPECT_FLOAT_EQ(f.pane->read(f.app()).scroll_x(), 0) << "never before column 0";

  // The offset was back at 0, so it is moved again first; otherwise the reset by another file
  // would prove nothing.
  f.window->scroll(rows->center(), frame::ScrollDelta::pixels(-40, 0));
  f.open("two.txt");
  EXPECT_FLOAT_EQ(f.pane->read(f.app()).scroll_x(), 0) << "another file starts at column 0";
}

// What the stub highlighter was asked, for which diff, and how it answers.
struct StubHighlighter {
  enum class Mode { Answer, OldSideEmpty, WaitForCancel };
  std::mutex lock;
  Mode mode = Mode::Answer;
  std::map<const void*, int> calls;      // by the text diff highlighted
  std::map<const void*, int> cancelled;  // calls that saw their flag set

  // The returned function refers to this stub, which therefore has to outlive the workers that
  // call it.
  Highlighter fn() {
    return [this](const zorv_git::diff::TextDiff& text, zorv_syntax::Language, uint8_t side,
                  const zorv_syntax::CancelFlag& cancel) -> std::optional<zorv_syntax::Highlights> {
      Mode now;
      {
        std::lock_guard guard(lock);
        // Counted before answering, so a test can tell that a job has begun while it is still
        // waiting. The mode is copied along with it, and a later change does not affect a running
        // job.
        ++calls[&text];
        now = mode;
      }
      if (now == Mode::OldSideEmpty && side == 0) return std::nullopt;
      if (now == Mode::WaitForCancel) {
        // The deadline lets a missing cancellation fail the test instead of holding the worker for
        // good. The lock is not held while sleeping, or the other side's job and the test's own
        // queries would block.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!cancel.is_set() && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard guard(lock);
        if (cancel.is_set()) ++cancelled[&text];
        return std::nullopt;
      }
      // Empty highlights are still a value: the pane stores them, and its pointers become
      // non-null.
      return zorv_syntax::Highlights{};
    };
  }
  int calls_for(const WorkingFileDiff& diff) {
    std::lock_guard guard(lock);
    return calls[diff.diff.as<zorv_git::diff::TextDiff>()];
  }
  int cancelled_for(const WorkingFileDiff& diff) {
    std::lock_guard guard(lock);
    return cancelled[diff.diff.as<zorv_git::diff::TextDiff>()];
  }
  void set(Mode m) {
    std::lock_guard guard(lock);
    mode = m;
  }
  // A new diff may take the address of one the repository read and dropped: its counts start
  // at nothing.
  void forget(const WorkingFileDiff& diff) {
    std::lock_guard guard(lock);
    calls.erase(diff.diff.as<zorv_git::diff::TextDiff>());
    cancelled.erase(diff.diff.as<zorv_git::diff::TextDiff>());
  }
};

TEST(WorkingDiffPane, EachNewDiffIsHighlightedAfreshAndANewerOneStopsTheOldJobs) {
  StubHighlighter stub;
  // The stub is declared before the fixture, so it is destroyed after the workers.
  PaneFixture f(stub.fn());
  auto read = [&]() -> const WorkingDiffPane& { return f.pane->read(f.app()); };
  auto lit_for = [&](const DiffPtr& diff) {
    return read().highlighted_diff() && *read().highlighted_diff() == diff && read().old_highlights() &&
           read().new_highlights();
  };
  f.open("code.py");
  // The repository's own reloads of the file settle first: the first status, the watcher's.
  // Polled: a wait for a condition on the clock alone sleeps until its deadline.
  using std::chrono::steady_clock;
  DiffPtr first = f.diff().open()->diff.diff;
  auto still_since = steady_clock::now();
  const auto give_up = still_since + std::chrono::seconds(20);
  // Leaves the loop only after 800 milliseconds without a new diff; each reload restarts that
  // span, up to 20 seconds in total.
  while (steady_clock::now() - still_since < std::chrono::milliseconds(800)) {
    ASSERT_LT(steady_clock::now(), give_up) << "the file's reloads settle";
    f.kit.t.run_until([&] { return f.diff().open()->diff.diff != first; }, std::chrono::milliseconds(100));
    f.window->draw();
    if (f.diff().open()->diff.diff != first) {
      first = f.diff().open()->diff.diff;
      still_since = steady_clock::now();
    }
  }
  ASSERT_TRUE(f.wait([&] { return lit_for(first); }));
  EXPECT_EQ(stub.calls_for(*first), 2) << "one job per side";

  // The same content in a new object is highlighted again.
  const StatusEntry entry{"code.py", false, StatusKind::Modified, std::nullopt};
  std::vector<DiffPtr> delivered;  // kept, so that no two diffs share an address
  auto deliver = [&](StubHighlighter::Mode mode) {
    stub.set(mode);
    // A copy with equal content at another address, which is what render's pointer comparison
    // takes for a new diff.
    auto diff = std::make_shared<const WorkingFileDiff>(*first);
    stub.forget(*diff);
    delivered.push_back(diff);
    // Hands the result straight to the actions, as if a load of the file had just finished, so the
    // test decides which object arrives and when.
    f.actions->update(f.app(), [&](StagingActions& s, auto& cx) { s.apply_diff_result({entry, diff, {}}, cx); });
    f.window->draw();
    return DiffPtr(diff);
  };
  const DiffPtr again = deliver(StubHighlighter::Mode::Answer);
  ASSERT_TRUE(f.wait([&] { return lit_for(again); }));
  EXPECT_EQ(stub.calls_for(*again), 2);

  const DiffPtr old_empty = deliver(StubHighlighter::Mode::OldSideEmpty);
  ASSERT_TRUE(f.wait([&] { return stub.calls_for(*old_empty) == 2; }));
  f.kit.t.run_until_parked();
  EXPECT_EQ(*read().highlighted_diff(), old_empty);
  EXPECT_FALSE(read().old_highlights());
  // The stub did answer for the new side, but the task had ended before reading that slot.
  EXPECT_FALSE(read().new_highlights()) << "an old side closed empty ends the task";

  const DiffPtr waiting = deliver(StubHighlighter::Mode::WaitForCancel);
  // Both jobs must be inside the stub before the newer diff arrives, so that the cancellation
  // reaches running work.
  ASSERT_TRUE(f.wait([&] { return stub.calls_for(*waiting) == 2; }));
  const DiffPtr newer = deliver(StubHighlighter::Mode::Answer);
  ASSERT_TRUE(f.wait([&] { return stub.cancelled_for(*waiting) == 2; })) << "the newer diff stopped both jobs";
  ASSERT_TRUE(f.wait([&] { return lit_for(newer); }));

  // The size limit, on diffs of the open file.
  for (auto [bytes, jobs] : {std::pair{kWorkingHighlightLimit, true}, std::pair{kWorkingHighlightLimit + 1, false}}) {
    zorv_git::diff::TextDiff text;
    // The old side carries the size and the new one has two bytes, so this also shows that the
    // longer side is what counts.
    text.old = zorv_git::diff::text::FileText(std::string(bytes, 'a'));
    text.new_ = zorv_git::diff::text::FileText("b\n");
    auto diff = std::make_shared<WorkingFileDiff>(*first);
    diff->diff = zorv_git::diff::FileDiff(std::move(text));
    delivered.push_back(diff);
    f.actions->update(f.app(), [&](StagingActions& s, auto& cx) {
      s.apply_diff_result({entry, std::shared_ptr<const WorkingFileDiff>(diff), {}}, cx);
    });
    // The key is set for the plain diff as well, so one condition serves both cases; only the
    // presence of a task tells them apart.
    ASSERT_TRUE(f.wait([&] { return read().highlighted_diff() && read().highlighted_diff()->get() == diff.get(); }));
    EXPECT_EQ(read().highlight_jobs_started(), jobs) << bytes;
  }

  // A file of no known language stays plain.
  f.open("two.txt");
  ASSERT_TRUE(f.wait([&] {
    return read().highlighted_diff() && f.diff().open()->loaded() && *read().highlighted_diff() == f.diff().open()->diff.diff;
  }));
  EXPECT_FALSE(read().highlight_jobs_started());
}

}  // namespace
}  // namespace zorv_app::changes
