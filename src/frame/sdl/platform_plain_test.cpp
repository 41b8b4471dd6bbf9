// The platform's start as the program users run has it, built without the sanitizers: the GL
// driver loads on a thread of its own while SDL starts. Without a session bus SDL's D-Bus
// library forks meanwhile to start one, which the sanitizers' build cannot bear.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "frame/sdl/platform.h"
#include "testing/services.h"

namespace frame::sdl {
namespace {

using namespace std::chrono_literals;

TEST(SdlStart, LoadsTheDriverBesideSdlAndDrawsTheFirstFrame) {
  zorv_testing::x_display();
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  SdlPlatform::Options options;
  options.portal.bus_address = "unix:path=/nonexistent/bus";
  auto platform = SdlPlatform::create(std::move(options));
  ASSERT_TRUE(platform.has_value()) << platform.error().message();
  auto app = std::make_unique<App>(**platform);

  WindowOptions window;
  window.size = {120, 80};
  auto h = app->open_window(window, [](Window&, App& a) {
    return AnyView::from(a.new_entity<headless::FnView>([](Context<headless::FnView>&) {
      return headless::FnView{[](Window&, App&) { return into_element(div().size_full().bg(rgb(0xff0000))); }};
    }));
  });
  ASSERT_TRUE(h.has_value()) << h.error().message();
  auto& w = static_cast<SdlWindow&>(app->window(h->id())->platform_window());
  w.capture_next_frame();
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!w.captured() && std::chrono::steady_clock::now() < end) {
    app->run_once();
    (*platform)->poll_events(std::chrono::steady_clock::now() + 5ms);
  }
  ASSERT_TRUE(w.captured().has_value());
  EXPECT_EQ(w.captured()->pixel(60, 40), (gpu::Rgba8{255, 0, 0, 255}));

  app.reset();
  platform->reset();
}

}  // namespace
}  // namespace frame::sdl
