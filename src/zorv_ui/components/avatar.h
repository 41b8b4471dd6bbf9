#pragma once

// The round badge that stands for a person: the initials of a name on a colour picked from
// the name, so that a name always gets the same colour. A dot form marks a lane instead.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "frame/div.h"
#include "frame/element.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"
#include "frame/text.h"

namespace zorv_ui::theme {
class Theme;
}

namespace zorv_ui::components::avatar {

struct Avatar {
  std::optional<frame::SharedString> initials = std::nullopt;  // absent: an empty circle
  uint32_t slot = 0;                                           // the avatar colour is slot mod 12
  std::optional<uint8_t> ring = std::nullopt;                  // a 2 px ring in that lane colour
  std::optional<uint8_t> dot = std::nullopt;                   // the small dot form in that lane colour

  // The first grapheme of the first and the last word that begin with a letter or digit,
  // upper-cased ("?" when none does), on the slot of the name's hash.
  explicit Avatar(std::string_view name);
  Avatar() = default;

  frame::AnyElement to_element() && { return frame::into_element(std::move(*this)); }
  frame::Div render(frame::Window& window, frame::App& app) &&;
};

// An avatar painted straight into a box of its size by an element that places it itself,
// with no layout of its own; it looks as the rendered one.
class AvatarPaint {
 public:
  AvatarPaint(Avatar avatar, const theme::Theme& theme);
  // 12 px for the dot, 24 px for the badge.
  float size() const { return size_; }
  void prepaint(frame::Point<float> origin, frame::Window& window, frame::App& app);
  void paint(frame::Point<float> origin, frame::Window& window, frame::App& app);

 private:
  std::shared_ptr<const frame::Style> box_;  // shared by the avatars of one look
  float size_ = 0;
  std::optional<frame::Text> initials_;
  frame::Bounds text_;  // from the box's origin
};

// The 32-bit FNV-1a hash of the bytes, folded with its upper bits, mod 12.
uint32_t avatar_slot(std::string_view name);

}  // namespace zorv_ui::components::avatar
