#include "zorv_ui/fonts.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <span>

#include "frame/app.h"
#include "frame/fonts/bundled_fonts.h"
#include "frame/text_system.h"

namespace zorv_ui {

namespace {

constexpr std::array<std::string_view, 6> kFontFiles{
    "Geist-Regular.ttf", "Geist-Medium.ttf",      "Geist-SemiBold.ttf",
    "Geist-Bold.ttf",    "GeistMono-Regular.ttf", "GeistMono-Medium.ttf",
};
constexpr std::array<std::string_view, 2> kFamilies{"Geist", "Geist Mono"};

frame::FontId resolve(frame::App& app, std::string_view family) {
  return app.text_system().font_id(frame::Font(frame::SharedString(family)));
}

}  // namespace

std::string FontError::message() const {
  if (kind == Kind::Fonts) return "could not register the bundled fonts: " + reason;
  return fmt::format("the bundled font family \"{}\" is not available after registering it", family);
}

std::string FontError::debug() const {
  if (kind == Kind::Fonts) return fmt::format("Fonts {{ reason: {:?} }}", reason);
  return fmt::format("MissingFamily {{ family: {:?} }}", family);
}

std::expected<void, FontError> register_fonts(frame::App& app) {
  std::array<std::span<const uint8_t>, kFontFiles.size()> files;
  for (size_t i = 0; i < files.size(); ++i) files[i] = frame::fonts::bundled_font(kFontFiles[i]);
  if (auto added = app.text_system().add_fonts(files); !added) {
    return std::unexpected(FontError::fonts(added.error().message()));
  }
  // Key symbols of the key hints: Geist's return arrow reads as a "P" at their 11 px, and it
  // has no erase keys, which Geist Mono then gave at its own, smaller design.
  static constexpr char32_t kKeySymbols[] = {U'\u21A9', U'\u232B', U'\u2326'};
  app.text_system().take_from_system_fonts(kKeySymbols);
  // A family that is not there resolves to the fallback font, like this one.
  frame::FontId fallback = resolve(app, "Zorv No Such Family");
  for (std::string_view family : kFamilies) {
    if (resolve(app, family) == fallback) return std::unexpected(FontError::missing_family(family));
  }
  return {};
}

}  // namespace zorv_ui
