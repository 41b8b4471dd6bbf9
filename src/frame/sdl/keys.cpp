/*
 * Translates SDL key codes, modifier masks, mouse buttons and character offsets through stateless
 * functions. A key name is sought first in a table, then in the function and keypad ranges, and
 * last as the character that the code stands for. Codes without a counterpart give nullopt, or
 * false for the modifier test.
 */
#include "frame/sdl/keys.h"

#include <SDL2/SDL_mouse.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <utility>

namespace frame::sdl {

namespace {

// The table has to be searched before the character fallback, which refuses Enter, Tab, Escape,
// Backspace, Delete and Space as control characters or blanks. The size must match the entries:
// spare slots would hold key code 0 with an empty name.
constexpr std::array<std::pair<SDL_Keycode, std::string_view>, 39> kNamed = {{
    {SDLK_UP, "up"},
    {SDLK_DOWN, "down"},
    {SDLK_LEFT, "left"},
    {SDLK_RIGHT, "right"},
    {SDLK_RETURN, "enter"},
    {SDLK_RETURN2, "enter"},
    {SDLK_KP_ENTER, "enter"},
    {SDLK_TAB, "tab"},
    {SDLK_KP_TAB, "tab"},
    {SDLK_BACKSPACE, "backspace"},
    {SDLK_KP_BACKSPACE, "backspace"},
    {SDLK_DELETE, "delete"},
    {SDLK_ESCAPE, "escape"},
    {SDLK_SPACE, "space"},
    {SDLK_KP_SPACE, "space"},
    {SDLK_HOME, "home"},
    {SDLK_END, "end"},
    {SDLK_PAGEUP, "pageup"},
    {SDLK_PAGEDOWN, "pagedown"},
    {SDLK_INSERT, "insert"},
    {SDLK_APPLICATION, "menu"},
    {SDLK_MENU, "menu"},
    {SDLK_CAPSLOCK, "capslock"},
    {SDLK_PRINTSCREEN, "printscreen"},
    {SDLK_SCROLLLOCK, "scrolllock"},
    {SDLK_PAUSE, "pause"},
    {SDLK_NUMLOCKCLEAR, "numlock"},
    {SDLK_KP_DIVIDE, "/"},
    {SDLK_KP_MULTIPLY, "*"},
    {SDLK_KP_MINUS, "-"},
    {SDLK_KP_PLUS, "+"},
    {SDLK_KP_PERIOD, "."},
    {SDLK_KP_COMMA, ","},
    {SDLK_KP_EQUALS, "="},
    {SDLK_KP_LEFTPAREN, "("},
    {SDLK_KP_RIGHTPAREN, ")"},
    {SDLK_KP_COLON, ":"},
    {SDLK_KP_LESS, "<"},
    {SDLK_KP_GREATER, ">"},
}};

}  // namespace

std::optional<std::string> key_name(SDL_Keycode code) {
  for (const auto& [key, name] : kNamed)
    if (key == code) return std::string(name);
  // F1 to F12 and F13 to F24 are two separate runs of SDL codes, hence two ranges.
  if (code >= SDLK_F1 && code <= SDLK_F12) return "f" + std::to_string(code - SDLK_F1 + 1);
  if (code >= SDLK_F13 && code <= SDLK_F24) return "f" + std::to_string(code - SDLK_F13 + 13);
  // SDL places keypad 0 after keypad 9, so it cannot join this range.
  if (code >= SDLK_KP_1 && code <= SDLK_KP_9) return std::string(1, static_cast<char>('1' + (code - SDLK_KP_1)));
  if (code == SDLK_KP_0) return "0";
  // Other keys are named by the character they type without modifiers (their key code).
  if (code & SDLK_SCANCODE_MASK) return std::nullopt;
  char32_t c = static_cast<char32_t>(code);
  // Refuses control characters, the space, surrogates and values above Unicode's range. This must
  // come before U8_APPEND_UNSAFE, which does no checking of its own.
  if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
    return std::nullopt;
  }
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  char out[U8_MAX_LENGTH];
  int32_t len = 0;
  // Advances len by the bytes written: 0xE9 becomes C3 A9, so len is 2.
  U8_APPEND_UNSAFE(out, len, c);
  return std::string(out, static_cast<size_t>(len));
}

bool is_modifier_key(SDL_Keycode code) {
  switch (code) {
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
      return true;
    default:
      return false;
  }
}

// Each KMOD mask covers the left and right key; lock states such as Num Lock are dropped.
Modifiers modifiers_of(uint16_t sdl_mod) {
  Modifiers m;
  m.control = (sdl_mod & KMOD_CTRL) != 0;
  m.alt = (sdl_mod & KMOD_ALT) != 0;
  m.shift = (sdl_mod & KMOD_SHIFT) != 0;
  m.platform = (sdl_mod & KMOD_GUI) != 0;
  return m;
}

std::optional<MouseButton> mouse_button(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return MouseButton::Left;
    case SDL_BUTTON_MIDDLE:
      return MouseButton::Middle;
    case SDL_BUTTON_RIGHT:
      return MouseButton::Right;
    case SDL_BUTTON_X1:
      return MouseButton::Back;
    case SDL_BUTTON_X2:
      return MouseButton::Forward;
    default:
      return std::nullopt;
  }
}

// A character here is a code point, worth two units above U+FFFF and one otherwise. For "a", an
// emoji and "b", two characters give 1 + 2 = 3.
size_t utf16_offset_of_chars(std::string_view text, size_t chars) {
  size_t units = 0;
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  for (size_t n = 0; n < chars && i < length; ++n) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    // U8_NEXT yields a negative value for malformed UTF-8, which is counted as one replacement
    // character, so one unit.
    units += U16_LENGTH(c < 0 ? 0xFFFD : c);
  }
  return units;
}

}  // namespace frame::sdl
