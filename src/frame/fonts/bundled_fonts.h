#pragma once

// The Geist fonts carried inside the program: Geist Regular, Medium, SemiBold and Bold,
// Geist Mono Regular and Medium, and Geist Italic, in that order. The bytes live for the
// life of the program.

#include <cstdint>
#include <span>
#include <string_view>

namespace frame::fonts {

struct BundledFont {
  std::string_view name;  // the file name, e.g. "Geist-Regular.ttf"
  std::span<const uint8_t> bytes;
};

std::span<const BundledFont> bundled_fonts();
// The bytes of the bundled font file named `name`, or an empty span.
std::span<const uint8_t> bundled_font(std::string_view name);

}  // namespace frame::fonts
