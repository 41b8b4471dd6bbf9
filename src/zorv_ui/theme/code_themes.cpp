/*
 * Keeps the table of code themes and turns the chosen row into the syntax colours of a Theme.
 * with_code_theme finds the row by id and mode, shifts the lightness of colours with too little
 * contrast against a diff's backgrounds, and stores the result in code_palette; code_colors later
 * hands out that palette or, without one, the default's colours. The shift depends on the Theme's
 * background, success and danger at that moment, so set those before calling with_code_theme.
 */
#include "zorv_ui/theme/code_themes.h"

#include <algorithm>

#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::theme {

namespace {

using P = std::array<uint32_t, 10>;

// The order matters: with_code_theme falls back to rows 0 and 12 by index, so a light row added or
// removed moves the dark default away from 12. The id "lorvandel" occurs twice, and only the dark
// flag tells the two rows apart.
constexpr std::array<CodeTheme, 31> kCodeThemes{{
    {"lorvandel", "Lorvandel", std::nullopt, false},
    {"one-light", "One Light",
     P{0x383A42, 0xA0A1A7, 0xA626A4, 0x50A14F, 0x986801, 0x4078F2, 0xC18401, 0xE45649, 0x986801, 0x383A42}, false},
    {"github-light", "GitHub Light",
     P{0x1F2328, 0x6E7781, 0xCF222E, 0x0A3069, 0x0550AE, 0x8250DF, 0x953800, 0x0550AE, 0x116329, 0x1F2328}, false},
    {"solarized-light", "Solarized Light",
     P{0x586E75, 0x93A1A1, 0x859900, 0x2AA198, 0xD33682, 0x268BD2, 0xB58900, 0x6C71C4, 0xCB4B16, 0x657B83}, false},
    {"catppuccin-latte", "Catppuccin Latte",
     P{0x4C4F69, 0x7C7F93, 0x8839EF, 0x40A02B, 0xFE640B, 0x1E66F5, 0xDF8E1D, 0x7287FD, 0xDF8E1D, 0x7C7F93}, false},
    {"gruvbox-light", "Gruvbox Light",
     P{0x3C3836, 0x928374, 0x9D0006, 0x79740E, 0x8F3F71, 0x427B58, 0xB57614, 0x076678, 0xAF3A03, 0x3C3836}, false},
    {"tokyo-night-day", "Tokyo Night Day",
     P{0x3760BF, 0x848CB5, 0x9854F1, 0x587539, 0xB15C00, 0x2E7DE9, 0x007197, 0x387068, 0x8C6C3E, 0x006A83}, false},
    {"ayu-light", "Ayu Light",
     P{0x5C6166, 0x8A9199, 0xFA8D3E, 0x86B300, 0xA37ACC, 0xF2AE49, 0x399EE6, 0xF07171, 0xE6BA7E, 0x5C6166}, false},
    {"rose-pine-dawn", "Ros\u00e9 Pine Dawn",
     P{0x575279, 0x9893A5, 0x286983, 0xEA9D34, 0xB4637A, 0xD7827E, 0x56949F, 0x907AA9, 0x907AA9, 0x797593}, false},
    {"everforest-light", "Everforest Light",
     P{0x5C6A72, 0x939F91, 0xF85552, 0x8DA101, 0xDF69BA, 0x35A77C, 0xDFA000, 0x3A94C5, 0xF57D26, 0x5C6A72}, false},
    {"kanagawa-lotus", "Kanagawa Lotus",
     P{0x545464, 0x8A8980, 0x624C83, 0x6F894E, 0xB35B79, 0x4D699B, 0x597B75, 0x836F4A, 0xCC6D00, 0x4E8CA2}, false},
    {"tomorrow", "Tomorrow",
     P{0x4D4D4C, 0x8E908C, 0x8959A8, 0x718C00, 0xF5871F, 0x4271AE, 0xEAB700, 0xC82829, 0x3E999F, 0x4D4D4C}, false},
    {"lorvandel", "Lorvandel", std::nullopt, true},
    {"one-dark", "One Dark",
     P{0xABB2BF, 0x7F848E, 0xC678DD, 0x98C379, 0xD19A66, 0x61AFEF, 0xE5C07B, 0xE06C75, 0xD19A66, 0xABB2BF}, true},
    {"dracula", "Dracula",
     P{0xF8F8F2, 0x6272A4, 0xFF79C6, 0xF1FA8C, 0xBD93F9, 0x50FA7B, 0x8BE9FD, 0xF8F8F2, 0xFFB86C, 0xF8F8F2}, true},
    {"monokai", "Monokai",
     P{0xF8F8F2, 0x75715E, 0xF92672, 0xE6DB74, 0xAE81FF, 0xA6E22E, 0x66D9EF, 0xF8F8F2, 0xA6E22E, 0xF8F8F2}, true},
    {"solarized-dark", "Solarized Dark",
     P{0x93A1A1, 0x586E75, 0x859900, 0x2AA198, 0xD33682, 0x268BD2, 0xB58900, 0x6C71C4, 0xCB4B16, 0x839496}, true},
    {"nord", "Nord",
     P{0xD8DEE9, 0x616E88, 0x81A1C1, 0xA3BE8C, 0xB48EAD, 0x88C0D0, 0x8FBCBB, 0xD8DEE9, 0xD08770, 0xECEFF4}, true},
    {"github-dark", "GitHub Dark",
     P{0xE6EDF3, 0x8B949E, 0xFF7B72, 0xA5D6FF, 0x79C0FF, 0xD2A8FF, 0xFFA657, 0x79C0FF, 0x7EE787, 0xE6EDF3}, true},
    {"catppuccin-mocha", "Catppuccin Mocha",
     P{0xCDD6F4, 0x9399B2, 0xCBA6F7, 0xA6E3A1, 0xFAB387, 0x89B4FA, 0xF9E2AF, 0xB4BEFE, 0xF9E2AF, 0x9399B2}, true},
    {"catppuccin-frappe", "Catppuccin Frapp\u00e9",
     P{0xC6D0F5, 0x949CBB, 0xCA9EE6, 0xA6D189, 0xEF9F76, 0x8CAAEE, 0xE5C890, 0xBABBF1, 0xE5C890, 0x949CBB}, true},
    {"catppuccin-macchiato", "Catppuccin Macchiato",
     P{0xCAD3F5, 0x939AB7, 0xC6A0F6, 0xA6DA95, 0xF5A97F, 0x8AADF4, 0xEED49F, 0xB7BDF8, 0xEED49F, 0x939AB7}, true},
    {"gruvbox-dark", "Gruvbox Dark",
     P{0xEBDBB2, 0x928374, 0xFB4934, 0xB8BB26, 0xD3869B, 0x8EC07C, 0xFABD2F, 0x83A598, 0xFE8019, 0xA89984}, true},
    {"tokyo-night", "Tokyo Night",
     P{0xC0CAF5, 0x565F89, 0xBB9AF7, 0x9ECE6A, 0xFF9E64, 0x7AA2F7, 0x2AC3DE, 0x73DACA, 0xE0AF68, 0x89DDFF}, true},
    {"ayu-dark", "Ayu Dark",
     P{0xBFBDB6, 0x5C6773, 0xFF8F40, 0xAAD94C, 0xD2A6FF, 0xFFB454, 0x59C2FF, 0xF07178, 0xE6B673, 0xBFBDB6}, true},
    {"rose-pine", "Ros\u00e9 Pine",
     P{0xE0DEF4, 0x6E6A86, 0x31748F, 0xF6C177, 0xEB6F92, 0xEBBCBA, 0x9CCFD8, 0xC4A7E7, 0xC4A7E7, 0x908CAA}, true},
    {"kanagawa", "Kanagawa",
     P{0xDCD7BA, 0x727169, 0x957FB8, 0x98BB6C, 0xD27E99, 0x7E9CD8, 0x7AA89F, 0xE6C384, 0xFFA066, 0x9CABCA}, true},
    {"everforest-dark", "Everforest Dark",
     P{0xD3C6AA, 0x859289, 0xE67E80, 0xA7C080, 0xD699B6, 0x83C092, 0xDBBC7F, 0x7FBBB3, 0xE69875, 0xD3C6AA}, true},
    {"night-owl", "Night Owl",
     P{0xD6DEEB, 0x637777, 0xC792EA, 0xECC48D, 0xF78C6C, 0x82AAFF, 0xFFCB8B, 0x7FDBCA, 0xADDB67, 0x7FDBCA}, true},
    {"tomorrow-night", "Tomorrow Night",
     P{0xC5C8C6, 0x969896, 0xB294BB, 0xB5BD68, 0xDE935F, 0x81A2BE, 0xF0C674, 0xCC6666, 0x8ABEB7, 0xC5C8C6}, true},
    {"horizon", "Horizon",
     P{0xE0E0E0, 0x6C6F93, 0xB877DB, 0xFAB795, 0xF09483, 0x25B0BC, 0xFAC29A, 0xE95678, 0x27D797, 0xBBBBBB}, true},
}};

// Slots 1 to 8 of the default code theme; slot 0 is the Theme's text, slot 9 its muted text.
constexpr std::array<uint32_t, 8> kDefaultLight{0x736560, 0x9B2C4D, 0x1B6B5F, 0x855210,
                                                0x2F5FA8, 0x6B4AA8, 0x1B6686, 0x8A4F5C};
constexpr std::array<uint32_t, 8> kDefaultDark{0x9A8C85, 0xF0A3B4, 0x7FD1C0, 0xE9B872,
                                               0x9DBCF2, 0xC3AEF0, 0x8FD0E0, 0xD9C08F};

// The least contrast a slot needs against the diff backgrounds.
float target_ratio(size_t slot) { return slot == 0 ? 4.5f : slot == 1 ? 2.5f : 3.0f; }

// A hundred steps of 0.01 cover the whole lightness range from 0 to 1, so the search can reach the
// end of it from any start, and the cap ends it when no lightness is enough.
constexpr int kMaxSteps = 100;
constexpr float kStep = 0.01f;
// Used both for the backgrounds that contrast is measured against and for the tints code_colors
// returns. With two different values the palette would be checked against colours other than those
// handed out.
constexpr float kLineTint = 0.11f;

}  // namespace

std::span<const CodeTheme> code_themes() { return kCodeThemes; }

// Takes the Theme as an expiring value and moves it out again, so a named one has to go through
// std::move and be assigned back.
Theme Theme::with_code_theme(std::string_view id) && {
  const CodeTheme* row = nullptr;
  for (const CodeTheme& t : kCodeThemes) {
    if (t.dark == dark && t.id == id) {
      row = &t;
      break;
    }
  }
  // An unknown id or one from the other mode ends here; "one-light" on a dark Theme gives row 12.
  // The row's own id is stored next, so code_theme names what is in use and not what was asked
  // for.
  if (!row) row = &kCodeThemes[dark ? 12 : 0];
  code_theme = row->id;
  if (!row->palette) {
    // Clears a palette left by an earlier choice, which code_colors would otherwise still prefer.
    code_palette.reset();
    return std::move(*this);
  }
  // The plain, added-line and removed-line backgrounds of a diff.
  std::array<Hsla, 3> backgrounds{background, over(success.alpha_scaled(kLineTint), background),
                                  over(danger.alpha_scaled(kLineTint), background)};
  std::array<Hsla, 10> palette = rgb10_to_hsla(*row->palette);
  for (size_t slot = 0; slot < palette.size(); ++slot) {
    Hsla& c = palette[slot];
    // The contrast is measured before each move, so a colour that already passes keeps its exact
    // value. With "ayu-light", slot 8 starts at a lightness of about 0.70 and gets through after
    // 27 steps, at about 0.43.
    for (int step = 0; step < kMaxSteps; ++step) {
      float worst = contrast_ratio(c, backgrounds[0]);
      for (size_t b = 1; b < backgrounds.size(); ++b) worst = std::min(worst, contrast_ratio(c, backgrounds[b]));
      if (worst >= target_ratio(slot)) break;
      // Lighter in dark mode, darker in light mode, with hue and saturation left alone. The clamp
      // keeps the lightness within 0 to 1.
      c.l = dark ? std::min(1.0f, c.l + kStep) : std::max(0.0f, c.l - kStep);
    }
  }
  code_palette = palette;
  return std::move(*this);
}

CodeColors Theme::code_colors() const {
  CodeColors out{
      success.alpha_scaled(kLineTint), danger.alpha_scaled(kLineTint), hover, hover, text_muted, text_faint, {}};
  if (code_palette) {
    out.syntax = *code_palette;
  } else {
    const std::array<uint32_t, 8>& defaults = dark ? kDefaultDark : kDefaultLight;
    out.syntax[0] = text;
    // The arrays leave out slot 0, so defaults[0] goes to slot 1 and defaults[7] to slot 8. These
    // colours do not go through the contrast search.
    for (size_t i = 0; i < defaults.size(); ++i) out.syntax[i + 1] = hsla_of(defaults[i]);
    out.syntax[9] = text_muted;
  }
  return out;
}

}  // namespace zorv_ui::theme
