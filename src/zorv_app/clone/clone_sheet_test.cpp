#include "zorv_app/clone/clone_sheet.h"

#include <gtest/gtest.h>

#include <deque>

#include "frame/headless/headless.h"
#include "zorv_app/actions/fake_run_testing.h"
#include "zorv_app/clone/clone_form.h"
#include "zorv_git/cli/cancel.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::clone {
namespace {

using actions::testing::FakeRun;
using zorv_git::operation::OperationError;
using SheetEvent = zorv_ui::components::sheet::SheetEvent;

// A clone sheet over a model without store, whose worker jobs wait until the test runs (or
// drops) them, and whose clones are fake runs with a cancel the test can see.
struct Fixture {
  zorv_ui::testing::KitApp kit;
  std::pair<zorv_git::RepoWorkers, zorv_git::TaskReceiver> pool = zorv_git::RepoWorkers::channel();
  std::optional<frame::Entity<profiles::Profiles>> profiles;
  std::optional<frame::Entity<CloneSheet>> sheet;
  std::optional<frame::headless::TestWindow> window;
  std::deque<FakeRun> runs;
  std::deque<zorv_git::cli::CancelToken> cancels;
  std::mutex lock;

  Fixture() {
    frame::App& app = kit.app();
    CloneSheet::Sheet::bind_keys(app);
    profiles = profiles::Profiles::create(std::nullopt, pool.first, std::nullopt, app);
    sheet = app.new_entity<CloneSheet>([this](CloneSheet::Cx&) {
      return CloneSheet(*profiles, nullptr, [this](const CloneRequest& request) {
        std::lock_guard guard(lock);
        zorv_git::operation::OperationRequest op("Clone " + request.url);
        OperationHandle handle = FakeRun::submit(runs, std::move(op));
        handle.cancel = cancels.emplace_back().cancel_sender();
        return handle;
      });
    });
    window.emplace(kit.t.open_view({900, 600}, [this](frame::Window&, frame::App&) {
      return frame::div().size_full().child(*sheet);
    }));
  }
  frame::App& app() { return kit.app(); }
  const CloneSheet& get() { return sheet->read(app()); }
  template <class F>
  void act(F fn) {
    frame::Window& w = window->window();
    sheet->update(app(), [&](CloneSheet& s, CloneSheet::Cx& cx) { fn(s, w, cx); });
    settle();
  }
  void settle() {
    kit.t.run_until_parked();
    window->draw();
  }
  void open_with(std::string url, std::string folder) {
    act([](CloneSheet& s, frame::Window& w, CloneSheet::Cx& cx) { s.open(w, cx); });
    get().url_field()->update(app(), [&](auto& f, auto& fcx) { f.set_text(url, fcx); });
    get().folder_field()->update(app(), [&](auto& f, auto& fcx) { f.set_text(folder, fcx); });
    settle();
  }
  void press(SheetEvent::Kind kind) {
    act([&](CloneSheet& s, frame::Window& w, CloneSheet::Cx& cx) {
      s.on_sheet_event(SheetEvent{kind, frame::SharedString(std::string_view(kind == SheetEvent::Pressed ? "clone" : ""))}, w, cx);
    });
  }
  bool clone_enabled() {
    for (const auto& b : get().sheet()->read(app()).buttons()) {
      if (b.id.view() == "clone") return b.enabled;
    }
    return false;
  }
  std::string error_line() {
    const auto& error = get().sheet()->read(app()).error();
    return error ? error->str() : std::string();
  }
};

TEST(CloneSheet, CheckingIsBusyAndCancelStopsTheClone) {
  {
    SCOPED_TRACE("a second confirm while checking");
    Fixture f;
    f.open_with("https://example.com/a.git", "/tmp/nowhere/a");
    ASSERT_TRUE(f.clone_enabled());
    f.press(SheetEvent::Pressed);
    EXPECT_EQ(f.get().status(), std::string(kChecking));
    EXPECT_FALSE(f.clone_enabled());
    EXPECT_TRUE(f.get().busy());
    // An edit does not enable Clone again while the check runs.
    f.get().url_field()->update(f.app(), [](auto& t, auto& tcx) { t.set_text("https://example.com/b.git", tcx); });
    f.settle();
    EXPECT_FALSE(f.clone_enabled());
    f.press(SheetEvent::Pressed);
    EXPECT_EQ(f.pool.second.queued(), 1u);
  }
  {
    SCOPED_TRACE("a cancel before the clone starts");
    Fixture f;
    f.open_with("https://example.com/a.git", "/tmp/nowhere/a");
    f.press(SheetEvent::Pressed);
    f.press(SheetEvent::Dismissed);
    EXPECT_FALSE(f.get().is_open());
    f.pool.second.run_until_idle();
    f.settle();
    EXPECT_TRUE(f.runs.empty());
  }
  {
    SCOPED_TRACE("a cancel after the clone started, before its handle arrived");
    Fixture f;
    f.open_with("https://example.com/a.git", "/tmp/nowhere/a");
    f.press(SheetEvent::Pressed);
    ASSERT_TRUE(f.pool.second.run_one());
    ASSERT_EQ(f.runs.size(), 1u);
    f.press(SheetEvent::Dismissed);
    f.settle();
    EXPECT_FALSE(f.get().is_open());
    EXPECT_TRUE(f.cancels.front().wait(std::chrono::seconds(5)));
    // The clone ends as cancelled; nothing is added.
    f.runs.front().finish(OperationError::Cancelled{});
    f.settle();
    EXPECT_FALSE(f.profiles->read(f.app()).notice());
  }
  {
    SCOPED_TRACE("a job that never runs");
    Fixture f;
    f.open_with("https://example.com/a.git", "/tmp/nowhere/a");
    f.press(SheetEvent::Pressed);
    { auto dropped = f.pool.second.recv(); }
    f.settle();
    EXPECT_EQ(f.error_line(), kNotStarted);
    EXPECT_EQ(f.get().status(), std::nullopt);
    EXPECT_TRUE(f.clone_enabled());
    EXPECT_FALSE(f.get().busy());
  }
}

TEST(CloneSheet, RunningShowsProgressThenTheOutcome) {
  Fixture f;
  f.open_with(" http://user:secret@127.0.0.1:1/x.git ", "/tmp/nowhere/x");
  f.press(SheetEvent::Pressed);
  f.pool.second.run_until_idle();
  f.settle();
  ASSERT_EQ(f.runs.size(), 1u);
  EXPECT_EQ(f.get().status(), std::string(kCloning));
  zorv_git::operation::Phase phase;
  phase.phase = "Receiving objects";
  phase.current = 150;
  phase.total = 300;
  f.runs.front().report(zorv_git::operation::OperationProgress::of(phase));
  f.settle();
  EXPECT_EQ(f.get().status(), "Receiving objects 50%");
  f.press(SheetEvent::Pressed);  // a confirm while running starts nothing
  EXPECT_EQ(f.pool.second.queued(), 0u);
  f.runs.front().finish(OperationError::Git{
      "git clone", "Cloning into '/tmp/nowhere/x'...\nfatal: unable to access 'http://user:secret@127.0.0.1:1/x.git/'\n",
      nullptr, 128});
  f.settle();
  EXPECT_EQ(f.error_line(), "Cloning into '/tmp/nowhere/x'...\nfatal: unable to access 'http://***@127.0.0.1:1/x.git/'");
  EXPECT_TRUE(f.clone_enabled());
  // The URL field keeps what was typed.
  EXPECT_EQ(f.get().url_field()->read(f.app()).text(), " http://user:secret@127.0.0.1:1/x.git ");
  // A field notifies when its caret blinks: the error stays until an edit.
  for (const auto& field : {*f.get().url_field(), *f.get().folder_field()}) {
    field.update(f.app(), [](auto&, auto& fcx) { fcx.notify(); });
    f.settle();
  }
  EXPECT_NE(f.error_line(), "");
  EXPECT_TRUE(f.clone_enabled());
  f.get().url_field()->update(f.app(), [](auto& t, auto& tcx) { t.set_text("", tcx); });
  f.settle();
  EXPECT_EQ(f.error_line(), "");
  EXPECT_FALSE(f.clone_enabled());
  f.get().url_field()->update(f.app(), [](auto& t, auto& tcx) { t.set_text(" http://user:secret@127.0.0.1:1/x.git ", tcx); });
  f.settle();

  // Cancel while running waits for git to stop.
  f.press(SheetEvent::Pressed);
  f.pool.second.run_until_idle();
  f.settle();
  ASSERT_EQ(f.runs.size(), 2u);
  f.press(SheetEvent::Dismissed);
  EXPECT_TRUE(f.get().is_open());
  EXPECT_EQ(f.get().status(), std::string(kCancelling));
  EXPECT_TRUE(f.cancels.back().wait(std::chrono::seconds(5)));
  f.runs.back().finish(OperationError::Cancelled{});
  f.settle();
  EXPECT_FALSE(f.get().is_open());
}

TEST(CloneSheet, AFinishedCloneGoesToTheProfiles) {
  Fixture f;
  f.open_with("https://example.com/a.git", "/tmp/nowhere/a");
  f.press(SheetEvent::Pressed);
  f.pool.second.run_until_idle();
  f.settle();
  ASSERT_EQ(f.runs.size(), 1u);
  f.runs.front().finish();
  f.settle();
  EXPECT_FALSE(f.get().is_open());
  // Without a store the model says it cannot add: the clone reached Profiles::add_repos.
  EXPECT_EQ(f.profiles->read(f.app()).notice(), std::optional(frame::SharedString(profiles::kCannotAdd)));
}

}  // namespace
}  // namespace zorv_app::clone
