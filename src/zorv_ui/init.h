#pragma once

// Starting the kit: its fonts, its components' keys and the Theme of the system's appearance.

#include <expected>

#include "frame/fwd.h"
#include "zorv_ui/fonts.h"

namespace zorv_ui {

// Registers the fonts (a failure is returned before anything else is done), binds the kit's
// keys and installs the normal-contrast Theme of the system's light or dark appearance.
// Runs once, on the UI thread, before the first window opens.
std::expected<void, FontError> init(frame::App& app);

// The default keys of the kit's keyboard-driven components, in order: the text field, then the
// context menu and the modal sheet. The application binds them again, before its own, whenever
// it installs all its key bindings.
void bind_kit_keys(frame::App& app);

}  // namespace zorv_ui
