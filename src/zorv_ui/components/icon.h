#pragma once

// One built-in icon at a fixed square size, in one colour (the Theme's icon colour unless
// one is given).

#include <optional>

#include "frame/color.h"
#include "frame/fwd.h"
#include "frame/svg.h"
#include "zorv_ui/assets.h"

namespace zorv_ui::components {

struct Icon {
  IconName name;
  float size;
  std::optional<frame::Hsla> color;

  Icon(IconName icon, float size_px, std::optional<frame::Hsla> fill = std::nullopt)
      : name(icon), size(size_px), color(fill) {}

  frame::Svg render(frame::Window& window, frame::App& app) &&;
};

}  // namespace zorv_ui::components
