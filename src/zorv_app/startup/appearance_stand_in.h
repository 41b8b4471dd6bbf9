#pragma once

// The appearance until the Settings pages own it: the saved theme mode and contrast as an
// application global, turned into the installed Theme and saved through the store.

#include <optional>

#include "frame/fwd.h"
#include "zorv_store/store/settings.h"
#include "zorv_store/store/store.h"

namespace zorv_app::startup {

// Applies one change: updates the global, installs the Theme and saves settings.toml.
void apply_appearance(const zorv_store::store::AppearanceChange& change,
                      const std::optional<zorv_store::store::Store>& store, frame::App& app);
// Installs the Theme of the saved appearance.
void refresh_appearance(const zorv_store::store::Appearance& appearance, frame::App& app);
// The appearance in effect (the built-in default before any was applied).
zorv_store::store::Appearance current_appearance(frame::App& app);

}  // namespace zorv_app::startup
