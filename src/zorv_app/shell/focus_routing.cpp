/*
 * Reduces the focus flags to one busy answer, which vetoes the move even from Nowhere or Root.
 */
#include "zorv_app/shell/focus_routing.h"

namespace zorv_app::shell {

bool is_busy(const FocusBusy& busy) {
  return busy.search_has_focus || busy.inspector_focused || busy.sidebar_contains_focus || busy.picker_open ||
         busy.menu_open;
}

bool moves_to_main_pane(FocusAt at, bool busy) { return !busy && at != FocusAt::Elsewhere; }

}  // namespace zorv_app::shell
