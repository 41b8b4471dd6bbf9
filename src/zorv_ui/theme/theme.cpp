/*
 * Builds the colours of the four appearance variants, installs a theme with the matching prompt
 * look, and compares two themes bit for bit. The constructor picks every role from a row of four
 * authored values, then derives the high contrast lanes from the normal ones. Installing copies
 * the prompt's colours out of the theme before handing the theme to the application. The
 * comparison treats the colour members as one block of memory, so it depends on the order in which
 * Theme declares them.
 */
#include "zorv_ui/theme/theme.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/app.h"
#include "frame/prompt.h"
#include "zorv_base/panic.h"
#include "zorv_ui/theme/code_themes.h"
#include "zorv_ui/theme/color.h"

namespace zorv_ui::theme {

namespace {

// An authored colour: 0xRRGGBB and its alpha.
struct C {
  // Rows that give no alpha get an opaque colour, while an explicit 0 is kept as fully
  // transparent.
  uint32_t rgb;
  float alpha = 1;
};

constexpr std::array<uint32_t, 8> kLightLanes{0x0085A8, 0x3D6DB3, 0x1F8579, 0x7B59B6,
                                              0xB07D22, 0xBF4D67, 0x4B883E, 0xA25894};
constexpr std::array<uint32_t, 8> kDarkLanes{0x4ABDE1, 0x86A9EE, 0x5DC4B4, 0xB398EA,
                                             0xE9A95F, 0xEA859B, 0x86BF79, 0xDA91CA};
constexpr std::array<uint32_t, 12> kLightAvatars{0xA34558, 0xA44A34, 0x9B5400, 0x50761C, 0x0C7D48, 0x007F6C,
                                                 0x007C8B, 0x0074A2, 0x316AAF, 0x635CAD, 0x84509A, 0x97497F};
constexpr std::array<uint32_t, 12> kDarkAvatars{0xA35764, 0xA35B48, 0x9C622F, 0x587735, 0x337D52, 0x007E6B,
                                                0x007B8B, 0x2477A0, 0x4470A8, 0x6C68A9, 0x885F99, 0x985983};

}  // namespace

Theme::Theme(bool dark_mode, bool high_contrast_mode) : dark(dark_mode), high_contrast(high_contrast_mode) {
  // The authored values of one role: light, light high contrast, dark, dark high contrast.
  int variant = (dark ? 2 : 0) + (high_contrast ? 1 : 0);
  // The variant number is 0 to 3 and follows the argument order: dark adds 2 and high contrast
  // adds 1, so dark high contrast is 3 and takes the fourth value. Swapping two arguments in a row
  // still compiles and silently gives a variant the wrong colour.
  auto v = [variant](C light, C light_hc, C dark_c, C dark_hc) {
    C c = variant == 0 ? light : variant == 1 ? light_hc : variant == 2 ? dark_c : dark_hc;
    return hsla_of(c.rgb, c.alpha);
  };

  tint_alpha = dark ? 0.14f : 0.11f;
  // Dark high contrast alone gets the weaker tint; the other three variants share 0.06.
  lane_tint_alpha = dark && high_contrast ? 0.04f : 0.06f;

  background = v({0xFFFCF8}, {0xFFFFFF}, {0x171214}, {0x100C0E});
  sidebar = v({0xF6F1E9}, {0xF6F1E9}, {0x1D1619}, {0x1D1619});
  panel = v({0xFBF8F3}, {0xFBF8F3}, {0x1A1417}, {0x1A1417});
  elevated = v({0xFFFFFF}, {0xFFFFFF}, {0x241C20}, {0x241C20});
  text = v({0x22151A}, {0x14090D}, {0xF3EAD8}, {0xFFFAF0});
  text_muted = v({0x6C5D60}, {0x3D2F33}, {0xB2A39B}, {0xD8CBC2});
  text_faint = v({0x9D8E88}, {0x5A4B4E}, {0x7E706A}, {0xB2A39B});
  // The light variants author borders as opaque colours, the dark ones as a translucent light
  // colour that lets the surface beneath show through.
  border = v({0xF0E9DF}, {0x8F8079}, {0xF3EAD8, 0.06f}, {0xF3EAD8, 0.42f});
  border_medium = v({0xE9E0D3}, {0x6C5D60}, {0xF3EAD8, 0.07f}, {0xF3EAD8, 0.5f});
  border_strong = v({0xCFC3B4}, {0x3D2F33}, {0xF3EAD8, 0.16f}, {0xF3EAD8, 0.75f});
  hover = v({0x22151A, 0.04f}, {0x22151A, 0.08f}, {0xF3EAD8, 0.045f}, {0xF3EAD8, 0.09f});
  pressed = v({0x22151A, 0.08f}, {0x22151A, 0.16f}, {0xF3EAD8, 0.09f}, {0xF3EAD8, 0.16f});
  row_hover = v({0x22151A, 0.06f}, {0x22151A, 0.14f}, {0xF3EAD8, 0.08f}, {0xF3EAD8, 0.12f});
  row_active = v({0x22151A, 0.08f}, {0x22151A, 0.16f}, {0xF3EAD8, 0.1f}, {0xF3EAD8, 0.16f});
  row_active_text = v({0x22151A}, {0x14090D}, {0xF3EAD8}, {0xFFFAF0});
  row_selected = v({0x22151A, 0.1f}, {0x22151A, 0.26f}, {0xF3EAD8, 0.15f}, {0xF3EAD8, 0.22f});
  fill = v({0x22151A, 0.07f}, {0x22151A, 0.14f}, {0xF3EAD8, 0.1f}, {0xF3EAD8, 0.18f});
  accent = v({0x451220}, {0x451220}, {0xE3CF9A}, {0xE3CF9A});
  accent_text = v({0xF6ECD6}, {0xF6ECD6}, {0x3A0F1B}, {0x3A0F1B});
  // The middle shade repeats the accent row above, so the two have to be edited together.
  accent_shades = {v({0x5E1B2E}, {0x5E1B2E}, {0xF1E5C4}, {0xF1E5C4}), v({0x451220}, {0x451220}, {0xE3CF9A}, {0xE3CF9A}),
                   v({0x370E19}, {0x370E19}, {0xCDB47A}, {0xCDB47A})};
  inverse = {v({0x3A2A30}, {0x3A2A30}, {0xF6EFE1}, {0xF6EFE1}), v({0x23161B}, {0x23161B}, {0xE6DCC8}, {0xE6DCC8})};
  inverse_text = v({0xFBF6EE}, {0xFBF6EE}, {0x1D1619}, {0x1D1619});
  inverse_border = v({0x1A0F13}, {0x1A0F13}, {0xFFFFFF, 0.5f}, {0xFFFFFF, 0.5f});
  accent_tint = v({0x451220, 0.08f}, {0x451220, 0.14f}, {0xE3CF9A, 0.14f}, {0xE3CF9A, 0.22f});
  accent_foreground = v({0x7F1F3C}, {0x7F1F3C}, {0xEFDFB2}, {0xFFF3CF});
  accent_border = v({0x451220, 0.3f}, {0x451220, 0.7f}, {0xE3CF9A, 0.45f}, {0xE3CF9A, 0.8f});
  brand = {v({0x5E1B2E}, {0x5E1B2E}, {0x6A1F33}, {0x6A1F33}), v({0x451220}, {0x451220}, {0x4A1322}, {0x4A1322})};
  brand_text = v({0xF6ECD6}, {0xF6ECD6}, {0xF6ECD6}, {0xF6ECD6});
  // Both light variants have an alpha of 0, which makes this border invisible there without a
  // special case for painters.
  brand_border = v({0xD9C28A, 0}, {0xD9C28A, 0}, {0xE3CF9A, 0.32f}, {0xE3CF9A, 0.32f});
  success = v({0x2F7A4F}, {0x1F6B40}, {0x86D3A0}, {0xA5E8BB});
  warning = v({0xA8741A}, {0x7D5200}, {0xE7BC6A}, {0xF3CF85});
  danger = v({0xB3343F}, {0x9C1F2C}, {0xF29393}, {0xFFB0B0});
  field = v({0xFFFFFF}, {0xFFFFFF}, {0x130E10}, {0x130E10});
  handle = v({0x22151A, 0.55f}, {0x22151A, 0.9f}, {0xF3EAD8, 0.5f}, {0xF3EAD8, 0.9f});
  icon = v({0x7A6C6D}, {0x3D2F33}, {0x9D8F88}, {0xD8CBC2});
  // Repeats the values of fill, as text_alt below repeats those of text; a change to one row does
  // not reach the other.
  fill_alt = v({0x22151A, 0.07f}, {0x22151A, 0.14f}, {0xF3EAD8, 0.1f}, {0xF3EAD8, 0.18f});
  text_alt = v({0x22151A}, {0x14090D}, {0xF3EAD8}, {0xFFFAF0});
  control = v({0xFFFFFF}, {0xFFFFFF}, {0xF3EAD8, 0.055f}, {0xF3EAD8, 0.09f});
  control_text = v({0x2B1C21}, {0x14090D}, {0xF3EAD8}, {0xF3EAD8});
  panel_alt = v({0xF2ECE3}, {0xF2ECE3}, {0xF3EAD8, 0.06f}, {0xF3EAD8, 0.06f});
  overlay_border = v({0x22151A, 0.1f}, {0x22151A, 0.45f}, {0xF3EAD8, 0.07f}, {0xF3EAD8, 0.45f});
  shadow = v({0x170C0F}, {0x170C0F}, {0x000000}, {0x000000});
  scrim = v({0x170C0F, 0.22f}, {0x170C0F, 0.22f}, {0x000000, 0.45f}, {0x000000, 0.45f});
  selection = v({0x22151A, 0.14f}, {0x22151A, 0.28f}, {0xF3EAD8, 0.2f}, {0xF3EAD8, 0.36f});
  tree_guide = v({0xE3D8C9}, {0x8F8079}, {0xF3EAD8, 0.12f}, {0xF3EAD8, 0.42f});

  lanes = rgb8_to_hsla(dark ? kDarkLanes : kLightLanes);
  // Only lightness changes. In dark mode a lane moves 30% of the way to white, so 0.5 becomes
  // 0.65; in light mode it is scaled down, so 0.5 becomes 0.36. Both stay within 0 to 1.
  if (high_contrast) {
    // High contrast keeps each lane's hue and saturation and moves it away from the background.
    for (Hsla& lane : lanes) lane.l = dark ? lane.l + (1 - lane.l) * 0.3f : lane.l * 0.72f;
  }
  // Avatars depend on the mode alone and have no high contrast adjustment.
  avatars = rgb12_to_hsla(dark ? kDarkAvatars : kLightAvatars);

  // code_palette stays empty, which is how the default code theme is represented.
  code_theme = kDefaultCodeTheme;
}

const Theme& Theme::global(frame::App& app) { return app.global<Theme>(); }

void install(Theme theme, frame::App& app) {
  // The look holds its own colours, so a theme set as a global without going through here leaves
  // the prompts' look as it was.
  frame::PromptLook look;
  look.backdrop = theme.scrim;
  look.card = theme.elevated;
  look.border = theme.overlay_border;
  look.shadow = theme.shadow;
  look.text = theme.text;
  look.muted = theme.text_muted;
  look.button = theme.control;
  look.button_border = theme.border_medium;
  look.button_text = theme.control_text;
  // As the primary, a warning's and the danger button.
  look.highlight = {frame::PromptLook::Highlight{theme.inverse[0], theme.inverse_border, theme.inverse_text},
                    frame::PromptLook::Highlight{theme.warning, theme.warning, theme.background},
                    frame::PromptLook::Highlight{theme.brand[0], theme.brand_border, theme.brand_text}};
  app.set_global(look);
  // The theme is moved only now because the look above is filled from it.
  app.set_global(std::move(theme));
}

namespace {

// The colours from `background` to the last avatar colour lie side by side.
constexpr size_t kColorsBegin = offsetof(Theme, background);
// The end is one past the last avatar. A new colour declared between background and avatars is
// compared automatically; one declared outside that range needs its own check in same_bits.
constexpr size_t kColorsEnd = offsetof(Theme, avatars) + sizeof(Theme::avatars);
// The span has to hold a whole number of colours; a lone float declared among them would stop the
// build.
static_assert((kColorsEnd - kColorsBegin) % sizeof(Hsla) == 0);

// Comparing bytes tells 0 from -0 and accepts two NaNs with the same bits, neither of which == on
// floats does.
bool same_color_bits(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

}  // namespace

// Goes from the colour block to the scalars and then the optional palette, and stops at the first
// difference.
bool same_bits(const Theme& a, const Theme& b) {
  const char* colors_a = reinterpret_cast<const char*>(&a) + kColorsBegin;
  const char* colors_b = reinterpret_cast<const char*>(&b) + kColorsBegin;
  if (!same_color_bits(colors_a, colors_b, kColorsEnd - kColorsBegin)) return false;
  if (a.tint_alpha != b.tint_alpha || a.lane_tint_alpha != b.lane_tint_alpha) return false;
  // The code theme ids compare by their characters, not by where the strings are stored.
  if (a.dark != b.dark || a.high_contrast != b.high_contrast || a.code_theme != b.code_theme) return false;
  // Settling presence first means that below, either both themes have a palette or neither has.
  if (a.code_palette.has_value() != b.code_palette.has_value()) return false;
  // Checking one side is enough here, and the size is that of the whole ten-colour array.
  return !a.code_palette || same_color_bits(a.code_palette->data(), b.code_palette->data(), sizeof(*a.code_palette));
}

// Checked here so that a bad index stops with a message; indexing the array directly past its end
// would be undefined behaviour.
Hsla Theme::lane(size_t index) const {
  if (index >= lanes.size()) zorv_base::panic("a lane colour index is 0 to 7");
  return lanes[index];
}

// Same contract as lane, with 12 slots; callers have to reduce their value to that range first.
Hsla Theme::avatar(size_t slot) const {
  if (slot >= avatars.size()) zorv_base::panic("an avatar colour slot is 0 to 11");
  return avatars[slot];
}

}  // namespace zorv_ui::theme
