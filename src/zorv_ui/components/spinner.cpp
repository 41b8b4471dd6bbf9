/*
 * Draws an icon under up to two independent animations: an inner one that rotates the icon
 * endlessly, and an outer one that fades the box around it in once. The fade has no separate
 * timer; its delay is built into the easing curve, so the icon is already laid out and turning
 * while still invisible.
 */
#include "zorv_ui/components/spinner.h"

#include <chrono>
#include <numbers>
#include <utility>

#include "frame/animation.h"
#include "frame/div.h"
#include "frame/svg.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::spinner {

namespace {

constexpr auto kTurn = std::chrono::milliseconds(900);
// Covers both the wait and the fade: two thirds of 450 ms is the 300 ms wait, and the rest is the
// 150 ms fade. Changing either constant moves both.
constexpr auto kAppear = std::chrono::milliseconds(450);
constexpr float kHidden = 2.0f / 3.0f;

}  // namespace

// At 375 ms t is 0.8333, so the result is (0.8333 - 0.6667) / 0.3333 = 0.5.
float delayed_fade(float t) { return t <= kHidden ? 0.0f : (t - kHidden) / (1.0f - kHidden); }

frame::AnyElement Spinner::render(frame::Window&, frame::App& app) && {
  // Looked up on each render, so a spinner without its own colour follows a theme change.
  frame::Hsla fill = color.value_or(theme::Theme::global(app).text_faint);
  frame::Svg icon = frame::svg();
  icon.path(IconName(IconName::Spinner).shared_path()).w(frame::px(size)).h(frame::px(size)).flex_none().text_color(
      fill);
  auto turning = frame::with_animation(std::move(icon), "turn", frame::Animation(kTurn).repeat(),
                                       [](frame::Svg svg, float p) {
                                         // Progress 0 and 1 give the same angle, so the repeat
                                         // shows no jump.
                                         return std::move(svg).rotate(p * 2 * std::numbers::pi_v<float>);
                                       });
  frame::Div box = frame::div();
  box.flex_none().child(std::move(turning));
  if (!delayed) return frame::into_element(std::move(box));
  return frame::into_element(frame::with_animation(std::move(box), "appear",
                                                   frame::Animation(kAppear).with_easing(delayed_fade),
                                                   [](frame::Div d, float e) { return std::move(d).opacity(e); }));
}

}  // namespace zorv_ui::components::spinner
