/*
 * Drives a spinner in a headless window on a test clock and reads the rotation, colour and alpha
 * of the icon in the drawn scene. Times add up across the steps of a test, so each expected value
 * depends on the steps before it.
 */
#include "zorv_ui/components/spinner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "frame/div.h"
#include "zorv_ui/kit_testing.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::spinner {
namespace {

using namespace std::chrono_literals;
using theme::Theme;

// Hosts one spinner in a 60 by 60 window. The window is declared after the kit and is therefore
// destroyed before it.
struct Shown {
  zorv_ui::testing::KitApp kit;
  std::optional<frame::headless::TestWindow> window;

  explicit Shown(Spinner s) {
    window.emplace(kit.t.open_view({60, 60}, [this, s](frame::Window&, frame::App&) {
      frame::Div root = frame::div();
      root.size_full();
      root.child(Spinner(s));
      return root;
    }));
  }
  // Null when the last frame drew no icon. The tests call it again after each step so that they
  // read the newest scene.
  const frame::IconSprite* icon() const {
    auto icons = window->scene().icons();
    return icons.empty() ? nullptr : &icons.front();
  }
  // Advancing the clock comes first so that the frame is drawn at the new time; a step of 0 ms
  // only redraws.
  void step(frame::Duration d) {
    kit.t.advance_clock(d);
    window->draw();
  }
};

TEST(Spinner, ItTurnsOnceEvery900MillisecondsInItsColour) {
  Shown s({.size = 15});
  ASSERT_NE(s.icon(), nullptr);
  EXPECT_EQ(s.icon()->path, "icons/spinner.svg");
  EXPECT_EQ(s.icon()->bounds.size, (frame::Size<float>{15, 15}));
  EXPECT_EQ(s.icon()->color, Theme(false, false).text_faint) << "an undelayed spinner shows at once";
  EXPECT_FLOAT_EQ(s.icon()->rotation, 0);
  // 225 of 900 ms is a quarter turn. The next step reaches 675 ms, three quarters, and the last
  // 1125 ms, which is 225 ms into the second turn.
  s.step(225ms);
  EXPECT_NEAR(s.icon()->rotation, std::numbers::pi / 2, 1e-4);
  s.step(450ms);
  EXPECT_NEAR(s.icon()->rotation, 3 * std::numbers::pi / 2, 1e-4);
  s.step(450ms);
  EXPECT_NEAR(s.icon()->rotation, std::numbers::pi / 2, 1e-4) << "the turn repeats";

  s.kit.app().set_global(Theme(true, false));
  s.step(0ms);
  EXPECT_EQ(s.icon()->color, Theme(true, false).text_faint);
  Shown given({.color = theme::hsla_of(0x11AA33)});
  given.kit.app().set_global(Theme(true, false));
  given.step(0ms);
  EXPECT_EQ(given.icon()->color, theme::hsla_of(0x11AA33)) << "a given colour stays in both themes";
}

TEST(Spinner, ADelayedSpinnerFadesInBetween300And450Milliseconds) {
  Shown s({.delayed = true});
  ASSERT_NE(s.icon(), nullptr);
  EXPECT_EQ(s.icon()->color.a, 0);
  // One millisecond before the fade begins. The next steps reach 375 ms, half opacity, and 450 ms,
  // full opacity.
  s.step(299ms);
  EXPECT_EQ(s.icon()->color.a, 0);
  s.step(76ms);
  // Opacity scales the colour's own alpha, so the expected value is a share of text_faint.a and
  // not 0.5 itself.
  EXPECT_NEAR(s.icon()->color.a, Theme(false, false).text_faint.a * 0.5f, 1e-3) << "half way at 375 ms";
  s.step(75ms);
  EXPECT_FLOAT_EQ(s.icon()->color.a, Theme(false, false).text_faint.a);
  // At 2450 ms the icon is 650 ms into its third turn, so its rotation cannot happen to be zero.
  s.step(2s);
  EXPECT_FLOAT_EQ(s.icon()->color.a, Theme(false, false).text_faint.a) << "it fades in only once";
  EXPECT_NE(s.icon()->rotation, 0) << "and keeps turning";
}

}  // namespace
}  // namespace zorv_ui::components::spinner
