/*
 * Builds the application menu and connects its About and Quit entries to application-wide
 * handlers. An entry carries only an action, so choosing it depends on the handler registered for
 * that action; those of Settings… and Keyboard Shortcuts… come from register_app_actions. About
 * and those two entries end in open_settings_pane.
 */
#include "zorv_app/startup/app_menu.h"

#include "frame/app.h"
#include "zorv_app/commands/actions.h"
#include "zorv_base/log.h"

namespace zorv_app::startup {

void open_settings_pane(std::optional<SettingsPane> pane, frame::App& app) { settings::open(pane, app); }

void open_about_pane(frame::App& app) {
  // Deferred so that the Settings open after the update that is dispatching the action; the lambda
  // captures nothing and uses the App it is handed.
  app.defer([](frame::App& a) { open_settings_pane(SettingsPane::About, a); });
}

std::vector<frame::Menu> application_menu() {
  using frame::MenuItem;
  return {frame::Menu{frame::SharedString("Lorvandel"),
                      {
                          MenuItem::entry(frame::SharedString("About Lorvandel"), commands::zorv::ShowAbout{}),
                          MenuItem::entry(frame::SharedString("Check for Updates…"), commands::zorv::CheckForUpdates{}),
                          MenuItem::separator(),
                          MenuItem::entry(frame::SharedString("Settings…"), commands::zorv::OpenSettings{}),
                          MenuItem::entry(frame::SharedString("Command Palette…"), commands::zorv::TogglePalette{}),
                          MenuItem::entry(frame::SharedString("Keyboard Shortcuts…"), commands::zorv::EditKeymap{}),
                          MenuItem::separator(),
                          MenuItem::entry(frame::SharedString("Quit Lorvandel"), commands::zorv::Quit{}),
                      }}};
}

void install_menus(frame::App& app) {
  app.on_action<commands::zorv::ShowAbout>([](const auto&, frame::App& a) { open_about_pane(a); });
  app.on_action<commands::zorv::Quit>([](const auto&, frame::App& a) { a.quit(); });
  app.set_menus(application_menu());
}

}  // namespace zorv_app::startup
