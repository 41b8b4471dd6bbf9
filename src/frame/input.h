#pragma once

// Input events as the platform delivers them to a window.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "frame/geometry.h"
#include "frame/keystroke.h"

namespace frame {

enum class MouseButton : uint8_t { Left, Right, Middle, Back, Forward };

// Listeners run twice per event: from the window's root inwards (capture), then from the
// innermost element outwards (bubble).
enum class DispatchPhase : uint8_t { Capture, Bubble };

struct MouseDownEvent {
  MouseButton button = MouseButton::Left;
  Point<float> position;
  Modifiers modifiers;
  uint32_t click_count = 1;
};

struct MouseUpEvent {
  MouseButton button = MouseButton::Left;
  Point<float> position;
  Modifiers modifiers;
  uint32_t click_count = 1;
};

struct MouseMoveEvent {
  Point<float> position;
  std::optional<MouseButton> pressed_button;
  Modifiers modifiers;
};

// The pointer left the window.
struct MouseExitEvent {
  Point<float> position;
  Modifiers modifiers;
};

// A wheel movement, in pixels (touchpads) or in lines (wheels).
struct ScrollDelta {
  enum class Unit : uint8_t { Pixels, Lines };
  Unit unit = Unit::Pixels;
  Point<float> amount;

  static ScrollDelta pixels(float x, float y) { return {Unit::Pixels, {x, y}}; }
  static ScrollDelta lines(float x, float y) { return {Unit::Lines, {x, y}}; }
  // The movement in pixels, a line counting `line_height`.
  Point<float> in_pixels(float line_height) const {
    return unit == Unit::Pixels ? amount : Point<float>{amount.x * line_height, amount.y * line_height};
  }
};

struct ScrollWheelEvent {
  Point<float> position;
  ScrollDelta delta;
  Modifiers modifiers;
};

struct KeyDownEvent {
  Keystroke keystroke;
  bool is_held = false;
};

struct KeyUpEvent {
  Keystroke keystroke;
};

struct ModifiersChangedEvent {
  Modifiers modifiers;
};

using PlatformInput = std::variant<MouseDownEvent, MouseUpEvent, MouseMoveEvent, MouseExitEvent, ScrollWheelEvent,
                                   KeyDownEvent, KeyUpEvent, ModifiersChangedEvent>;

namespace detail {
template <class T, class V>
struct VariantIndex;
template <class T, class First, class... Rest>
struct VariantIndex<T, std::variant<First, Rest...>> {
  static constexpr uint8_t value =
      std::is_same_v<T, First> ? 0 : uint8_t(1 + VariantIndex<T, std::variant<Rest...>>::value);
};
template <class T>
struct VariantIndex<T, std::variant<>> {
  static constexpr uint8_t value = 0;
};
}  // namespace detail

// The index of event type E in PlatformInput.
template <class E>
inline constexpr uint8_t input_index = detail::VariantIndex<E, PlatformInput>::value;

// A click: a press and a release of the same button on one element, or the keyboard's
// activation of a focused element.
struct ClickEvent {
  MouseDownEvent down;
  MouseUpEvent up;
  bool keyboard = false;
  Bounds bounds;  // the element's bounds (for keyboard clicks, where there is no pointer)

  bool is_keyboard() const { return keyboard; }
  MouseButton button() const { return up.button; }
  uint32_t click_count() const { return keyboard ? 0 : up.click_count; }
  Point<float> position() const { return keyboard ? bounds.center() : up.position; }
  const Modifiers& modifiers() const { return up.modifiers; }
};

}  // namespace frame
