#pragma once

// The kit's typefaces: Geist (400, 500, 600, 700) and Geist Mono (400, 500), carried inside
// the program and registered with the text system at start-up.

#include <expected>
#include <string>
#include <string_view>

#include "frame/fwd.h"

namespace zorv_ui {

struct FontError {
  enum class Kind { Fonts, MissingFamily };
  Kind kind;
  std::string reason;       // Fonts: the text system's message
  std::string_view family;  // MissingFamily: "Geist" or "Geist Mono"

  static FontError fonts(std::string reason) { return {Kind::Fonts, std::move(reason), {}}; }
  static FontError missing_family(std::string_view family) { return {Kind::MissingFamily, {}, family}; }

  std::string message() const;
  std::string debug() const;
};

// Hands the six font files to the text system and checks that both families resolve to
// something other than its fallback font.
std::expected<void, FontError> register_fonts(frame::App& app);

}  // namespace zorv_ui
