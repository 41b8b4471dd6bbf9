/*
 * Checks an icon's colour, size and pixels. The first two tests read the icon entries of a
 * headless scene; the last captures a rendered frame, because only pixels show how the image is
 * filled.
 */
#include "zorv_ui/components/icon.h"

#include <gtest/gtest.h>

#include "frame/div.h"
#include "frame/text.h"
#include "zorv_ui/kit_testing.h"
#include "zorv_ui/theme/color.h"

namespace zorv_ui::components {
namespace {

using theme::Theme;

TEST(Icon, WithoutAColourItFollowsTheTheme) {
  zorv_ui::testing::KitApp k;
  auto w = k.t.open_view({200, 40}, [](frame::Window&, frame::App&) {
    return frame::h_flex().child(Icon(IconName::Tag, 16)).child(Icon(IconName::Branch, 13, theme::hsla_of(0x123456)));
  });
  ASSERT_EQ(w.scene().icons().size(), 2u);
  EXPECT_EQ(w.scene().icons()[0].path, "icons/tag.svg");
  EXPECT_EQ(w.scene().icons()[0].color, Theme(false, false).icon);
  EXPECT_EQ(w.scene().icons()[1].color, theme::hsla_of(0x123456));

  // The theme is looked up during rendering, so after the global is replaced the window must be
  // refreshed and drawn before the scene can show the new colour.
  k.app().set_global(Theme(true, false));
  w.window().refresh();
  k.t.run_until_parked();
  EXPECT_EQ(w.scene().icons()[0].color, Theme(true, false).icon);
  EXPECT_EQ(w.scene().icons()[1].color, theme::hsla_of(0x123456)) << "a given colour stays";
}

// The children ask for 16 + 15 + 100 = 131 px in a row of 20 px. The wide last child creates the
// pressure that would squeeze an icon able to shrink.
TEST(Icon, KeepsItsSizeInARowTooNarrow) {
  zorv_ui::testing::KitApp k;
  auto w = k.t.open_view({200, 40}, [](frame::Window&, frame::App&) {
    return frame::h_flex()
        .w(frame::px(20))
        .child(Icon(IconName::Folder, 16))
        .child(Icon(IconName::File, 15))
        .child(frame::div().w(frame::px(100)).h(frame::px(10)));
  });
  ASSERT_EQ(w.scene().icons().size(), 2u);
  EXPECT_EQ(w.scene().icons()[0].bounds.size, (frame::Size<float>{16, 16}));
  EXPECT_EQ(w.scene().icons()[1].bounds.size, (frame::Size<float>{15, 15}));
}

TEST(Icon, IsDrawnAsAMaskInItsColour) {
  zorv_ui::testing::KitApp k;
  auto shaper = zorv_ui::testing::use_kit_fonts(k.t);
  ASSERT_TRUE(shaper);
  auto w = k.t.open_view({48, 48}, [](frame::Window&, frame::App&) {
    return frame::div().size_full().bg(frame::rgb(0xFFFFFF)).child(Icon(IconName::Minus, 48, theme::hsla_of(0xC02020)));
  });
  // The capture is attached before the explicit draw, so that the frame read below is the one
  // drawn with it in place.
  auto capture = frame::gpu::WindowCapture::attach(w.platform_window(), *shaper, k.app().asset_source());
  ASSERT_TRUE(capture.has_value()) << capture.error().message();
  w.draw();
  const frame::gpu::Screenshot& shot = (*capture)->last_frame();
  // The minus is one stroke across the middle.
  EXPECT_TRUE(zorv_ui::testing::near(shot.pixel(24, 24), zorv_ui::testing::rgba8(theme::hsla_of(0xC02020)), 6))
      << int(shot.pixel(24, 24).r) << "," << int(shot.pixel(24, 24).g) << "," << int(shot.pixel(24, 24).b);
  // This point lies above the stroke and must keep the white background; a solid square in the
  // icon's colour would fail here.
  EXPECT_EQ(shot.pixel(24, 8), (frame::gpu::Rgba8{255, 255, 255, 255}));
}

}  // namespace
}  // namespace zorv_ui::components
