/*
 * Runs the headless platform in two ways: under App::run, where the loop itself moves the clock,
 * and under TestApp, where each call settles the app before returning.
 */
#include "frame/headless/headless.h"

#include <gtest/gtest.h>

#include "frame/frame.h"

namespace frame::headless {
namespace {

using namespace std::chrono_literals;

TEST(RunLoop, RunsUntilQuitWaitingForTimersInVirtualTime) {
  HeadlessPlatform platform;
  Instant start = platform.clock().now();
  std::vector<std::string> log;
  {
    // The inner block destroys the app before the log it writes to is read.
    App app(platform);
    app.run([&](App& a) {
      log.push_back("launched");
      a.spawn([&](AsyncApp cx) -> Task<void> {
        // The hour passes at once, as the idle loop jumps the clock to the timer's deadline.
        co_await cx.timer(1h);
        log.push_back("an hour later");
        // The worker is a real thread, so its result arrives through a wake rather than a clock
        // jump.
        int v = co_await cx.app().background_executor().spawn([] { return 3; });
        log.push_back("worker gave " + std::to_string(v));
        cx.app().quit();
      }).detach();
    });
  }
  EXPECT_EQ(log, (std::vector<std::string>{"launched", "an hour later", "worker gave 3"}));
  EXPECT_GE(platform.clock().now() - start, 1h);
}

TEST(HeadlessWindow, ResizeAndActivationReachTheWindow) {
  TestApp t;
  TestWindow w = t.open_view({300, 200}, [](Window&, App&) { return div().id("root").size_full(); });
  EXPECT_EQ(w.bounds_of("root")->size, (Size<float>{300, 200}));
  EXPECT_TRUE(w.window().is_window_active());
  w.resize({120, 80});
  EXPECT_EQ(w.bounds_of("root")->size, (Size<float>{120, 80}));
  w.set_active(false);
  EXPECT_FALSE(w.window().is_window_active());
  t.app().write_to_clipboard(ClipboardItem::plain("copied"));
  EXPECT_EQ(t.app().read_from_clipboard()->text, "copied");
}

}  // namespace
}  // namespace frame::headless
