#include "zorv_ui/components/avatar.h"

#include <string>
#include <vector>

#include "frame/fonts/unicode.h"
#include "zorv_base/utf8.h"
#include "zorv_ui/text_field/text_field.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::avatar {

namespace {

// The avatar's letters are the same cream on every theme.
const frame::Hsla kLetters{0.1026f, 0.6190f, 0.9588f, 1};

std::vector<std::string_view> words(std::string_view name) {
  std::vector<std::string_view> out;
  size_t i = 0, start = std::string_view::npos;
  while (i < name.size()) {
    zorv_base::Utf8Char c = zorv_base::decode_utf8(name, i);
    bool space = zorv_base::is_white_space(c.code);
    if (space && start != std::string_view::npos) {
      out.push_back(name.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += c.size ? c.size : 1;
  }
  if (start != std::string_view::npos) out.push_back(name.substr(start));
  return out;
}

std::string_view first_cluster(std::string_view word) {
  return word.substr(0, text_field::next_cluster_start(word, 0));
}

}  // namespace

uint32_t avatar_slot(std::string_view name) {
  uint32_t h = 2166136261u;
  for (unsigned char byte : name) {
    h ^= byte;
    h *= 16777619u;
  }
  h ^= h >> 15;
  return h % 12;
}

Avatar::Avatar(std::string_view name) : slot(avatar_slot(name)) {
  std::vector<std::string_view> kept;
  for (std::string_view w : words(name))
    if (frame::fonts::is_alphanumeric(zorv_base::decode_utf8(w, 0).code)) kept.push_back(w);
  std::string letters = kept.empty() ? std::string("?") : std::string(first_cluster(kept.front()));
  if (kept.size() >= 2) letters += first_cluster(kept.back());
  initials = frame::SharedString(frame::fonts::to_upper(letters));
}

frame::Div Avatar::render(frame::Window&, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  frame::BoxShadow halo{.color = theme.background, .offset = {}, .blur = 0, .spread = 2.5f};
  if (dot) {
    return frame::div().flex_none().w(frame::px(12)).h(frame::px(12)).rounded_full().bg(theme.lane(*dot)).shadow(halo);
  }
  frame::Div badge = frame::div();
  badge.flex()
      .flex_none()
      .items_center()
      .justify_center()
      .w(frame::px(24))
      .h(frame::px(24))
      .rounded(9999)
      .text_size(frame::px(9))
      .font_weight(frame::FontWeight::Semibold)
      .text_color(kLetters);
  if (ring) badge.border(2).border_color(theme.lane(*ring)).shadow(halo);
  if (initials) {
    badge.bg(theme.avatar(slot % 12)).child(std::move(*initials));
  } else {
    badge.bg(theme.background);
  }
  return badge;
}

}  // namespace zorv_ui::components::avatar
