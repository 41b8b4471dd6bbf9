#pragma once

// The colour model of the whole interface: every role colour, the commit graph's lane
// colours, the avatar colours and the selected code theme with its readable palette. A Theme
// is a plain value, installed as an application global and replaced whole when the
// appearance changes.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "frame/color.h"
#include "frame/fwd.h"

namespace zorv_ui::theme {

using frame::Hsla;

// What code painters need: line tints, overlays, muted and faint text and the ten syntax
// colours (foreground, comment, keyword, string, number, function, type, property,
// attribute, punctuation).
struct CodeColors {
  Hsla added_tint;
  Hsla removed_tint;
  Hsla overlay;
  Hsla overlay_alt;
  Hsla text_muted;
  Hsla text_faint;
  std::array<Hsla, 10> syntax;

  friend bool operator==(const CodeColors&, const CodeColors&) = default;
};

struct Theme {
  // The light or dark variant, with normal or high contrast; the default code theme.
  Theme(bool dark, bool high_contrast);

  // The installed Theme; the program stops when none is installed.
  static const Theme& global(frame::App& app);

  // Selects the code theme `id` of this Theme's mode (the mode's default when there is none)
  // and adjusts its palette until it reads on the diff backgrounds.
  Theme with_code_theme(std::string_view id) &&;
  CodeColors code_colors() const;

  // The lane colour of a lane colour index 0 to 7 and the avatar colour of a slot 0 to 11;
  // anything larger is a caller's defect and stops the program.
  Hsla lane(size_t index) const;
  Hsla avatar(size_t slot) const;

  float tint_alpha;       // lane-tinted label backgrounds
  float lane_tint_alpha;  // lane-coloured backgrounds in the commit graph
  bool dark;
  bool high_contrast;

  Hsla background;
  Hsla sidebar;
  Hsla panel;
  Hsla elevated;  // raised surfaces: menus, toasts, sheets, popovers, tooltips
  Hsla text;
  Hsla text_muted;
  Hsla text_faint;
  Hsla border;
  Hsla border_medium;
  Hsla border_strong;
  Hsla hover;    // the overlay over a control under the pointer
  Hsla pressed;  // the overlay over a control held down
  Hsla row_hover;
  Hsla row_active;
  Hsla row_active_text;
  Hsla row_selected;
  Hsla fill;
  Hsla accent;
  Hsla accent_text;
  std::array<Hsla, 3> accent_shades;  // lighter, base, darker
  std::array<Hsla, 2> inverse;        // normal, hover
  Hsla inverse_text;
  Hsla inverse_border;
  Hsla accent_tint;
  Hsla accent_foreground;
  Hsla accent_border;
  std::array<Hsla, 2> brand;  // normal, hover
  Hsla brand_text;
  Hsla brand_border;
  Hsla success;
  Hsla warning;
  Hsla danger;
  Hsla field;
  Hsla handle;  // the keyboard focus ring
  Hsla icon;
  Hsla fill_alt;
  Hsla text_alt;
  Hsla control;
  Hsla control_text;
  Hsla panel_alt;  // output blocks inside a sheet (a command's output, a crash report)
  Hsla overlay_border;  // the border of a raised surface
  Hsla shadow;
  Hsla scrim;  // the backdrop behind a sheet or the palette
  Hsla selection;
  Hsla tree_guide;  // indent guides of nested rows

  std::array<Hsla, 8> lanes;
  std::array<Hsla, 12> avatars;

  std::string_view code_theme;                       // the id of the selected code theme
  std::optional<std::array<Hsla, 10>> code_palette;  // none for the default code theme

  friend bool operator==(const Theme&, const Theme&) = default;
};

// Installs `theme` as the application's Theme, and the window prompts' look with it: a prompt
// is drawn as the sheets are, in the theme the window has (light, dark, high contrast).
void install(Theme theme, frame::App& app);

// Whether installing `b` over `a` would change nothing: every colour compared bit for bit (0
// and -0 differ, the same NaN is equal), the tint alphas as numbers, the flags, the code
// theme's id and adjusted palette.
bool same_bits(const Theme& a, const Theme& b);

}  // namespace zorv_ui::theme
