#pragma once

// Whether the window gives the keyboard back to the shown repository's main pane: after the
// inspection changed and at a focus fix-up, the focus is left alone while the user works
// elsewhere (the search field, the inspector, the sidebar, the picker, a context menu).

#include <cstdint>

namespace zorv_app::shell {

struct FocusBusy {
  bool search_has_focus = false;
  bool inspector_focused = false;  // the inspector's own handle, not an element inside it
  bool sidebar_contains_focus = false;
  bool picker_open = false;
  bool menu_open = false;
};

bool is_busy(const FocusBusy& busy);

// Where the keyboard is now.
enum class FocusAt : uint8_t { Nowhere, Root, MainPane, Elsewhere };

// Nowhere, on the root or inside a main pane (which may be the wrong one): the main pane the
// state calls for takes it, unless the user is busy elsewhere.
bool moves_to_main_pane(FocusAt at, bool busy);

}  // namespace zorv_app::shell
