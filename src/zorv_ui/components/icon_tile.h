#pragma once

// A small rounded square at the start of a row standing for a thing: one icon or one capital
// letter on a coloured or neutral fill.

#include <optional>
#include <string_view>
#include <variant>

#include "frame/color.h"
#include "frame/div.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"
#include "zorv_ui/assets.h"

namespace zorv_ui::components::rows {

// A letter (normally one capital) or an icon.
using IconTileContent = std::variant<frame::SharedString, IconName>;

struct IconTile {
  IconTileContent content;
  std::optional<frame::Hsla> color = std::nullopt;  // the fill; the Theme's neutral `fill` when absent
  bool small = false;                // 20 px instead of 28 px

  // The tile of a name's first character, upper-cased (an empty name gives an empty letter).
  static IconTile initial(std::string_view name);

  frame::Div render(frame::Window& window, frame::App& app) &&;
};

}  // namespace zorv_ui::components::rows
