#pragma once

// Helpers of the kit's tests: a headless App that serves the kit's icons with a Theme
// installed, and the real text system with the kit's fonts for screenshots. Header-only so
// that it stays out of the library.

#include <gtest/gtest.h>

#include <memory>

#include "frame/fonts/text_system.h"
#include "frame/gpu/window_capture.h"
#include "frame/headless/headless.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::testing {

inline frame::App::Options kit_options() {
  frame::App::Options options;
  options.assets = assets();
  return options;
}

// A test App with the kit's assets and the light Theme.
struct KitApp {
  frame::headless::TestApp t{kit_options()};
  KitApp() { t.app().set_global(theme::Theme(false, false)); }
  frame::App& app() { return t.app(); }
};

// The real shaper with only the kit's fonts (no system fonts, so results do not depend on the
// machine), registered through the kit.
inline std::unique_ptr<frame::fonts::TextSystem> use_kit_fonts(frame::headless::TestApp& t) {
  auto shaper = frame::fonts::TextSystem::create(frame::fonts::TextSystem::Options{.system_fonts = false});
  EXPECT_TRUE(shaper.has_value());
  if (!shaper) return nullptr;
  t.platform().set_text_system(shaper->get());
  auto registered = register_fonts(t.app());
  EXPECT_TRUE(registered.has_value()) << registered.error().message();
  return std::move(*shaper);
}

// An 8-bit colour channel of a theme colour drawn opaque.
inline frame::gpu::Rgba8 rgba8(frame::Hsla c) {
  frame::Rgba r = c.to_rgba();
  auto byte = [](float v) { return static_cast<uint8_t>(v * 255.0f + 0.5f); };
  return {byte(r.r), byte(r.g), byte(r.b), byte(r.a)};
}

// Whether two pixels differ by at most `tolerance` in every channel.
inline bool near(frame::gpu::Rgba8 a, frame::gpu::Rgba8 b, int tolerance = 3) {
  auto d = [](uint8_t x, uint8_t y) { return std::abs(int(x) - int(y)); };
  return d(a.r, b.r) <= tolerance && d(a.g, b.g) <= tolerance && d(a.b, b.b) <= tolerance && d(a.a, b.a) <= tolerance;
}

}  // namespace zorv_ui::testing
