/*
 * Brings the kit up in a fixed order: fonts, then keys, then the Theme. Fonts come first because
 * theirs is the one failure reported, and returning at that point leaves neither bindings nor a
 * Theme behind.
 */
#include "zorv_ui/init.h"

#include "frame/app.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/sheet.h"
#include "zorv_ui/text_field/text_field.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui {

void bind_kit_keys(frame::App& app) {
  text_field::TextField::bind_keys(app);
  components::menu::ContextMenu::bind_keys(app);
  components::sheet::Sheet::bind_keys(app);
}

std::expected<void, FontError> init(frame::App& app) {
  if (auto fonts = register_fonts(app); !fonts) return fonts;
  bind_kit_keys(app);
  frame::WindowAppearance appearance = app.window_appearance();
  bool dark = appearance == frame::WindowAppearance::Dark || appearance == frame::WindowAppearance::VibrantDark;
  theme::install(theme::Theme(dark, false), app);
  return {};
}

}  // namespace zorv_ui
