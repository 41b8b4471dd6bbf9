/*
 * Runs the kit's start-up in a headless app and inspects what it leaves behind: the Theme, the key
 * bindings and a font family that resolves. Bindings are compared as a folded list of contexts,
 * which pins both their order and their number for each context. The success cases install the
 * real text system; the failure case keeps the app's default one, so that registration fails.
 */
#include "zorv_ui/init.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "frame/fonts/text_system.h"
#include "frame/headless/headless.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui {
namespace {

using theme::Theme;

// The key context of each binding in the keymap, in the order they were bound, runs of one
// context folded into "context ×count".
std::vector<std::string> bound_contexts(frame::App& app) {
  std::vector<std::string> out;
  std::string last;
  int run = 0;
  // The check skips the empty run that exists before the first binding, so an empty keymap gives
  // an empty list.
  auto flush = [&] {
    if (run) out.push_back(last + " x" + std::to_string(run));
  };
  for (const frame::KeyBinding& b : app.keymap().bindings()) {
    std::string name = "?";
    for (const char* context : {"ZorvTextField", "ZorvMenu", "ZorvSheet", "ZorvSheetButtons"}) {
      frame::KeyContext k{frame::SharedString(std::string_view(context))};
      // Each predicate is tried against one context on its own. A binding without a predicate, or
      // one that none of these contexts satisfies alone, stays "?"; if several match, the last in
      // the list wins.
      if (b.predicate() && b.predicate()->eval(std::span<const frame::KeyContext>(&k, 1))) name = context;
    }
    if (name != last) {
      flush();
      last = name;
      run = 0;
    }
    ++run;
  }
  // The loop writes a run out only when the next one starts, so the final run is still pending
  // here.
  flush();
  return out;
}

// The text field's keys, then the context menu's, then the modal sheet's.
const std::vector<std::string> kKitKeys = {"ZorvTextField x29", "ZorvMenu x6", "ZorvSheet x5",
                                           "ZorvSheetButtons x1"};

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
    // A new app for each appearance starts with its own keymap; reusing one would add the bindings
    // of earlier rounds to the counts.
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
    EXPECT_EQ(bound_contexts(t.app()), kKitKeys);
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
  // Shows that no Theme was set even briefly, which the check for a present global alone would
  // not.
  EXPECT_EQ(theme_changes, 0);
}

}  // namespace
}  // namespace zorv_ui
