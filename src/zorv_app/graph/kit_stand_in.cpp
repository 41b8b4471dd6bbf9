/*
 * Turns plain inputs and the theme into styled elements for the graph, keeping no state between
 * calls. Each function builds a flex container by chaining calls that consume the element and hand
 * it back, which is why every conditional step moves the variable and assigns it again. list_row
 * returns the Div still open, so the caller can add children; the others return a finished
 * AnyElement.
 */
#include "zorv_app/graph/kit_stand_in.h"

#include "frame/text.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/icon_tile.h"

namespace zorv_app::graph::kit {

using frame::px;

frame::Div list_row(frame::ElementId id, bool selected, bool marked, ClickFn on_click,
                    const zorv_ui::theme::Theme& theme) {
  auto row = frame::h_flex().id(std::move(id)).w_full().h(px(32)).pr(px(16)).cursor_pointer().relative();
  if (selected) {
    // Selection wins over marking: a row that is both gets only row_selected. Hover colour is set
    // only when neither applies, so these two backgrounds have no hover style here.
    row = std::move(row).bg(theme.row_selected);
  } else if (marked) {
    row = std::move(row).bg(theme.row_active);
  } else {
    row = std::move(row).hover([&](frame::StyleRefinement s) { return std::move(s).bg(theme.row_hover); });
  }
  // An empty std::function tests false, so no handler is attached; the row keeps its pointer
  // cursor even then.
  if (on_click) row = std::move(row).on_click(std::move(on_click));
  return row;
}

frame::AnyElement ref_label(frame::SharedString name, std::optional<float> max_width, uint8_t label_class, bool,
                            bool outline, uint8_t slot, const zorv_ui::theme::Theme& theme) {
  const frame::Hsla lane = theme.lane(slot);
  auto chip = frame::h_flex()
                  .h(px(20))
                  .px(px(6))
                  .gap(px(4))
                  .rounded(6)
                  .border(1)
                  .min_w(px(0))
                  .text_size(px(11))
                  .font_weight(frame::FontWeight::Medium)
                  .overflow_hidden()
                  .whitespace_nowrap();
  // Class 0 takes the accent colours and ignores both slot and outline. Class 3 with slot 2, say,
  // gets a tint of lane 2.
  if (label_class == 0) {
    chip = std::move(chip).bg(theme.accent_tint).text_color(theme.accent_foreground).border_color(theme.accent_border);
  } else {
    // Without an outline the border turns transparent but keeps its 1 px, so both variants measure
    // the same.
    chip = std::move(chip).bg(lane.alpha_scaled(theme.tint_alpha)).text_color(theme.text).border_color(
        outline ? theme.border_medium : frame::transparent_black());
  }
  if (max_width) chip = std::move(chip).max_w(px(*max_width));
  // The zero minimum width on chip and inner div lets them shrink below the text's width, so a
  // long name is truncated.
  return frame::into_element(std::move(chip).child(frame::div().min_w(px(0)).truncate().child(std::move(name))));
}

frame::AnyElement avatar(std::optional<std::string_view> name, uint8_t slot, float size,
                         const zorv_ui::theme::Theme& theme) {
  auto dot = frame::h_flex().justify_center().w(px(size)).h(px(size)).rounded_full().bg(theme.lane(slot));
  // A size of 12 stays a plain dot even with a name.
  if (size >= 24 && name && !name->empty()) {
    auto tile = zorv_ui::components::rows::IconTile::initial(*name);
    // This points into tile, which must outlive its use below; it is null if content holds another
    // alternative, and the text is then empty.
    const auto* letter = std::get_if<frame::SharedString>(&tile.content);
    dot = std::move(dot)
              .text_size(px(9))
              .font_weight(frame::FontWeight::Semibold)
              .text_color(theme.background)
              .child(letter ? *letter : frame::SharedString());
  }
  return frame::into_element(std::move(dot));
}

frame::AnyElement empty_state(std::optional<zorv_ui::IconName> icon, frame::SharedString title,
                              std::optional<std::string> detail, const zorv_ui::theme::Theme& theme) {
  auto column = frame::v_flex().size_full().items_center().justify_center().gap(px(8)).p(px(24));
  if (icon) column = std::move(column).child(zorv_ui::components::Icon(*icon, 28, theme.text_faint));
  column = std::move(column).child(frame::div()
                                       .text_size(px(13))
                                       .font_weight(frame::FontWeight::Medium)
                                       .text_color(theme.text_muted)
                                       .child(std::move(title)));
  // Only a missing detail is skipped; an empty string still adds a child.
  if (detail) {
    column = std::move(column).child(
        frame::div().text_size(px(12)).text_color(theme.text_faint).text_center().max_w(px(260)).child(
            frame::SharedString(*detail)));
  }
  return frame::into_element(std::move(column));
}

}  // namespace zorv_app::graph::kit
