#pragma once

// A context-menu entry flattened for the palette: what the palette needs of the kit's
// flattened menu items until they exist (label, disabled reason, the action it runs).

#include <functional>
#include <optional>
#include <string>

#include "frame/fwd.h"

namespace zorv_app::palette {

struct FlatMenuItem {
  std::string label;  // a submenu entry reads "parent › child"
  std::optional<std::string> disabled_reason;
  std::function<void(frame::Window&, frame::App&)> action;  // empty when disabled
  bool disabled = false;
};

}  // namespace zorv_app::palette
