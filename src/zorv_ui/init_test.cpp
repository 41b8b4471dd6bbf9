#include "zorv_ui/init.h"

#include <gtest/gtest.h>

#include "frame/fonts/text_system.h"
#include "frame/headless/headless.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui {
namespace {

using theme::Theme;

TEST(InitTest, InstallsTheThemeOfTheSystemAppearanceAndBindsTheKitKeys) {
  struct Case {
    frame::WindowAppearance appearance;
    bool dark;
  };
  for (Case c : {Case{frame::WindowAppearance::Light, false}, Case{frame::WindowAppearance::VibrantLight, false},
                 Case{frame::WindowAppearance::Dark, true}, Case{frame::WindowAppearance::VibrantDark, true}}) {
    SCOPED_TRACE(static_cast<int>(c.appearance));
    auto shaper = frame::fonts::TextSystem::create(frame::fonts::TextSystem::Options{.system_fonts = false});
    ASSERT_TRUE(shaper.has_value());
    frame::headless::TestApp t;
    t.platform().set_text_system(shaper->get());
    t.platform().set_appearance(c.appearance);
    ASSERT_TRUE(init(t.app()).has_value());
    const Theme& installed = Theme::global(t.app());
    EXPECT_EQ(installed, Theme(c.dark, false));
    EXPECT_EQ(installed.dark, c.dark);
    EXPECT_FALSE(installed.high_contrast);
    EXPECT_EQ(installed.code_theme, "lorvandel");
    EXPECT_FALSE(installed.code_palette.has_value());
    EXPECT_EQ(installed.background, theme::hsla_of(c.dark ? 0x171214 : 0xFFFCF8));
    EXPECT_EQ(t.app().keymap().bindings().size(), 35u) << "the text field's and the menu's keys";
    EXPECT_NE((*shaper)->font_id(frame::Font("Geist Mono")), 0u);
  }
}

TEST(InitTest, AFontFailureLeavesEverythingElseUndone) {
  frame::headless::TestApp t;  // the fixed text system knows no "Geist"
  int theme_changes = 0;
  frame::Subscription watch = t.app().observe_global<Theme>([&](frame::App&) { ++theme_changes; });
  auto result = init(t.app());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "the bundled font family \"Geist\" is not available after registering it");
  EXPECT_TRUE(t.app().keymap().bindings().empty());
  EXPECT_FALSE(t.app().has_global<Theme>());
  EXPECT_EQ(theme_changes, 0);
}

}  // namespace
}  // namespace zorv_ui
