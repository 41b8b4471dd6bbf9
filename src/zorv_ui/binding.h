#pragma once

// The key bindings of the kit's components, built from constant texts: a keystroke text, the
// action and the component's key context. A text that does not parse is a defect of the kit.

#include <memory>
#include <string_view>

#include "frame/keymap.h"
#include "zorv_base/panic.h"

namespace zorv_ui {

template <class A>
frame::KeyBinding binding(std::string_view keystrokes, std::string_view context) {
  auto predicate = frame::KeyContextPredicate::parse(context);
  if (!predicate) zorv_base::panic("a component's key context is a plain name");
  auto keys = frame::Keystroke::parse_sequence(keystrokes);
  if (!keys) zorv_base::panic("a component's keys are written in the framework's keystroke syntax");
  return frame::KeyBinding(std::move(*keys), A{},
                           std::make_shared<const frame::KeyContextPredicate>(std::move(*predicate)));
}

}  // namespace zorv_ui
