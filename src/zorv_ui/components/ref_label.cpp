/*
 * Builds a reference chip in one pass: it first settles the colours, then styles the box, and
 * finally adds children in reading order, which is kind icons, remote icon, text and chevron.
 * Width limits are applied twice, to the box and to the text inside it. Since render is
 * rvalue-qualified, a label is built, drawn once and given up.
 */
#include "zorv_ui/components/ref_label.h"

#include <algorithm>

#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::ref_label {

frame::Div RefLabel::render(frame::Window&, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  // Looked up before the kind is examined, so a current chip or one without a kind needs a lane
  // from 0 to 7 as well, although the current chip uses none of its colour.
  frame::Hsla lane_color = theme.lane(lane);
  // An empty kind compares unequal to Current, so such a chip takes the lane colours.
  bool current = kind == RefLabelKind::Current;
  frame::Hsla background = current ? theme.accent_tint : lane_color.alpha_scaled(std::clamp(theme.tint_alpha, 0.0f, 1.0f));
  frame::Hsla border = current ? theme.accent_border : frame::transparent_black();
  frame::Hsla text = current ? theme.accent_foreground : theme.text;
  frame::Hsla icon = current ? theme.accent_foreground : lane_color;
  // Comes after the accent choice so that an outlined current chip gets the strong border too.
  if (outlined) border = theme.border_strong;

  frame::Div chip = frame::h_flex();
  chip.gap(frame::px(4))
      .h(frame::px(20))
      .px(frame::px(6))
      .rounded(6)
      .border(1)
      .border_color(border)
      .bg(background)
      .text_size(frame::px(11))
      .font_weight(frame::FontWeight::Medium)
      .whitespace_nowrap()
      .text_color(text);
  if (max_width) {
    // The zero minimum lets the chip become narrower than its content; a flex item would otherwise
    // stop at its content width.
    chip.flex_shrink(1).min_w(frame::px(0)).max_w(frame::px(*max_width));
  } else {
    chip.flex_none();
  }

  if (kind) {
    switch (*kind) {
      case RefLabelKind::Current:
        chip.child(Icon(IconName::Check, 12, icon)).child(Icon(IconName::Local, 12, icon));
        break;
      case RefLabelKind::Local:
        chip.child(Icon(IconName::Local, 12, icon));
        break;
      case RefLabelKind::Remote:
        chip.child(Icon(IconName::Remote, 12, icon));
        break;
      case RefLabelKind::Tag:
        chip.child(Icon(IconName::Tag, 12, icon));
        break;
      case RefLabelKind::Stash:
        chip.child(Icon(IconName::Stash, 12, icon));
        break;
      case RefLabelKind::Detached:
        chip.child(Icon(IconName::Detached, 12, icon));
        break;
    }
  }
  // Independent of the switch above, so a Remote chip with this flag carries the remote icon
  // twice.
  if (on_remote) chip.child(Icon(IconName::Remote, 12, icon));
  if (max_width) {
    chip.child(frame::div().min_w(frame::px(0)).truncate().child(shown_label(label)));
  } else {
    chip.child(shown_label(label));
  }
  if (chevron) chip.child(Icon(IconName::ChevronDown, 12, icon));
  return chip;
}

}  // namespace zorv_ui::components::ref_label
