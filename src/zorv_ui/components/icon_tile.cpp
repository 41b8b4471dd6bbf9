/*
 * Builds and draws the square that opens a row. The initial's tile starts with default colour and
 * size, which the caller may change before rendering consumes it. Rendering picks one foreground
 * colour for letter and icon alike, matched to the given fill or taken from the theme.
 */
#include "zorv_ui/components/icon_tile.h"

#include <string>

#include "frame/fonts/unicode.h"
#include "zorv_base/utf8.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::rows {

IconTile IconTile::initial(std::string_view name) {
  if (name.empty()) return IconTile{.content = frame::SharedString()};
  zorv_base::Utf8Char first = zorv_base::decode_utf8(name, 0);
  std::string letter;
  // ASCII letters are shifted directly: 'r' is 114 - 97 + 65 = 82, 'R'. Other characters go
  // through Unicode upper-casing, which may return more than one: "ß" becomes "SS".
  if (first.code >= 'a' && first.code <= 'z') {
    letter.push_back(static_cast<char>(first.code - 'a' + 'A'));
  } else {
    letter = frame::fonts::to_upper(name.substr(0, first.size));
  }
  return IconTile{.content = frame::SharedString(std::move(letter))};
}

frame::Div IconTile::render(frame::Window&, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  frame::Hsla background = color.value_or(theme.fill);
  frame::Hsla foreground = color ? theme::text_color_on(*color) : theme.text;
  float side = small ? 20 : 28;

  frame::Div tile = frame::div();
  tile.flex()
      .flex_none()
      .items_center()
      .justify_center()
      .w(frame::px(side))
      .h(frame::px(side))
      .rounded(small ? 6 : 8)
      .text_size(frame::px(small ? 11 : 12))
      .font_weight(frame::FontWeight::Bold)
      .text_color(foreground)
      .bg(background);
  if (const auto* letter = std::get_if<frame::SharedString>(&content)) {
    tile.child(*letter);
  } else {
    tile.child(Icon(std::get<IconName>(content), small ? 13 : 16, foreground));
  }
  return tile;
}

}  // namespace zorv_ui::components::rows
