#include "frame/div.h"
#include "zorv_app/explore/explore.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::explore {

frame::AnyElement Explore::render(frame::Window&, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  return frame::into_element(
      frame::div().id("explore").key_context("Explore").track_focus(focus_).flex().flex_col().flex_1().min_w(frame::px(0)).bg(
          theme.background));
}

}  // namespace zorv_app::explore
