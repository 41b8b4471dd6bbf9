/*
 * Checks the driver choice on plain arguments, so neither the environment nor a compositor is
 * touched. The table covers a driver list in both orders, null against empty values, and
 * "waylandx", which must not pass as a prefix match.
 */
#include "frame/sdl/wayland.h"

#include <gtest/gtest.h>

namespace frame::sdl {
namespace {

TEST(SdlWayland, SdlTriesWaylandFirstWhenAskedOrWhenItIsThereUnasked) {
  struct Case {
    const char* driver;
    const char* wayland_display;
    bool first;
  } cases[] = {
      {"wayland", nullptr, true},   {"wayland,x11", "", true}, {"x11,wayland", "wayland-0", false},
      {"x11", "wayland-0", false},  {nullptr, "wayland-0", true}, {"", "wayland-0", true},
      {nullptr, nullptr, false},    {nullptr, "", false},      {"waylandx", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wayland_first(c.driver, c.wayland_display), c.first)
        << (c.driver ? c.driver : "(unset)") << " / " << (c.wayland_display ? c.wayland_display : "(unset)");
  }
}

}  // namespace
}  // namespace frame::sdl
