/*
 * Turns the row descriptions into elements. The render methods share one path: pick colours from
 * the global Theme, lay out the outer box, pass it through interactive_surface, then add children
 * and attach the click. That order matters, as interactive_surface expects the layout to be set
 * and the children still to come. Rendering moves handlers and some of the texts out of the row,
 * so a row is rendered once and then discarded.
 */
#include "zorv_ui/components/rows.h"

#include <chrono>
#include <numbers>
#include <string>

#include "frame/animation.h"
#include "frame/svg.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/icon_tile.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/components/tooltip.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::rows {

namespace {

// Rotations are in radians, so the right-pointing chevron faces down at about 1.571.
constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2;

// A disabled row drops its handler; an enabled one shows the pointing hand and calls it.
void attach_click(frame::Div& row, ClickHandler& click, bool disabled) {
  // Calling an empty std::function throws, so a missing handler must never reach the element. The
  // handler is moved out below, which means callers have to test it before this call.
  if (!click || disabled) return;
  row.cursor_pointer().on_click(
      [click = std::move(click)](const frame::ClickEvent& e, frame::Window& w, frame::App& a) { click(e, w, a); });
}

}  // namespace

// The 16 px box does not shrink and stays the same size while the icon turns inside it, so the
// neighbouring content does not shift.
frame::AnyElement disclosure_chevron(bool open, std::optional<uint64_t> animation, frame::Hsla color) {
  frame::Svg chevron =
      frame::svg().path(IconName(IconName::ChevronRight).shared_path()).w(frame::px(13)).h(frame::px(13)).flex_none().text_color(color);
  frame::Div box = frame::div().flex().flex_none().items_center().justify_center().w(frame::px(16)).h(frame::px(16));
  // Without a key the chevron is drawn in its final position at once.
  if (!animation) {
    return frame::into_element(std::move(box).child(std::move(chevron).rotate(open ? kQuarterTurn : 0)));
  }
  // The key is part of the element id, so a new key starts a new turn and a repeated one does not
  // replay. A fresh key should come with a change of `open`, since the turn begins at the opposite
  // position: closing runs from a quarter turn to 0. Halfway, at 60 ms, the easing gives 0.875, so
  // a closing chevron has an eighth of the quarter turn left.
  auto turn = frame::Animation(std::chrono::milliseconds(120)).with_easing(frame::ease_out_cubic);
  return frame::into_element(std::move(box).child(
      frame::with_animation(std::move(chevron), frame::ElementId("turn", *animation), turn, [open](frame::Svg s, float t) {
        return std::move(s).rotate(open ? t * kQuarterTurn : kQuarterTurn - t * kQuarterTurn);
      })));
}

frame::AnyElement count_badge(frame::SharedString count, const theme::Theme& theme) {
  return frame::into_element(frame::div()
                                 .flex_none()
                                 .font_family("Geist Mono")
                                 .text_size(frame::px(11))
                                 .font_weight(frame::FontWeight::Normal)
                                 .font_feature("tnum")
                                 .text_color(theme.text_muted)
                                 .child(std::move(count)));
}

frame::Div SidebarRow::render(frame::Window& window, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  // Current outranks active for text and icons. The fill is decided separately from the flags, so
  // a row that is both has accent text on the active background.
  frame::Hsla text = current ? theme.accent_foreground : flags.active ? theme.row_active_text : theme.text;
  frame::Hsla icon = current ? theme.accent_foreground : flags.active ? theme.row_active_text : theme.icon;

  frame::Div row = frame::h_flex();
  // Depth widens the left padding alone, so the background still spans the whole row and the count
  // stays at the right edge. Depth 3 gives 8 + 16 * 3 = 56 px.
  row.id(id)
      .gap(frame::px(8))
      .h(frame::px(28))
      .pl(frame::px(8 + 16 * static_cast<float>(depth)))
      .pr(frame::px(8))
      .rounded(6)
      .text_color(text);
  if (current) row.font_weight(frame::FontWeight::Medium);
  row = interactive_surface(std::move(row), theme, window, std::nullopt, theme.row_active, flags);

  // The check mark takes the place of a leading icon or chevron. A current row with no leading
  // gets no check mark and is marked by colour and weight alone.
  if (!std::holds_alternative<NoLeading>(leading)) {
    if (current) {
      row.child(Icon(IconName::Check, 16, icon));
    } else if (const IconName* name = std::get_if<IconName>(&leading)) {
      row.child(Icon(*name, 16, icon));
    } else {
      // Disclosure is the one alternative left at this point. If RowLeading gained another,
      // std::get would throw here.
      const Disclosure& d = std::get<Disclosure>(leading);
      row.child(disclosure_chevron(d.open, d.animation, theme.text_faint));
    }
  }
  // Growing to fill the row pushes the count to the right end, and the zero minimum width lets a
  // long label shrink and be cut instead of widening the row.
  frame::Div label_box = frame::div().flex_1().min_w(frame::px(0)).overflow_hidden().whitespace_nowrap();
  if (cut_at_end) {
    label_box.text_ellipsis();
  } else {
    label_box.text_ellipsis_middle();
  }
  row.child(std::move(label_box).child(shown_label(label)));
  if (count) row.child(count_badge(shown_label(*count), theme));
  if (tooltip) row.tooltip(Tooltip::builder(std::move(*tooltip)));
  attach_click(row, click, flags.disabled);
  return row;
}

SectionHeader&& SectionHeader::count(uint64_t n) && {
  // Zero is a count like any other and yields a badge reading "0"; a header on which this is never
  // called has no badge.
  count_text = frame::SharedString(std::to_string(n));
  return std::move(*this);
}

frame::Div SectionHeader::render(frame::Window& window, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  frame::Div row = frame::h_flex();
  row.id(id)
      .gap(frame::px(4))
      .h(frame::px(28))
      .px(frame::px(8))
      .rounded(6)
      .text_size(frame::px(12))
      .font_weight(frame::FontWeight::Medium)
      .text_color(theme.text_muted);
  row = interactive_surface(std::move(row), theme, window, std::nullopt, theme.row_active, flags);
  // The title may not shrink, so it overflows a narrow header uncut. The chevron follows it
  // directly, and the empty growing box after that pushes the badge to the right end.
  row.child(frame::div().flex_none().whitespace_nowrap().child(std::move(label)))
      .child(disclosure_chevron(open, animation, theme.text_faint))
      .child(frame::div().flex_1().min_w(frame::px(0)));
  if (count_text) row.child(count_badge(std::move(*count_text), theme));
  // A disabled header is dimmed but still answers clicks.
  attach_click(row, click, false);
  return row;
}

frame::Div ListRow::render(frame::Window& window, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  std::optional<frame::Hsla> fill;
  // Being active uses the theme's row_hover as a resting fill. The pointer's overlay is a
  // different colour, theme.hover, which interactive_surface lays on top.
  frame::Hsla active = theme.row_hover;
  if (selected_) {
    fill = theme.row_selected;
    // The active colour replaces the fill, so the selection colour is blended in here; otherwise a
    // row that is both would look merely active.
    active = theme::over(theme.row_hover, theme.row_selected);
  }
  frame::Div row = frame::h_flex();
  row.id(id_).flex_none().w_full().h(frame::px(32)).pr(frame::px(16));
  row = interactive_surface(std::move(row), theme, window, fill, active, flags_);
  // Moves each cell out in the order it was added, leaving the list with emptied elements.
  for (frame::AnyElement& child : children_) row.child(std::move(child));
  attach_click(row, click_, flags_.disabled);
  return row;
}

frame::Div RepoRow::render(frame::Window& window, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  frame::Div row = frame::h_flex();
  row.id(id).gap(frame::px(8)).mx(frame::px(8)).px(frame::px(8)).py(frame::px(4)).rounded(10);
  // A repository row always shows hover and press, never an active fill, dimming or ring.
  row = interactive_surface(std::move(row), theme, window, std::nullopt, theme.row_active, RowFlags{});

  IconTile tile = add ? IconTile{.content = IconName(IconName::Plus)} : IconTile::initial(name.view());
  // The add entry keeps its plain plus tile: accent and small_tile have no effect on it, whereas
  // detail, badge and click still apply.
  if (!add) {
    tile.color = accent;
    tile.small = small_tile;
  }
  row.child(std::move(tile));

  frame::Div name_line = frame::div().truncate().child(shown_label(name));
  if (add) {
    name_line.font_weight(frame::FontWeight::Medium).text_color(theme.text_muted);
  } else {
    name_line.font_weight(frame::FontWeight::Semibold);
  }
  // This column takes the width left between tile and badge, and its zero minimum lets the
  // truncated lines inside end in an ellipsis.
  frame::Div text = frame::v_flex().flex_1().min_w(frame::px(0)).child(std::move(name_line));
  if (detail) {
    text.child(frame::div()
                   .truncate()
                   .text_size(frame::px(11))
                   .line_height(frame::px(16))
                   .text_color(theme.text_muted)
                   .child(shown_label(*detail)));
  }
  row.child(std::move(text));
  // Tests whether a badge was given, not its value, so a badge of 0 is drawn as a dot and "0".
  if (badge) {
    row.child(frame::div()
                  .flex_none()
                  .text_size(frame::px(11))
                  .font_weight(frame::FontWeight::Semibold)
                  .font_feature("tnum")
                  .text_color(theme.warning)
                  .child(frame::SharedString("\u25CF " + std::to_string(*badge))));
  }
  // Checked before attach_click empties the handler. The mark thus appears exactly on the rows
  // that can be clicked.
  if (click) {
    row.child(Icon(IconName::ChevronsUpDown, 15, theme.text_faint));
    attach_click(row, click, false);
  }
  return row;
}

}  // namespace zorv_ui::components::rows
