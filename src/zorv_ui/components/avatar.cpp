/*
 * Turns a name into initials and a colour slot, and draws them as a round badge, or draws a small
 * dot in a lane colour. There are two ways to draw: one builds a div for the framework to lay out,
 * the other paints directly at a given origin. Both take their look from the same template, which
 * is what keeps them alike. The direct way reuses finished styles from a small per-thread cache,
 * and needs its prepaint to run before its paint.
 */
#include "zorv_ui/components/avatar.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "frame/fonts/unicode.h"
#include "frame/window.h"
#include "zorv_base/utf8.h"
#include "zorv_ui/text_field/text_field.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::avatar {

namespace {

// The avatar's letters are the same cream on every theme.
const frame::Hsla kLetters{0.1026f, 0.6190f, 0.9588f, 1};

// `start` is npos between words and the word's first byte inside one. In "ada  byron" the space at
// 3 ends "ada", the second space changes nothing, and "byron" starts at 5.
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
    // Advances at least one byte, so that a decoded size of 0 cannot stall the loop.
    i += c.size ? c.size : 1;
  }
  // A word that runs to the end of the name has no space to close it.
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
  // Mixes the high bits into the low ones before the remainder. For an empty name 2166136261
  // becomes 2166202364, which gives slot 8.
  h ^= h >> 15;
  return h % 12;
}

// The slot hashes the whole name as given, so spacing and skipped words affect the colour though
// not the letters.
Avatar::Avatar(std::string_view name) : slot(avatar_slot(name)) {
  std::vector<std::string_view> kept;
  for (std::string_view w : words(name))
    if (frame::fonts::is_alphanumeric(zorv_base::decode_utf8(w, 0).code)) kept.push_back(w);
  std::string letters = kept.empty() ? std::string("?") : std::string(first_cluster(kept.front()));
  // A single word gives one letter, not the same one twice. Words are told apart by position, so
  // "Ada Ada" gives "AA".
  if (kept.size() >= 2) letters += first_cluster(kept.back());
  // Upper-casing runs on the joined text and may lengthen it: a sharp s becomes "SS".
  initials = frame::SharedString(frame::fonts::to_upper(letters));
}

namespace {

// The look of the badge or the dot, for a div or a painted box.
template <class B>
void badge_look(B& box, const Avatar& a, const theme::Theme& theme) {
  frame::BoxShadow halo{.color = theme.background, .offset = {}, .blur = 0, .spread = 2.5f};
  // The dot takes precedence: a ring or initials set as well are not drawn.
  if (a.dot) {
    box.flex_none().w(frame::px(12)).h(frame::px(12)).rounded_full().bg(theme.lane(*a.dot)).shadow(halo);
    return;
  }
  box.flex()
      .flex_none()
      .items_center()
      .justify_center()
      .w(frame::px(24))
      .h(frame::px(24))
      .rounded(9999)
      .text_size(frame::px(9))
      .font_weight(frame::FontWeight::Semibold)
      .text_color(kLetters);
  if (a.ring) box.border(2).border_color(theme.lane(*a.ring)).shadow(halo);
  // The slot is a public field that callers may set to any number, hence the remainder here too.
  box.bg(a.initials ? frame::Fill(theme.avatar(a.slot % 12)) : frame::Fill(theme.background));
}

}  // namespace

frame::Div Avatar::render(frame::Window&, frame::App& app) && {
  frame::Div badge = frame::div();
  badge_look(badge, *this, theme::Theme::global(app));
  // Moves the initials out only after badge_look has read whether they are present, as that
  // chooses the fill.
  if (!dot && initials) badge.child(std::move(*initials));
  return badge;
}

namespace {

// The box of an avatar's look, made once for each look a list of rows shows: rows share a
// handful of them (a ring or dot per lane colour, a fill per name colour).
std::shared_ptr<const frame::Style> badge_style(const Avatar& a, const theme::Theme& theme) {
  // Equality leaves `style` out: it is the cached result, and the key being looked up has none
  // yet.
  struct Look {
    int dot = -1, ring = -1;
    int fill = -1;  // the avatar colour slot, or -1 for the background
    frame::Hsla background, lane, colour;
    std::shared_ptr<const frame::Style> style;
    bool operator==(const Look& o) const {
      return dot == o.dot && ring == o.ring && fill == o.fill && background == o.background && lane == o.lane &&
             colour == o.colour;
    }
  };
  Look key;
  key.dot = a.dot ? *a.dot : -1;
  key.ring = a.ring ? *a.ring : -1;
  key.fill = a.initials ? static_cast<int>(a.slot % 12) : -1;
  key.background = theme.background;
  if (a.dot || a.ring) key.lane = theme.lane(a.dot ? *a.dot : *a.ring);
  if (a.initials) key.colour = theme.avatar(a.slot % 12);
  // One cache per thread, so no lock is needed.
  thread_local std::array<Look, 64> looks;
  // Each look has exactly one place. Adding 1 turns the absent value -1 into 0: ring 2 with fill 5
  // and no dot gives 3 * 7 + 6 = 27.
  Look& slot = looks[static_cast<size_t>((key.dot + 1) * 31 + (key.ring + 1) * 7 + (key.fill + 1)) % looks.size()];
  // Rebuilds when the place is unused or holds another look. The colours are compared too, so a
  // theme change does not return old ones. A replaced style lives on while an avatar still holds
  // it.
  if (!slot.style || !(slot == key)) {
    frame::StyleRefinement look;
    badge_look(look, a, theme);
    key.style = std::make_shared<const frame::Style>(std::move(look.style));
    slot = std::move(key);
  }
  return slot.style;
}

}  // namespace

// The style is looked up first, because the initials are moved out of the avatar at the end.
AvatarPaint::AvatarPaint(Avatar avatar, const theme::Theme& theme) {
  box_ = badge_style(avatar, theme);
  size_ = avatar.dot ? 12.0f : 24.0f;
  if (!avatar.dot && avatar.initials) initials_.emplace(std::move(*avatar.initials));
}

void AvatarPaint::prepaint(frame::Point<float> origin, frame::Window& window, frame::App& app) {
  if (!initials_) return;
  // Measuring needs the badge's own font size and weight, not those of the surrounding text.
  window.with_text_style(&box_->text, [&] {
    // Centred in the box inside its border, as the badge's flex box centres it.
    const frame::Bounds inner = frame::Bounds{origin, {size_, size_}}.inset(box_->border_widths);
    const frame::Size<float> text = initials_->place(window, inner.size.width);
    // With a 2 px border the inner box is 20 wide and starts at 2, so text 12 wide starts at 2 +
    // (20 - 12) * 0.5 = 6.
    const frame::Point<float> at{inner.origin.x + (inner.size.width - text.width) * 0.5f,
                                 inner.origin.y + (inner.size.height - text.height) * 0.5f};
    // Kept relative to the box, so paint() can add the origin it is given.
    text_ = {at - origin, text};
    initials_->prepaint({at, text}, window, app);
  });
}

// Uses the text position stored by prepaint(). The initials are painted between the two box
// passes, under the badge's text style again.
void AvatarPaint::paint(frame::Point<float> origin, frame::Window& window, frame::App& app) {
  const frame::Bounds box{origin, {size_, size_}};
  window.with_element_opacity(box_->opacity, [&] {
    frame::paint_box_under(box, *box_, window);
    if (initials_) {
      window.with_text_style(&box_->text, [&] { initials_->paint({origin + text_.origin, text_.size}, window, app); });
    }
    frame::paint_box_over(box, *box_, window);
  });
}

}  // namespace zorv_ui::components::avatar
