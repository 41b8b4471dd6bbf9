#pragma once

// SDL's keys, modifiers and buttons in the framework's terms, and the offsets of its
// input-method events (counted in characters) in UTF-16 code units.

#include <SDL2/SDL_keyboard.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/input.h"

namespace frame::sdl {

// The key's name in keystroke text ("a", "enter", "f5", "é"); nothing for a modifier key or
// a key the syntax has no name for.
std::optional<std::string> key_name(SDL_Keycode code);
bool is_modifier_key(SDL_Keycode code);
Modifiers modifiers_of(uint16_t sdl_mod);
std::optional<MouseButton> mouse_button(uint8_t sdl_button);
// The UTF-16 offset of the character `chars` characters into `text` (clamped to its end).
size_t utf16_offset_of_chars(std::string_view text, size_t chars);

}  // namespace frame::sdl
