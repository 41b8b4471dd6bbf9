/*
 * Paints one row through interactive_surface in a small window and reads back its fill and focus
 * ring while simulated input arrives. Surface bundles the app, the window and the two probes, and
 * each case gets a fresh one so that pointer and keyboard state do not carry over. After input,
 * the tests call run_until_parked before looking at the scene, so pending work has finished.
 */
#include "zorv_ui/components/row_surface.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/test_support.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::rows {
namespace {

using frame::Hsla;
using theme::Theme;

// The row sits at the window's origin and leaves a margin in the 120 by 40 window. The point (50,
// 14) is its centre, and (110, 35) lies outside it but still in the window.
const frame::Bounds kRow{{0, 0}, {100, 28}};

// The kit is declared before the window, so the window is destroyed first, while the app it was
// opened in still exists.
struct Surface {
  zorv_ui::testing::KitApp kit;
  std::optional<frame::headless::TestWindow> window;

  // The active colour is the installed Theme's `row_active`.
  Surface(std::optional<Hsla> fill, RowFlags flags) {
    // Captures the fill and flags by value, because the view is rendered again after the
    // constructor has returned. The theme is fetched inside for the same reason: each render sees
    // the one installed at that time.
    window.emplace(kit.t.open_view({120, 40}, [=](frame::Window& w, frame::App& app) {
      frame::Div row = frame::h_flex().id("row").w(frame::px(100)).h(frame::px(28)).rounded(6);
      return frame::div().size_full().child(
          interactive_surface(std::move(row), Theme::global(app), w, fill, Theme::global(app).row_active, flags));
    }));
  }
  std::optional<Hsla> fill() { return components::testing::fill_of(window->scene(), kRow); }
  // Looks for the exact shadow the surface adds, in the light theme's handle colour, so it would
  // not find the ring under a dark theme.
  bool ring() {
    for (const frame::Shadow& s : window->scene().shadows())
      if (s.inset && s.spread == 2 && s.blur == 0 && s.color == Theme(false, false).handle) return true;
    return false;
  }
};

TEST(RowSurfaceTest, RestHoverAndPressedFills) {
  const Theme t(false, false);
  const Hsla own = theme::hsla_of(0x336699);
  struct Case {
    const char* name;
    std::optional<Hsla> fill;
    RowFlags flags;
    std::optional<Hsla> rest, hover, pressed;
  };
  // Each row lists the fill at rest, hovered and pressed. An empty value means no background is
  // painted, which differs from a transparent colour. The disabled cases repeat one value three
  // times because their hover and pressed styles are never attached.
  const std::vector<Case> cases{
      {"no fill", std::nullopt, {}, std::nullopt, t.hover, t.pressed},
      {"resting fill", own, {}, own, theme::over(t.hover, own), theme::over(t.pressed, own)},
      {"active wins over the fill", own, {.active = true}, t.row_active, theme::over(t.hover, t.row_active),
       theme::over(t.pressed, t.row_active)},
      {"disabled keeps its fill, dimmed, under the pointer too", own, {.disabled = true},
       own.alpha_scaled(kDisabledOpacity), own.alpha_scaled(kDisabledOpacity), own.alpha_scaled(kDisabledOpacity)},
      {"disabled without fill stays transparent", std::nullopt, {.disabled = true}, std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s(c.fill, c.flags);
    EXPECT_EQ(s.fill(), c.rest);
    s.window->mouse_move({50, 14});
    s.kit.t.run_until_parked();
    EXPECT_EQ(s.fill(), c.hover);
    s.window->mouse_down({50, 14});
    s.kit.t.run_until_parked();
    EXPECT_EQ(s.fill(), c.pressed);
    // Releasing the button leaves the pointer over the row, so the fill goes back to hover and not
    // to rest.
    s.window->mouse_up({50, 14});
    s.kit.t.run_until_parked();
    EXPECT_EQ(s.fill(), c.hover);
  }
}

TEST(RowSurfaceTest, TheFocusRingShowsOnlyAfterKeyboardInput) {
  struct Case {
    const char* name;
    RowFlags flags;
    bool ring_after_keys;
  };
  const std::vector<Case> cases{
      {"focused", {.focus = RowFocus::Focused}, true},
      {"unfocused", {.focus = RowFocus::Unfocused}, false},
      {"never focusable", {.focus = RowFocus::Never}, false},
      {"focused but disabled", {.disabled = true, .focus = RowFocus::Focused}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s(std::nullopt, c.flags);
    EXPECT_FALSE(s.ring()) << "no keyboard input yet";
    // The key itself does not matter; any keyboard input is meant to make the window's focus
    // visible.
    s.window->keystrokes("a");
    s.kit.t.run_until_parked();
    EXPECT_EQ(s.ring(), c.ring_after_keys);
    // Clicks beside the row, so the ring disappears because of the pointer input itself and not
    // through a press on the row.
    s.window->mouse_down({110, 35});
    s.window->mouse_up({110, 35});
    s.kit.t.run_until_parked();
    EXPECT_FALSE(s.ring()) << "pointer input hides it";
  }
}

TEST(RowSurfaceTest, AThemeChangeShowsAtTheNextRender) {
  Surface s(std::nullopt, {.active = true});
  EXPECT_EQ(s.fill(), Theme(false, false).row_active);
  s.kit.app().set_global(Theme(true, false));
  // The surface picks its colours while rendering, so the new theme appears once the view has been
  // rendered again.
  s.window->window().refresh();
  s.kit.t.run_until_parked();
  EXPECT_EQ(s.fill(), Theme(true, false).row_active);
  s.window->mouse_move({50, 14});
  s.kit.t.run_until_parked();
  // Hovering after the switch shows that the blended overlay was also rebuilt from the dark theme
  // and does not linger from the first render.
  EXPECT_EQ(s.fill(), theme::over(Theme(true, false).hover, Theme(true, false).row_active));
}

}  // namespace
}  // namespace zorv_ui::components::rows
