#include "frame/gpu/window_capture.h"

#include <gtest/gtest.h>

#include <expected>
#include <string>

#include "frame/div.h"
#include "frame/gpu/offscreen.h"
#include "frame/text.h"
#include "frame/fonts/bundled_fonts.h"

namespace frame::gpu {
namespace {

using headless::TestApp;
using headless::TestWindow;

// A text system with the bundled fonts, as the program has it; or why it could not be made.
auto capture_text_system() -> std::expected<decltype(fonts::TextSystem::create())::value_type, std::string> {
  auto shaper = fonts::TextSystem::create();
  if (!shaper) return std::unexpected(shaper.error().message());
  std::vector<std::span<const uint8_t>> files;
  for (const fonts::BundledFont& f : fonts::bundled_fonts()) files.push_back(f.bytes);
  if (!(*shaper)->add_fonts(files)) return std::unexpected(std::string("the bundled fonts were refused"));
  return std::move(*shaper);
}

TEST(WindowCapture, AHeadlessWindowDrawsRealTextAndBoxesOnTheGpu) {
  auto shaper = capture_text_system();
  ASSERT_TRUE(shaper.has_value()) << shaper.error();

  TestApp t;
  t.platform().set_text_system(shaper->get());
  TestWindow w = t.open_view({160, 60}, [](Window&, App&) {
    return div()
        .size_full()
        .bg(rgb(0xffffff))
        .child(div()
                   .id("badge")
                   .w(px(60))
                   .h(px(24))
                   .bg(rgb(0x2050ff))
                   .rounded(6)
                   .text_color(rgb(0xffffff))
                   .text_size(px(14))
                   .child(text("Tag")))
        .child(div().w(px(100)).text_color(rgb(0x000000)).text_size(px(14)).child(text("wide words wrap here")));
  });
  auto capture = WindowCapture::attach(w.platform_window(), **shaper, t.app().asset_source());
  ASSERT_TRUE(capture.has_value()) << "headless rendering could not start: " << capture.error().message();
  w.draw();
  ASSERT_GE((*capture)->frames(), 1u);
  const Screenshot& shot = (*capture)->last_frame();
  ASSERT_EQ(shot.width(), 160u);
  ASSERT_EQ(shot.height(), 60u);

  auto badge = w.bounds_of(ElementId("badge"));
  ASSERT_TRUE(badge.has_value());
  Rgba8 fill = shot.pixel(static_cast<int32_t>(badge->right()) - 3, static_cast<int32_t>(badge->bottom()) - 4);
  EXPECT_EQ(fill, (Rgba8{0x20, 0x50, 0xff, 255})) << "the badge's fill";
  EXPECT_EQ(shot.pixel(0, 0), (Rgba8{255, 255, 255, 255})) << "the badge's rounded corner shows the window";
  // The badge's label is drawn in white on the blue: some pixels of its box are lighter.
  int light = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) light += shot.pixel(x, y).r > 160;
  EXPECT_GT(light, 10);
  // The wrapped words below are dark glyphs on white, on more than one row.
  int dark_rows = 0;
  for (int y = 24; y < 60; ++y) {
    bool dark = false;
    for (int x = 0; x < 100; ++x) dark |= shot.pixel(x, y).r < 100;
    dark_rows += dark;
  }
  EXPECT_GT(dark_rows, 14) << "two rows of text";
}

// A frame drawn again without a change to its scene is not drawn on the GPU: the window keeps
// the pixels it shows, which are those a fresh drawing of that scene gives. A change, a new
// size and a new presenter are drawn.
TEST(WindowCapture, AFrameThatChangesNothingIsNotDrawnAgain) {
  auto shaper = capture_text_system();
  ASSERT_TRUE(shaper.has_value()) << shaper.error();

  TestApp t;
  t.platform().set_text_system(shaper->get());
  std::string label = "Same";
  TestWindow w = t.open_view({120, 40}, [&](Window&, App&) {
    return div().size_full().bg(rgb(0xffffff)).text_color(rgb(0x000000)).child(text(SharedString(label)));
  });
  auto capture = WindowCapture::attach(w.platform_window(), **shaper, t.app().asset_source());
  ASSERT_TRUE(capture.has_value()) << "headless rendering could not start: " << capture.error().message();
  w.draw();
  ASSERT_EQ((*capture)->frames(), 1u);
  const Screenshot first = (*capture)->last_frame();

  const size_t presented = w.platform_window().frames_presented();
  w.window().refresh();
  w.draw();
  EXPECT_EQ(w.platform_window().frames_presented(), presented + 1) << "the frame was drawn";
  EXPECT_EQ((*capture)->frames(), 1u) << "but not again on the GPU";
  auto fresh = OffscreenRenderer::create(shaper->get(), t.app().asset_source());
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
  const Screenshot again = (*fresh)->render(w.scene(), {120, 40}, 1);
  ASSERT_EQ(again.width(), first.width());
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 120; ++x) ASSERT_EQ(again.pixel(x, y), first.pixel(x, y)) << x << ", " << y;

  label = "Changed";
  w.window().refresh();
  w.draw();
  EXPECT_EQ((*capture)->frames(), 2u) << "a changed scene is drawn";
  EXPECT_NE((*capture)->last_frame().image.rgba, first.image.rgba);

  w.resize({140, 40});
  w.draw();
  EXPECT_EQ((*capture)->frames(), 3u) << "a new size is drawn";
  EXPECT_EQ((*capture)->last_frame().width(), 140u);

  auto second = WindowCapture::attach(w.platform_window(), **shaper, t.app().asset_source());
  ASSERT_TRUE(second.has_value());
  w.window().refresh();
  w.draw();
  EXPECT_EQ((*second)->frames(), 1u) << "a new presenter gets the frame it has not seen";
}

}  // namespace
}  // namespace frame::gpu
