/*
 * Makes a PendingRepo from a start-up path, registers two application-wide action handlers and
 * builds a root view whose only child is the command palette. Actions that need a window, opening
 * the palette and closing the window, are handled on the root element instead of the App. About
 * and the close go through defer, so neither runs inside the handler that asked for it.
 */
#include "zorv_app/startup/shell_stand_in.h"

#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_base/log.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::startup {

namespace actions = commands;

PendingRepo open_pending_repo(const zorv_git::RepoWorkers&, const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload reports failure without throwing, and the path is then kept as given.
  // Existence is not checked: in /home/u, "repo" becomes "/home/u/repo" whether or not it is
  // there.
  auto absolute = std::filesystem::absolute(path, error);
  return PendingRepo{error ? path : absolute};
}

void open_settings_pane(SettingsPane pane, frame::App&) {
  ZORV_DEBUG("zorv_app::app", "the settings were asked for", zorv_base::log::field("pane", static_cast<int>(pane)));
}

void install_menus(frame::App& app) {
  app.on_action<actions::zorv::Quit>([](const auto&, frame::App& a) { a.quit(); });
  app.on_action<actions::zorv::ShowAbout>([](const auto&, frame::App& a) {
    a.defer([](frame::App& d) { open_settings_pane(SettingsPane::About, d); });
  });
}

MainWindow::MainWindow(Cx& cx, std::optional<PendingRepo> repo, std::optional<zorv_store::store::Store> store)
    : repo_(std::move(repo)), focus_(cx.focus_handle()) {
  palette_ = cx.new_entity<palette::Palette>([&](palette::Palette::Cx& pcx) { return palette::Palette(pcx, store); });
}

frame::AnyElement MainWindow::render(frame::Window&, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  // The handler below captures this copy of the handle, so it does not depend on `this`.
  auto palette = palette_;
  return frame::into_element(
      frame::div()
          .id("main-window")
          .key_context("ZorvWindow")
          .track_focus(focus_)
          .size_full()
          .bg(theme.background)
          .text_color(theme.text)
          .on_action<actions::zorv::TogglePalette>([palette](const auto&, frame::Window& w, frame::App& app) {
            palette.update(app, [&](palette::Palette& p, palette::Palette::Cx& pcx) {
              // An open palette is left as it is, so its entries are not rebuilt.
              if (!p.is_open()) p.open(palette::command_entries(w, app), w, pcx);
            });
          })
          .on_action<actions::zorv::CloseMainWindow>(
              [](const auto&, frame::Window& w, frame::App& app) { app.defer([id = w.id()](frame::App& a) { a.close_window(id); }); })
          .child(palette_));
}

}  // namespace zorv_app::startup
