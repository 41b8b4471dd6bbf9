/*
 * Draws menus in a headless window and checks what reached the screen: bounds, fills, glyph
 * colours, focus and the number of frames. Screen builds the application, an owner view and a
 * window, and opens menus through MenuAtPointer as a real view would; the tests then drive the
 * pointer, the keyboard or the open path. Submenu placement takes more than one frame, so a test
 * that draws a single frame sees the measuring stage, while one that runs until parked sees the
 * settled result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "frame/div.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/test_support.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::menu {
namespace {

using namespace std::chrono_literals;
using components::testing::fill_of;
using theme::Theme;

// Expected colours are taken from this theme, so the comparisons hold as long as the kit
// application draws with an equal one.
const Theme kLight(false, false);

// A view with a context menu at the pointer: what the application's views do.
struct Owner {
  MenuAtPointer menu;
  frame::FocusHandle focus;
  frame::FocusHandle elsewhere;
  frame::AnyElement render(frame::Window&, frame::Context<Owner>&) {
    return frame::into_element(frame::div()
                                   .id("owner")
                                   .size_full()
                                   .track_focus(focus)
                                   .child(frame::div().id("elsewhere").size(frame::px(10)).track_focus(elsewhere))
                                   .child(menu.render()));
  }
};

// Member order matters: the window goes first on destruction, then the owner entity, and the
// application that made both goes last. The window is optional because it can be opened only once
// the owner exists.
struct Screen {
  zorv_ui::testing::KitApp kit;
  frame::Entity<Owner> owner;
  std::optional<frame::headless::TestWindow> w;

  explicit Screen(frame::Size<float> size = {800, 600}) {
    ContextMenu::bind_keys(kit.app());
    owner = kit.app().new_entity<Owner>([](frame::Context<Owner>& cx) {
      // The braces fill the members in declaration order: a closed menu, then two separate focus
      // handles.
      return Owner{{}, cx.focus_handle(), cx.focus_handle()};
    });
    // The callback captures `this`, so a Screen must stay where it was built while its window
    // lives.
    w.emplace(kit.t.open_window(size, [this](frame::Window&, frame::App&) { return owner; }));
    // Gives the menu a previous focus to return to; the focus test depends on it.
    w->window().focus(owner.read(app()).focus);
    kit.t.run_until_parked();
  }
  frame::App& app() { return kit.app(); }
  void open(std::vector<MenuItem> items, frame::Point<float> at) {
    // The menu opens at the pointer, so the pointer has to be there first.
    w->mouse_move(at);
    kit.app().update_window(w->handle().id(), [&](frame::Window& window, frame::App& a) {
      owner.update(a, [&](Owner& o, frame::Context<Owner>& cx) { o.menu.open(std::move(items), window, a, cx.entity_id()); });
    });
    kit.t.run_until_parked();
  }
  // Needs an open menu, since the optional is dereferenced unchecked.
  frame::Entity<ContextMenu> menu() { return *owner.read(app()).menu.menu(); }
  const ContextMenu& read() { return menu().read(app()); }
  // A missing element records a failure and yields empty bounds, so the test runs on and may
  // report follow-up failures.
  frame::Bounds bounds(const frame::ElementId& id) {
    auto b = w->bounds_of(id);
    EXPECT_TRUE(b.has_value()) << id.text();
    return b.value_or(frame::Bounds{});
  }
  // Bounds of row i of a level (rows of every level share their ids, so the last drawn wins).
  frame::Bounds row(size_t level, size_t i) {
    // Of the rows with this index, the one whose centre lies in the level's panel is taken. A row
    // scrolled out of its panel therefore counts as missing.
    auto all = w->window().all_element_bounds(frame::ElementId("item", i));
    frame::Bounds panel = bounds(frame::ElementId("menu-panel", level));
    for (const frame::Bounds& b : all)
      if (panel.contains(b.center())) return b;
    ADD_FAILURE() << "no row " << i << " on level " << level;
    return {};
  }
};

// The tests address these rows by index: 0 has a detail line, 1 is the separator, 2 is the Reset
// submenu, 3 is a danger row and 4 is both danger and disabled. Inside Reset, row 2 is a submenu
// again, so the open path {2, 2} shows three panels.
std::vector<MenuItem> reset_menu() {
  MenuItem del = MenuItem::make_action("Delete branch", [](frame::Window&, frame::App&) {});
  del.danger = true;
  MenuItem off = MenuItem::make_action("Delete remote", [](frame::Window&, frame::App&) {});
  off.danger = true;
  off.disabled = true;
  MenuItem detailed = MenuItem::make_action("Checkout", [](frame::Window&, frame::App&) {});
  detailed.detail = "Switch the work tree to it";
  MenuItem nested = MenuItem::submenu("More", {MenuItem::make_action("Deeper", [](frame::Window&, frame::App&) {})});
  std::vector<MenuItem> items = {
      detailed,
      MenuItem::separator(),
      MenuItem::submenu("Reset", {MenuItem::make_action("Soft", [](frame::Window&, frame::App&) {}),
                                  MenuItem::make_action("Hard", [](frame::Window&, frame::App&) {}), nested}),
      del,
      off,
  };
  return items;
}

TEST(ContextMenuRenderTest, RowsSeparatorsAndTheirColours) {
  Screen v;
  v.open(reset_menu(), {100, 100});
  v.kit.t.advance_clock(200ms);  // past the fade-in
  frame::Bounds panel = v.bounds(frame::ElementId("menu-panel", 0));
  EXPECT_EQ(panel.origin, (frame::Point<float>{100, 100})) << "at the pointer";
  EXPECT_GE(panel.size.width, kMenuMinWidth);
  EXPECT_EQ(fill_of(v.w->scene(), panel), kLight.elevated);
  frame::Bounds checkout = v.row(0, 0);
  frame::Bounds reset = v.row(0, 2);
  EXPECT_EQ(checkout.size.height, kMenuDetailRowHeight);
  EXPECT_EQ(reset.size.height, kMenuRowHeight);
  EXPECT_EQ(reset.origin.y - (checkout.origin.y + checkout.size.height), 9) << "a separator takes 9 px";
  EXPECT_EQ(checkout.origin.x, panel.origin.x + 5) << "1 px border and 4 px padding";

  // Takes the first glyph that starts in the box. The second check, one pixel higher, also accepts
  // an origin just below the lower edge. With no glyph found the result is empty, so a missing
  // label cannot pass as the right colour.
  auto glyph_color = [&](const frame::Bounds& b) -> std::optional<frame::Hsla> {
    for (const frame::GlyphSprite& g : v.w->scene().glyphs())
      if (b.contains(g.origin) || b.contains({g.origin.x, g.origin.y - 1})) return g.color;
    return std::nullopt;
  };
  EXPECT_EQ(glyph_color(v.row(0, 3)), kLight.danger);
  EXPECT_EQ(glyph_color(v.row(0, 4)), kLight.text_faint) << "disabled wins over danger";
  EXPECT_EQ(glyph_color(checkout), kLight.text);

  // The pointer highlights an enabled row, and never a disabled one.
  v.w->mouse_move(v.row(0, 3).center());
  EXPECT_EQ(fill_of(v.w->scene(), v.row(0, 3)), kLight.row_active);
  v.w->mouse_move(v.row(0, 4).center());
  EXPECT_FALSE(fill_of(v.w->scene(), v.row(0, 4)).has_value());
  v.w->mouse_down(v.row(0, 4).center());
  EXPECT_FALSE(fill_of(v.w->scene(), v.row(0, 4)).has_value()) << "no pressed look either";
}

TEST(ContextMenuRenderTest, ASubmenuIsMeasuredOnItsFirstFrameAndPlacedOnTheNext) {
  Screen v;
  v.open(reset_menu(), {100, 100});
  v.w->mouse_move(v.row(0, 2).center());
  v.kit.t.advance_clock(150ms);
  ASSERT_EQ(v.read().open_path(), std::vector<size_t>{2}) << "the pointer rested 150 ms on Reset";

  // Open it again and look at one frame only.
  v.menu().update(v.app(), [](ContextMenu& m, ContextMenu::Cx& cx) {
    // Closing has to forget where the submenu was measured; with the old bounds still stored, the
    // reopened panel would be placed at once and the measuring frame would never show. The index
    // is ignored when nothing is opened.
    m.set_open_path(0, false, 0);
    m.set_open_path(0, true, 2);
    cx.notify();
  });
  // Running until parked would also draw the frame that the new measurement asks for.
  v.app().draw_windows();  // one frame only
  frame::Bounds root = v.bounds(frame::ElementId("menu-panel", 0));
  frame::Bounds first = v.bounds(frame::ElementId("menu-panel", 1));
  // The unplaced panel sits at the root's full width and at its top, with no gap.
  EXPECT_EQ(first.origin, (frame::Point<float>{root.origin.x + root.size.width, root.origin.y}));
  EXPECT_EQ(fill_of(v.w->scene(), first), kLight.elevated.alpha_scaled(0)) << "present, but not seen";

  v.kit.t.run_until_parked();
  frame::Bounds placed = v.bounds(frame::ElementId("menu-panel", 1));
  frame::Bounds anchor = v.row(0, 2);
  EXPECT_EQ(placed.origin.x, root.origin.x + root.size.width + 4);
  // The 5 px are the submenu's own border and padding. With the root at y 100, Checkout spans 105
  // to 149 and the separator ends at 158, where Reset starts; the submenu goes to 153 and its
  // first row lands on 158 again.
  EXPECT_EQ(placed.origin.y, anchor.origin.y - 5);
  EXPECT_EQ(v.row(1, 0).origin.y, anchor.origin.y) << "its first row level with the parent row";
  EXPECT_EQ(fill_of(v.w->scene(), placed), kLight.elevated);
}

TEST(ContextMenuRenderTest, NearTheRightEdgeSubmenusOpenLeftAndKeepDoingSo) {
  Screen v({1000, 600});
  // With panels 220 px wide, the root ends at 920 and a submenu on its right would reach 1144,
  // past the 1000 px window, so it goes left and spans 476 to 696. The third panel would fit on
  // the right, ending at 920, but has to keep the direction and end at 472.
  v.open(reset_menu(), {700, 100});
  v.menu().update(v.app(), [](ContextMenu& m, ContextMenu::Cx& cx) {
    m.set_open_path(0, true, 2);
    m.set_open_path(1, true, 2);
    cx.notify();
  });
  v.kit.t.run_until_parked();
  frame::Bounds root = v.bounds(frame::ElementId("menu-panel", 0));
  frame::Bounds second = v.bounds(frame::ElementId("menu-panel", 1));
  frame::Bounds third = v.bounds(frame::ElementId("menu-panel", 2));
  EXPECT_EQ(second.origin.x + second.size.width, root.origin.x - 4);
  EXPECT_LT(third.origin.x + third.size.width, second.origin.x) << "left again, though the right had room";
  EXPECT_EQ(third.origin.x + third.size.width, second.origin.x - 4);
}

TEST(ContextMenuRenderTest, AStillMenuAsksForNoFrames) {
  Screen v;
  v.open(reset_menu(), {100, 100});
  v.menu().update(v.app(), [](ContextMenu& m, ContextMenu::Cx& cx) {
    m.set_open_path(0, true, 2);
    cx.notify();
  });
  // Long enough for the fade-in and the measuring frames to finish, so a frame in the next second
  // would be one that nobody needed.
  v.kit.t.advance_clock(1s);
  size_t frames = v.w->platform_window().frames_presented();
  v.kit.t.advance_clock(1s);
  EXPECT_FALSE(v.w->window().is_dirty());
  EXPECT_EQ(v.w->platform_window().frames_presented(), frames);

  // The recorder itself: equal bounds change nothing; any move stores and asks.
  GeometryCell& g = *v.read().geometry();
  // The bounds are copied and the temporary borrow ends with this statement, which leaves the cell
  // free for the writes below.
  frame::Bounds panel0 = *g.read()->panels[0];
  // Takes off the 1 px that recording adds on each side, so a stored width of 220 is passed as 218
  // and grows back to an equal entry.
  frame::Bounds laid_out{{panel0.origin.x + 1, panel0.origin.y + 1}, {panel0.size.width - 2, panel0.size.height - 2}};
  auto weak = v.menu().downgrade();
  EXPECT_FALSE(record_bounds(g, BoundsList::Panel, 0, laid_out, weak, v.w->window()));
  EXPECT_FALSE(v.w->window().is_dirty());
  laid_out.origin.x += 0.5f;
  EXPECT_TRUE(record_bounds(g, BoundsList::Panel, 0, laid_out, weak, v.w->window()));
  EXPECT_TRUE(v.w->window().is_dirty());
  // Level 3 lies past the end of the list, which has to grow to four entries.
  EXPECT_TRUE(record_bounds(g, BoundsList::Anchor, 3, laid_out, weak, v.w->window()));
  ASSERT_EQ(g.read()->anchors.size(), 4u);
  EXPECT_FALSE(g.read()->anchors[1].has_value()) << "a gap stays empty";
  EXPECT_EQ(g.read()->anchors[3], laid_out) << "anchors are kept exact";
}

TEST(ContextMenuRenderTest, APressOutsideEveryPanelAsksToClose) {
  Screen v;
  v.open(reset_menu(), {100, 100});
  v.menu().update(v.app(), [](ContextMenu& m, ContextMenu::Cx& cx) {
    m.set_open_path(0, true, 2);
    cx.notify();
  });
  v.kit.t.run_until_parked();
  frame::Bounds sub = v.bounds(frame::ElementId("menu-panel", 1));
  // Three pixels in from the corner is inside the panel's border and padding but on no row, so the
  // press can neither choose an entry nor count as outside.
  v.w->mouse_down({sub.origin.x + 3, sub.origin.y + sub.size.height - 3});
  v.w->mouse_up({sub.origin.x + 3, sub.origin.y + sub.size.height - 3});
  EXPECT_TRUE(v.owner.read(v.app()).menu.is_open()) << "a press on the submenu";
  // The right button is used so that closing is shown not to depend on the left one.
  v.w->mouse_down({700, 500}, frame::MouseButton::Right);
  EXPECT_FALSE(v.owner.read(v.app()).menu.is_open());
  // The owner's slot and the application-wide record of the open menu have to be cleared together.
  EXPECT_FALSE(ContextMenu::is_open(v.app()));
}

TEST(ContextMenuRenderTest, TheFocusGoesBackUnlessTheActionMovedIt) {
  Screen v;
  frame::FocusHandle owner_focus = v.owner.read(v.app()).focus;
  v.open(reset_menu(), {100, 100});
  EXPECT_TRUE(v.read().focus_handle().is_focused(v.w->window()));
  v.w->keystrokes("escape");
  EXPECT_FALSE(v.owner.read(v.app()).menu.is_open());
  EXPECT_TRUE(owner_focus.is_focused(v.w->window()));

  frame::FocusHandle elsewhere = v.owner.read(v.app()).elsewhere;
  // The action moves the focus itself, and closing the menu afterwards must not pull it back to
  // the owner.
  MenuItem rename = MenuItem::make_action("Rename", [elsewhere](frame::Window& w, frame::App&) { w.focus(elsewhere); });
  v.open({rename}, {100, 100});
  // Nothing is selected in a fresh menu, so "down" lands on row 0 and "enter" runs it.
  v.w->keystrokes("down enter");
  EXPECT_FALSE(v.owner.read(v.app()).menu.is_open());
  EXPECT_TRUE(elsewhere.is_focused(v.w->window()));

  // A second menu opened from the open one's slot gives the focus back to the owner.
  v.w->window().focus(owner_focus);
  v.open(reset_menu(), {100, 100});
  // The second menu opens while the first holds the focus. It must end up remembering the owner's
  // handle, not that of the menu it replaces, or escape would have nowhere to return to.
  v.open(reset_menu(), {200, 200});
  EXPECT_TRUE(v.owner.read(v.app()).menu.is_open());
  v.w->keystrokes("escape");
  EXPECT_TRUE(owner_focus.is_focused(v.w->window()));
}

TEST(ContextMenuRenderTest, TheKeyboardScrollsACappedPanel) {
  Screen v({600, 300});
  std::vector<MenuItem> many;
  // Rows without an action can still be selected; only disabled rows and separators are passed
  // over. Forty rows of 28 px need 1120 px, far more than the 284 px cap.
  for (int i = 0; i < 40; ++i) many.push_back(MenuItem::make_action("Row " + std::to_string(i)));
  v.open(std::move(many), {10, 10});
  frame::Bounds panel = v.bounds(frame::ElementId("menu-panel", 0));
  EXPECT_LE(panel.size.height, 300 - 16);
  // With no selection, moving up wraps to the last row, which starts out below the visible part.
  v.w->keystrokes("up");
  ASSERT_EQ(v.read().selection(0), 39u);
  frame::Bounds last = v.row(0, 39);
  EXPECT_LE(last.origin.y + last.size.height, panel.origin.y + panel.size.height);
  EXPECT_GE(last.origin.y, panel.origin.y);
}

}  // namespace
}  // namespace zorv_ui::components::menu
