#pragma once

// The built-in code themes: each row belongs to the light or the dark mode and carries ten
// syntax colours, except the two rows of the default, which take theirs from the Theme.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zorv_ui::theme {

inline constexpr std::string_view kDefaultCodeTheme = "lorvandel";

struct CodeTheme {
  std::string_view id;    // stored in the settings; unique within a mode
  std::string_view name;  // shown in the settings
  // foreground, comment, keyword, string, number, function, type, property, attribute,
  // punctuation, as 0xRRGGBB; none for the default rows.
  std::optional<std::array<uint32_t, 10>> palette;
  bool dark;
};

// Twelve light rows, then nineteen dark rows; each mode's default row comes first.
std::span<const CodeTheme> code_themes();

}  // namespace zorv_ui::theme
