/*
 * Turns elapsed time into eased progress, keeping each animation's start in the window's element
 * state and asking for frames until it has ended.
 */
#include "frame/animation.h"

#include <algorithm>

#include "frame/window.h"

namespace frame {

float linear(float t) { return t; }
float ease_out_cubic(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  float u = 1 - t;
  return 1 - u * u * u;
}
std::pair<float, bool> Animation::progress(Duration elapsed) const {
  // Handled first because the division below needs a duration above zero.
  if (duration <= Duration::zero()) return {easing(1), !repeats};
  double t = std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(duration);
  // Only the fraction counts: 2.5 s into a 2 s cycle, t is 1.25 and easing gets 0.25.
  if (repeats) return {easing(static_cast<float>(t - std::floor(t))), false};
  if (t >= 1) return {easing(1), true};
  return {easing(static_cast<float>(std::max(0.0, t))), false};
}

namespace detail {
float animation_progress(Window& window, const Animation& animation) {
  return window.with_element_state<Instant>([&](std::optional<Instant>& start, Window& w) {
    if (!start) start = w.frame_time();
    auto [t, done] = animation.progress(w.frame_time() - *start);
    if (!done) w.request_animation_frame();
    return t;
  });
}
}  // namespace detail

}  // namespace frame
