#pragma once

// Animations keyed by an element id: the first frame that draws the id starts the
// animation; later frames continue it (a redraw does not restart it) until it ends, or
// forever when it repeats. The animator rebuilds the element at the eased progress.

#include <cmath>
#include <utility>

#include "frame/element.h"
#include "frame/executor.h"

namespace frame {

using Easing = float (*)(float t);

float linear(float t);
// 1 - (1 - t)^3, with t clamped to 0..1
float ease_out_cubic(float t);

struct Animation {
  Duration duration;
  bool repeats = false;
  Easing easing = linear;

  explicit Animation(Duration d) : duration(d) {}
  Animation repeat() const {
    Animation a = *this;
    a.repeats = true;
    return a;
  }
  Animation with_easing(Easing e) const {
    Animation a = *this;
    a.easing = e;
    return a;
  }
  // The eased progress `elapsed` after the start, and whether the animation has ended.
  std::pair<float, bool> progress(Duration elapsed) const;
};

namespace detail {
float animation_progress(Window& window, const Animation& animation);
}

// animator(E, float progress) -> E
template <class E, class F>
class AnimationElement final : public BuildingElement {
 public:
  AnimationElement(E element, ElementId id, Animation animation, F animator)
      : element_(std::move(element)), id_(std::move(id)), animation_(animation), animator_(std::move(animator)) {}

  const ElementId* element_id() const override { return &id_; }
  LayoutId request_layout(Window& window, App& app) override {
    float t = detail::animation_progress(window, animation_);
    child_ = into_element(animator_(std::move(*element_), t));
    element_.reset();
    return child_.request_layout(window, app);
  }

 private:
  std::optional<E> element_;
  ElementId id_;
  Animation animation_;
  F animator_;
};

template <class E, class F>
AnimationElement<std::decay_t<E>, F> with_animation(E&& element, ElementId id, Animation animation, F animator) {
  return AnimationElement<std::decay_t<E>, F>(std::forward<E>(element), std::move(id), animation, std::move(animator));
}

}  // namespace frame
