// SDL's keys, modifiers, buttons and desktop facts in the framework's terms (no display).
#include "frame/sdl/keys.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "frame/keystroke.h"
#include "frame/sdl/x11.h"

namespace frame::sdl {
namespace {

// Goes through each route of key_name(): the table, both function key runs, the keypad digits, the
// character fallback and the refusals. Shift, Control and the media key are refused because their
// codes carry the scancode bit and match no earlier rule.
TEST(SdlKeys, KeyCodesAreNamedAsKeystrokesNameThem) {
  struct Case {
    SDL_Keycode code;
    std::optional<std::string> name;
  };
  for (const Case& c : std::vector<Case>{
           {SDLK_a, "a"},
           {SDLK_z, "z"},
           {SDLK_1, "1"},
           {SDLK_COMMA, ","},
           {SDLK_MINUS, "-"},
           {SDLK_RETURN, "enter"},
           {SDLK_KP_ENTER, "enter"},
           {SDLK_SPACE, "space"},
           {SDLK_ESCAPE, "escape"},
           {SDLK_BACKSPACE, "backspace"},
           {SDLK_PAGEDOWN, "pagedown"},
           {SDLK_APPLICATION, "menu"},
           {SDLK_F1, "f1"},
           {SDLK_F12, "f12"},
           {SDLK_F13, "f13"},
           {SDLK_F24, "f24"},
           {SDLK_KP_0, "0"},
           {SDLK_KP_7, "7"},
           {SDLK_KP_PLUS, "+"},
           {0xE9, "\xC3\xA9"},  // é on a French keyboard
           {'A', "a"},
           {SDLK_LSHIFT, std::nullopt},
           {SDLK_RCTRL, std::nullopt},
           {SDLK_AUDIONEXT, std::nullopt},
           {0x85, std::nullopt},  // a control character
       }) {
    SCOPED_TRACE(c.code);
    std::optional<std::string> name = key_name(c.code);
    EXPECT_EQ(name, c.name);
    // Every name given is one the keystroke syntax reads back.
    if (name) {
      EXPECT_TRUE(Keystroke::parse(*name).has_value()) << *name;
    }
  }
  // Caps Lock counts as an ordinary key with a name, not as a modifier.
  EXPECT_TRUE(is_modifier_key(SDLK_LGUI));
  EXPECT_TRUE(is_modifier_key(SDLK_MODE));
  EXPECT_FALSE(is_modifier_key(SDLK_CAPSLOCK));
}

TEST(SdlKeys, ModifiersAndButtons) {
  // Mixes a left and a right key to show that the side does not matter, and adds Num Lock, which
  // must leave no trace.
  Modifiers m = modifiers_of(KMOD_LCTRL | KMOD_RSHIFT | KMOD_NUM);
  EXPECT_TRUE(m.control);
  EXPECT_TRUE(m.shift);
  EXPECT_FALSE(m.alt);
  EXPECT_FALSE(m.platform);
  EXPECT_TRUE(modifiers_of(KMOD_RALT).alt);
  EXPECT_TRUE(modifiers_of(KMOD_LGUI).platform);
  // The mode key is a modifier key to is_modifier_key(), yet its state sets none of the four
  // flags.
  EXPECT_FALSE(modifiers_of(KMOD_CAPS | KMOD_MODE).any());

  EXPECT_EQ(mouse_button(SDL_BUTTON_LEFT), MouseButton::Left);
  EXPECT_EQ(mouse_button(SDL_BUTTON_MIDDLE), MouseButton::Middle);
  EXPECT_EQ(mouse_button(SDL_BUTTON_RIGHT), MouseButton::Right);
  EXPECT_EQ(mouse_button(SDL_BUTTON_X1), MouseButton::Back);
  EXPECT_EQ(mouse_button(SDL_BUTTON_X2), MouseButton::Forward);
  EXPECT_EQ(mouse_button(9), std::nullopt);
}

TEST(SdlKeys, CharacterCountsOfTheInputMethodInUtf16Units) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the \x80
  // escape.
  const std::string text =
      "a\xF0\x9F\x98\x80"
      "b\xE3\x81\x8B";  // a, an emoji, b, か
  EXPECT_EQ(utf16_offset_of_chars(text, 0), 0u);
  EXPECT_EQ(utf16_offset_of_chars(text, 1), 1u);
  // The emoji takes a surrogate pair, so two characters make 1 + 2 = 3 units; all four make 1 + 2
  // + 1 + 1 = 5.
  EXPECT_EQ(utf16_offset_of_chars(text, 2), 3u);
  EXPECT_EQ(utf16_offset_of_chars(text, 4), 5u);
  // A count past the end stops at the text's full length.
  EXPECT_EQ(utf16_offset_of_chars(text, 40), 5u);
}

TEST(SdlDesktop, BuiltInPanelsAreKnownByTheirConnector) {
  for (const char* name : {"eDP-1", "eDP1", "edp-2", "LVDS-1", "LVDS1", "DSI-1", "DSI"})
    EXPECT_TRUE(is_builtin_connector(name)) << name;
  // DP-1 must not pass for eDP-1, and a known prefix followed by a letter, as in eDPx, is not a
  // match.
  for (const char* name : {"HDMI-1", "DP-1", "DP-2-1", "VGA-1", "screen", "eDPx", "LVDSish", ""})
    EXPECT_FALSE(is_builtin_connector(name)) << name;
}

TEST(SdlDesktop, TheTextScaleOfXftDpi) {
  // A value of 0 gives the neutral scale, as 96 does.
  EXPECT_EQ(scale_of_dpi(0), 1);
  EXPECT_EQ(scale_of_dpi(96), 1);
  EXPECT_EQ(scale_of_dpi(72), 1);  // never below 1
  // 96 dpi is scale 1, so 120 / 96 = 1.25.
  EXPECT_EQ(scale_of_dpi(120), 1.25f);
  EXPECT_EQ(scale_of_dpi(144), 1.5f);
  EXPECT_EQ(scale_of_dpi(192), 2);
  // 200 / 96 is about 2.08, but the expected scale is 2: the quotient is not passed through as it
  // is.
  EXPECT_EQ(scale_of_dpi(200), 2);
}

// A window's fill in the pixel formats of the usual true-colour visuals.
TEST(SdlDesktop, AFillIsThePixelOfItsColourInTheWindowsVisual) {
  struct Case {
    unsigned long red, green, blue;
    int depth;
    unsigned long pixel;
  };
  // In 8 bits the channels are 0x33, 0x66 and 0x99, all different, so swapped masks would show in
  // the pixel. With 5, 6 and 5 bits they are 6.2, 25.2 and 18.6, which round to 6, 25 and 19.
  const Rgba color{0.2f, 0.4f, 0.6f, 1};
  const Case cases[] = {
      {0xff0000, 0x00ff00, 0x0000ff, 24, 0x336699},
      {0xff0000, 0x00ff00, 0x0000ff, 32, 0xff336699},  // the alpha bits opaque
      {0xf800, 0x07e0, 0x001f, 16, (6ul << 11) | (25ul << 5) | 19},
      {0x0000ff, 0x00ff00, 0xff0000, 24, 0x996633},
  };
  for (const Case& c : cases)
    EXPECT_EQ(x11_pixel(color, c.red, c.green, c.blue, c.depth), c.pixel) << c.depth << " bits, red " << c.red;
  // Channels outside 0 to 1 are clamped: 1.5 becomes ff and -1 becomes 00, without spilling into
  // the neighbouring bits.
  EXPECT_EQ(x11_pixel({1.5f, -1, 1, 1}, 0xff0000, 0x00ff00, 0x0000ff, 24), 0xff00fful);
}

}  // namespace
}  // namespace frame::sdl
