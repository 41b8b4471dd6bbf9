#pragma once

// Stand-in for the kit's text tooltip until that component lands: a view that shows one line
// of text on a raised surface. Only the button uses it.

#include "frame/element.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"

namespace zorv_ui::components::tooltip_stand_in {

frame::AnyView text_tooltip(frame::SharedString text, frame::App& app);

}  // namespace zorv_ui::components::tooltip_stand_in
