/*
 * Draws a navigation column beside the content of one pane; pane_ decides which content is drawn,
 * where focus goes and which inputs Tab visits. The constructor makes the pane entities up front,
 * so a switch through show_pane changes pane_ and the focus while the entities keep their state.
 * Appearance has no entity for itself: it is rebuilt on each render from the AppearanceState
 * global, and its controls write through apply_appearance. The Close button and the Close action
 * both end in close, which settles unfinished edits before it emits SettingsClosed.
 */
#include "zorv_app/settings/page.h"

#include <algorithm>
#include <utility>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/settings/appearance.h"
#include "zorv_app/settings/page_layout.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/controls/checkbox.h"
#include "zorv_ui/components/controls/segmented_control.h"
#include "zorv_ui/components/rows.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::settings {

namespace controls = zorv_ui::components::controls;
using zorv_store::store::AppearanceChange;
using zorv_store::store::ThemeMode;
using zorv_store::store::ToastPlacement;

namespace {

// render draws one navigation row per entry, so a pane missing here could be opened through
// show_pane but not reached by a click.
constexpr SettingsPane kPanes[] = {SettingsPane::General, SettingsPane::Profiles, SettingsPane::Appearance,
                                   SettingsPane::Keymap, SettingsPane::About};

}  // namespace

// The switch has no default label, so a compiler can warn when a new pane is not handled. About
// leaves by break and shares the final return, which also gives a value outside the enumerators a
// label.
std::string_view pane_name(SettingsPane pane) {
  switch (pane) {
    case SettingsPane::General:
      return "General";
    case SettingsPane::Profiles:
      return "Profiles";
    case SettingsPane::Appearance:
      return "Appearance";
    case SettingsPane::Keymap:
      return "Keymap";
    case SettingsPane::About:
      break;
  }
  return "About";
}

std::optional<SettingsPane> pane_from_name(std::string_view name) {
  // The words must be lower case: the comparison below lowers the characters of `name` but not
  // these, so an entry with a capital could never match.
  constexpr std::pair<std::string_view, SettingsPane> kNames[] = {
      {"general", SettingsPane::General},       {"profiles", SettingsPane::Profiles},
      {"appearance", SettingsPane::Appearance}, {"keymap", SettingsPane::Keymap},
      {"about", SettingsPane::About},
  };
  // Independent of the locale: 'K' (75) becomes 75 - 65 + 97 = 107, which is 'k', while the bytes
  // of a non-ASCII UTF-8 character pass through unchanged.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& [word, pane] : kNames) {
    // Ranges of different length are unequal, so a prefix, an empty name or a trailing space finds
    // no pane; nothing is trimmed first.
    if (std::ranges::equal(name, word, [&](char a, char b) { return lower(a) == b; })) return pane;
  }
  return std::nullopt;
}

// Asks for the shortcut on each call, so the label render draws follows the current keymap.
// Without a shortcut the brackets are left out.
std::string close_label(frame::App& app) {
  auto keys = commands::shortcut_text("settings.close", app);
  if (!keys) return "Close";
  return "Close (" + *keys + ")";
}

SettingsPage::SettingsPage(frame::Entity<zorv_app::profiles::Profiles> profiles, SettingsPane pane,
                           frame::Window& window, Cx& cx)
    : focus_(cx.focus_handle()), pane_(pane) {
  general_ = cx.new_entity<GeneralPane>([&](GeneralPane::Cx& gcx) { return GeneralPane(profiles, window, gcx); });
  profiles_ = cx.new_entity<ProfilesPane>([&](ProfilesPane::Cx& pcx) { return ProfilesPane(profiles, window, pcx); });
  keymap_ = cx.new_entity<keymap_editor::KeymapEditor>(
      [](keymap_editor::KeymapEditor::Cx& kcx) { return keymap_editor::KeymapEditor(kcx); });
  about_ = cx.new_entity<AboutPane>([](AboutPane::Cx& acx) { return AboutPane(acx); });
  light_ = cx.new_entity<CodeThemeList>([](CodeThemeList::Cx& lcx) { return CodeThemeList(CodeThemeMode::Light, lcx); });
  dark_ = cx.new_entity<CodeThemeList>([](CodeThemeList::Cx& lcx) { return CodeThemeList(CodeThemeMode::Dark, lcx); });
  // Has to come after keymap_ is made: a page opened on Keymap puts the focus into that editor's
  // filter field.
  focus_for_pane(window, cx);
}

// Keymap starts with its filter ready for typing. The other panes focus the page's own handle,
// which the root element tracks, so no input is entered until the user picks one or presses Tab.
void SettingsPage::focus_for_pane(frame::Window& window, Cx& cx) {
  if (pane_ == SettingsPane::Keymap) {
    keymap_.update(cx.app(), [&](keymap_editor::KeymapEditor& k, keymap_editor::KeymapEditor::Cx& kcx) {
      k.focus_filter(window, kcx);
    });
  } else {
    focus_.focus(window);
  }
}

void SettingsPage::show_pane(SettingsPane pane, frame::Window& window, Cx& cx) {
  // The editor entity lives on behind another pane, so a shortcut recording would go on there
  // unless it is ended here. Choosing Keymap again does not end it at this point.
  if (pane != SettingsPane::Keymap) stop_recording(cx);
  pane_ = pane;
  focus_for_pane(window, cx);
  cx.notify();
}

// Called without asking whether a recording is running, so the editor's stop_recording has to
// accept the idle case.
void SettingsPage::stop_recording(Cx& cx) {
  keymap_.update(cx.app(), [](keymap_editor::KeymapEditor& k, keymap_editor::KeymapEditor::Cx& kcx) { k.stop_recording(kcx); });
}

void SettingsPage::close(frame::Window& window, Cx& cx) {
  stop_recording(cx);
  // The field's own focus-out would come after the panes are gone.
  general_.update(cx.app(), [&](GeneralPane& g, GeneralPane::Cx& gcx) { g.commit_editing(window, gcx); });
  profiles_.update(cx.app(), [&](ProfilesPane& p, ProfilesPane::Cx& pcx) { p.commit_editing(window, pcx); });
  // Comes last because the holder answers by removing the page; whatever still needs the panes
  // belongs before this line.
  cx.emit(SettingsClosed{});
}

// Read afresh from the shown pane, so no list of handles has to be kept in step with pane_. About
// yields an empty order, and Keymap one stop, to which Tab keeps returning.
std::vector<frame::FocusHandle> SettingsPage::tab_order(frame::App& app) const {
  std::vector<frame::FocusHandle> order;
  switch (pane_) {
    case SettingsPane::General:
      for (const auto& field : general_.read(app).fields()) order.push_back(field.field().read(app).focus_handle());
      break;
    case SettingsPane::Appearance:
      order = {light_.read(app).focus_handle(), dark_.read(app).focus_handle()};
      break;
    case SettingsPane::Keymap:
      order.push_back(keymap_.read(app).filter_field().read(app).focus_handle());
      break;
    case SettingsPane::Profiles:
      for (const auto& field : profiles_.read(app).fields()) order.push_back(field.field().read(app).focus_handle());
      break;
    case SettingsPane::About:
      break;
  }
  return order;
}

void SettingsPage::focus_next(bool backwards, frame::Window& window, Cx& cx) {
  auto order = tab_order(cx.app());
  if (order.empty()) return;
  size_t n = order.size();
  // n is one past the last index and stands for no stop being focused, as when the page itself has
  // the focus.
  size_t at = n;
  for (size_t i = 0; i < n; ++i) {
    if (order[i].is_focused(window)) at = i;
  }
  // With three stops, backwards from 0 gives (0 + 3 - 1) % 3 = 2 and forwards from 2 gives 3 % 3 =
  // 0. Adding n before subtracting 1 keeps the unsigned value from wrapping. With nothing focused,
  // Tab enters at 0 and Shift+Tab at 2.
  size_t next = at == n ? (backwards ? n - 1 : 0) : backwards ? (at + n - 1) % n : (at + 1) % n;
  order[next].focus(window);
  cx.notify();
}

frame::AnyElement SettingsPage::appearance(Cx& cx) {
  const auto* stored = cx.app().try_global<AppearanceState>();
  // Works on a copy, with the default state standing in while the global is not installed, so the
  // pane can be drawn in either case.
  AppearanceState state = stored ? *stored : AppearanceState{};
  // Turns the mode into a segment index in the order of the labels below. on_select goes the other
  // way by casting the index, so the labels, this mapping and the enum's values 0, 1 and 2 must
  // agree; toasts follow the same rule.
  size_t theme = state.theme == ThemeMode::System ? 0 : state.theme == ThemeMode::Light ? 1 : 2;
  size_t toasts = state.toasts == ToastPlacement::BottomCenter ? 0 : state.toasts == ToastPlacement::BottomRight ? 1 : 2;

  auto theme_control = controls::SegmentedControl("theme", {"System", "Light", "Dark"}, theme)
                           .on_select([](size_t index, frame::Window&, frame::App& app) {
                             // The cast below does no checking, so an index beyond the three
                             // labels is dropped before it can become a mode without an
                             // enumerator.
                             if (index > 2) return;
                             apply_appearance(AppearanceChange{AppearanceChange::Theme{static_cast<ThemeMode>(index)}}, app);
                           });
  auto contrast = controls::Checkbox("high-contrast", "", state.high_contrast)
                      .on_toggle([](bool on, frame::Window&, frame::App& app) {
                        apply_appearance(AppearanceChange{AppearanceChange::HighContrast{on}}, app);
                      });
  auto toast_control = controls::SegmentedControl("toasts", {"Bottom", "Bottom right", "Top right"}, toasts)
                           .on_select([](size_t index, frame::Window&, frame::App& app) {
                             if (index > 2) return;
                             apply_appearance(AppearanceChange{AppearanceChange::Toasts{static_cast<ToastPlacement>(index)}},
                                              app);
                           });

  Group theme_group{"Theme", "", {}};
  theme_group.rows.push_back(
      layout::row("Theme", "System follows the desktop.", frame::into_element(std::move(theme_control)), cx.app()));
  theme_group.rows.push_back(layout::row("Increase contrast", "Stronger lines and text, and no translucency.",
                                         frame::into_element(std::move(contrast)), cx.app()));
  Group notifications{"Notifications", "", {}};
  notifications.rows.push_back(
      layout::row("Toasts", "Where they appear in the window.", frame::into_element(std::move(toast_control)), cx.app()));

  // The theme lists in the last section are entities, so they outlast this rebuild, unlike the
  // groups above. They are also the pane's Tab stops; the segmented controls and the checkbox are
  // not in tab_order.
  return frame::into_element(
      layout::pane("appearance-pane")
          .child(layout::body()
                     .child(layout::header("Appearance", "How Lorvandel looks, and the colours of code.", cx.app()))
                     .child(std::move(theme_group).render(cx.app()))
                     .child(std::move(notifications).render(cx.app()))
                     .child(code_themes::section(light_, dark_, cx.app()))));
}

frame::AnyElement SettingsPage::render(frame::Window& window, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());

  auto nav = frame::div()
                 .id("settings-nav")
                 .flex()
                 .flex_col()
                 .flex_none()
                 .w(frame::px(190))
                 .h_full()
                 .px(frame::px(8))
                 .gap(frame::px(2))
                 .border_r(1)
                 .border_r_color(theme.border)
                 .bg(theme.sidebar)
                 .child(frame::div().h(frame::px(44)).flex_none());
  for (size_t i = 0; i < std::size(kPanes); ++i) {
    // A copy for the click handler, which runs long after the loop. The handler holds the page
    // weakly, so a click cannot keep a closed page alive.
    SettingsPane pane = kPanes[i];
    zorv_ui::components::rows::SidebarRow row;
    row.id = frame::ElementId("settings-section", i);
    row.label = frame::SharedString(std::string(pane_name(pane)));
    row.flags.active = pane == pane_;
    nav = std::move(nav).child(std::move(row).on_click(
        [weak = cx.weak_entity(), pane](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
          (void)weak.update(app, [&](SettingsPage& self, Cx& c) { self.show_pane(pane, w, c); });
        }));
  }

  // The 44 px equal the height of the spacer at the top of the navigation column; change the two
  // together, or the row list and the content no longer start at about the same height.
  auto bar = frame::div()
                 .flex()
                 .flex_row()
                 .flex_none()
                 .h(frame::px(44))
                 .w_full()
                 .items_center()
                 .justify_end()
                 .pr(frame::px(12))
                 .child(controls::Button("settings-close", frame::SharedString(close_label(cx.app())))
                            .on_click([weak = cx.weak_entity()](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
                              (void)weak.update(app, [&](SettingsPage& self, Cx& c) { self.close(w, c); });
                            }));

  frame::AnyElement content;
  // Keymap and About get their header and width limit from pane_frame; the other panes are placed
  // as they come and bring their own.
  switch (pane_) {
    case SettingsPane::General:
      content = frame::into_element(general_);
      break;
    case SettingsPane::Profiles:
      content = frame::into_element(profiles_);
      break;
    case SettingsPane::Appearance:
      content = appearance(cx);
      break;
    case SettingsPane::Keymap:
      content = pane_frame("Keymap", "Every command and its shortcut.", frame::into_element(keymap_), cx.app());
      break;
    case SettingsPane::About:
      content = pane_frame("About", "", frame::into_element(about_), cx.app());
      break;
  }

  auto area = frame::div()
                  .id("settings-content")
                  .flex()
                  .flex_col()
                  .flex_1()
                  .min_w(frame::px(0))
                  .h_full()
                  .bg(theme.background)
                  .child(std::move(bar))
                  .child(frame::div().flex_1().min_h(frame::px(0)).w_full().child(std::move(content)));

  (void)window;
  return frame::into_element(frame::div()
                                 .id("settings-page")
                                 .key_context("Settings")
                                 .track_focus(focus_)
                                 .on_action<commands::settings::Close>(cx.listener(
                                     [](SettingsPage& self, const commands::settings::Close&, frame::Window& w, Cx& c) {
                                       self.close(w, c);
                                     }))
                                 .on_key_down(cx.listener(
                                     [](SettingsPage& self, const frame::KeyDownEvent& e, frame::Window& w, Cx& c) {
                                       const auto& m = e.keystroke.modifiers;
                                       // Shift is let through because it chooses the direction.
                                       // Tab with Control, Alt or the platform key is left to
                                       // other handlers.
                                       if (e.keystroke.key != "tab" || m.control || m.alt || m.platform) return;
                                       self.focus_next(m.shift, w, c);
                                       // Stops the key even when focus_next found no stop, as on
                                       // About, so that Tab has no second effect further out.
                                       c.app().stop_propagation();
                                     }))
                                 .flex()
                                 .flex_row()
                                 .size_full()
                                 .child(std::move(nav))
                                 .child(std::move(area)));
}

}  // namespace zorv_app::settings
