/*
 * Turns the state of an open menu into elements: one panel per open level, each a scrolling column
 * of rows, with key actions and pointer handlers that forward to the menu's own methods. Drawing
 * and measuring feed each other. Recorder elements in the panels and in the open rows write their
 * bounds into the shared geometry cell, and a later render reads that cell to place the submenu
 * panels. A submenu is therefore laid out unseen until the rectangles it depends on are known.
 */
#include <algorithm>
#include <chrono>

#include "frame/animation.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::menu {

// The element fills its parent, so the parent has to be positioned; that is why rows and panels
// are made relative or absolute. The callback shares ownership of the geometry but holds the menu
// weakly, so a pending layout does not keep a closed menu alive.
frame::Div ContextMenu::recorder(BoundsList list, size_t level, Cx& cx) const {
  // Stretched over its parent's padding box; a panel's 1 px border is added back when recorded.
  return frame::div()
      .absolute()
      .top(frame::px(0))
      .left(frame::px(0))
      .size_full()
      .on_layout([geometry = geometry_, list, level, menu = cx.weak_entity()](const frame::Bounds& bounds,
                                                                              frame::Window& window, frame::App&) {
        record_bounds(*geometry, list, level, bounds, menu, window);
      });
}

frame::AnyElement ContextMenu::render(frame::Window& window, Cx& cx) {
  using namespace actions;
  const frame::Size<float> viewport = window.viewport_size();
  // One handle for the root and one per open submenu: an open path of {2, 2} gives three. Levels
  // that stay open keep their handle, and this has to run before render_panel looks them up.
  scroll_handles_.resize(open_path_.size() + 1);

  frame::Div root = frame::div().relative().key_context("ZorvMenu").track_focus(focus_handle_);
  root.on_action<Cancel>(cx.listener([](ContextMenu& m, const Cancel&, frame::Window&, Cx& c) { m.cancel(c); }))
      .on_action<SelectNext>(
          cx.listener([](ContextMenu& m, const SelectNext&, frame::Window&, Cx& c) { m.move_selection(true, c); }))
      .on_action<SelectPrevious>(cx.listener(
          [](ContextMenu& m, const SelectPrevious&, frame::Window&, Cx& c) { m.move_selection(false, c); }))
      .on_action<Confirm>(
          cx.listener([](ContextMenu& m, const Confirm&, frame::Window& w, Cx& c) { m.confirm(w, c); }))
      .on_action<OpenSubmenu>(
          cx.listener([](ContextMenu& m, const OpenSubmenu&, frame::Window&, Cx& c) { m.open_submenu(c); }))
      .on_action<CloseSubmenu>(
          cx.listener([](ContextMenu& m, const CloseSubmenu&, frame::Window&, Cx& c) { m.close_submenu(c); }))
      .on_key_down(cx.listener(
          [](ContextMenu& m, const frame::KeyDownEvent& e, frame::Window&, Cx& c) { m.type_ahead(e, c); }));

  frame::Div first = render_panel(0, items_, window, cx);
  // The handler sits on the root panel, and submenus are siblings of that panel, so
  // dismiss_if_outside must also tell a press on a submenu from one outside the whole menu.
  first.on_mouse_down_out(cx.listener(
      [](ContextMenu& m, const frame::MouseDownEvent& e, frame::Window&, Cx& c) { m.dismiss_if_outside(e, c); }));
  root.child(frame::with_animation(std::move(first), frame::ElementId("appear"),
                                   frame::Animation(std::chrono::milliseconds(150)),
                                   [](frame::Div panel, float t) { return std::move(panel).opacity(t); }));

  for (size_t level = 1; level <= open_path_.size(); ++level) {
    const std::vector<MenuItem>* list = level_list(level);
    // Deeper levels are reached through this one, so a failed walk ends the loop instead of
    // skipping a level.
    if (!list) break;
    std::optional<frame::Point<float>> at;
    std::optional<frame::Bounds> root_panel;
    {
      // The borrow ends with this block, and the results are copied out, so that no reader is left
      // when something else writes to the cell.
      GeometryCell::Read g = geometry_->read();
      at = place_submenu(*g, level, viewport);
      if (!g->panels.empty()) root_panel = g->panels[0];
    }
    frame::Div panel = render_panel(level, *list, window, cx);
    panel.absolute();
    if (at && root_panel) {
      // place_submenu answers in window coordinates, but the panel is positioned inside the root
      // element. With the root panel at x 100 and the submenu due at 324, left becomes 224.
      panel.left(frame::px(at->x - root_panel->origin.x)).top(frame::px(at->y - root_panel->origin.y));
    } else {
      // Measured on this frame, shown in place on the next.
      panel.left(frame::relative(1)).top(frame::px(0)).opacity(0);
    }
    root.child(std::move(panel));
  }
  return frame::into_element(std::move(root));
}

frame::Div ContextMenu::render_panel(size_t level, const std::vector<MenuItem>& list, frame::Window& window, Cx& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);
  const float height = window.viewport_size().height;

  // The zero minimum height lets the column shrink inside a capped panel; otherwise it would keep
  // its content's height and have nothing to scroll.
  frame::Div rows = frame::v_flex()
                        .id(frame::ElementId("menu-items", level))
                        .min_h(frame::px(0))
                        .p(frame::px(4))
                        .overflow_y_scroll();
  if (level < scroll_handles_.size()) rows.track_scroll(scroll_handles_[level]);

  // The deepest open level has no open row: with an open path of {2}, level 0 gets row 2 and level
  // 1 gets none.
  const std::optional<size_t> open_row = level < open_path_.size() ? std::optional(open_path_[level]) : std::nullopt;
  const std::optional<size_t> selected = selection(level);
  for (size_t i = 0; i < list.size(); ++i) {
    const MenuItem& item = list[i];
    // A separator is skipped here but still uses up its index, so row ids, the selection and the
    // open path all count positions in the full list.
    if (item.is_separator()) {
      rows.child(frame::div().h(frame::px(1)).my(frame::px(4)).mx(frame::px(8)).flex_none().bg(theme.border));
      continue;
    }
    const frame::Hsla color = item.disabled ? theme.text_faint : item.danger ? theme.danger : theme.text;
    const bool opened_here = open_row == i;
    frame::Div row = frame::h_flex()
                         .id(frame::ElementId("item", i))
                         .relative()
                         .gap(frame::px(8))
                         .px(frame::px(8))
                         .rounded(6)
                         .min_h(frame::px(item.detail ? kMenuDetailRowHeight : kMenuRowHeight))
                         .flex_none()
                         .whitespace_nowrap()
                         .text_color(color);
    if (!item.disabled) {
      if (opened_here || selected == i) row.bg(theme.row_active);
      frame::Hsla pressed = theme::over(theme.pressed, theme.row_active);
      row.active([pressed](frame::StyleRefinement s) { return std::move(s).bg(pressed); });
    }
    // Disabled rows report hovering too; hover_row gets the index and decides. The update's result
    // is dropped because the menu may be gone by the time the event arrives.
    row.on_hover([menu = cx.weak_entity(), level, i](bool hovered, frame::Window&, frame::App& app) {
      (void)menu.update(app, [&](ContextMenu& m, Cx& c) { m.hover_row(level, i, hovered, c); });
    });
    // An enabled action row whose `action` pointer is empty keeps its normal colours but gets no
    // click handler.
    const bool clickable = !item.disabled && (item.is_submenu() || item.action);
    if (clickable) {
      row.on_click([menu = cx.weak_entity(), level, i](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
        (void)menu.update(app, [&](ContextMenu& m, Cx& c) { m.click_row(level, i, w, c); });
      });
    }

    if (item.icon) row.child(Icon(*item.icon, 13, theme.icon));
    frame::Div label = frame::v_flex().flex_1().mr(frame::px(16)).child(frame::text(shown_label(item.label)));
    if (item.detail) label.child(frame::div().text_size(frame::px(11)).child(frame::text(shown_label(*item.detail))));
    row.child(std::move(label));
    if (item.key_hint) {
      row.child(frame::div().flex_none().text_size(frame::px(12)).text_color(theme.text_faint).child(
          frame::text(*item.key_hint)));
    }
    if (item.checked) row.child(Icon(IconName::Check, 13, theme.text));
    if (item.is_submenu()) row.child(Icon(IconName::ChevronRight, 13, theme.text_faint));
    // Stored under the parent's level: the row on level 0 that opened level 1 is anchor 0.
    if (opened_here) row.child(recorder(BoundsList::Anchor, level, cx));
    rows.child(std::move(row));
  }

  // The recorder is a sibling of the scrolling column, not a child, so it measures the panel and
  // not the scrolled content. The height cap follows the window: 300 px high allows a panel of
  // 284.
  return surfaces::raised(theme, 10)
      .id(frame::ElementId("menu-panel", level))
      .relative()
      .flex()
      .flex_col()
      .min_w(frame::px(kMenuMinWidth))
      .max_h(frame::px(height - 16))
      .text_size(frame::px(13))
      .text_color(theme.text)
      .child(std::move(rows))
      .child(recorder(BoundsList::Panel, level, cx));
}

}  // namespace zorv_ui::components::menu
