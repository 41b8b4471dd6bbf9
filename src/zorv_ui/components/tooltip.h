#pragma once

// The kit's tooltip: a small raised bubble with one text, shown through the framework's
// tooltip mechanism (which decides when and where).

#include <functional>

#include "frame/div.h"
#include "frame/element.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"

namespace zorv_ui::components {

struct Tooltip {
  frame::SharedString content;  // the text shown

  // A new tooltip view holding the text.
  static frame::AnyView text(frame::SharedString text, frame::Window& window, frame::App& app);
  // An element's tooltip builder: every showing gets a fresh view of `text`.
  static std::function<frame::AnyView(frame::Window&, frame::App&)> builder(frame::SharedString text);

  frame::Div render(frame::Window& window, frame::Context<Tooltip>& cx);
};

}  // namespace zorv_ui::components
