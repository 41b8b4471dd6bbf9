/*
 * Drives a context menu with scripted keys, pointer events and clock steps, then compares a
 * one-line summary of selection, open submenus, active level and outcome. Shown owns the app, the
 * menu and the window; its play method feeds the steps in and state reads the result back, so a
 * whole interaction fits in one table row. Other tests create menus directly to see which one the
 * app counts as open, and when. The flattening and placement tests need no app: they pass plain
 * values to flatten_items and place_submenu.
 */
#include "zorv_ui/components/menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/div.h"
#include "zorv_ui/test_support.h"

namespace zorv_ui::components::menu {
namespace {

using namespace std::chrono_literals;

// A menu drawn in a window and focused, with the kit's menu keys bound.
struct Shown {
  // Declared first, so it is built before and destroyed after the menu handle, the subscription
  // and the window, which all depend on it.
  zorv_ui::testing::KitApp kit;
  frame::Entity<ContextMenu> menu;
  int closed = 0;
  // The item factory gets this by reference and the actions it builds increment it, so it counts
  // actions that ran, separately from close requests.
  int ran = 0;
  frame::Subscription closing;
  // Empty until the constructor has made the menu, because the view that fills the window draws
  // that menu.
  std::optional<frame::headless::TestWindow> w;

  explicit Shown(std::function<std::vector<MenuItem>(int& ran)> items) {
    ContextMenu::bind_keys(kit.app());
    menu = kit.app().new_entity<ContextMenu>([&](ContextMenu::Cx& cx) { return ContextMenu(items(ran), cx); });
    // The callback writes through this, so a Shown has to stay at the address where it was built.
    closing = kit.app().subscribe<CloseRequested>(
        menu, [this](const frame::Entity<ContextMenu>&, const CloseRequested&, frame::App&) { ++closed; });
    w.emplace(kit.t.open_view({800, 600}, [this](frame::Window&, frame::App&) {
      return frame::div().size_full().child(frame::AnyView::from(menu));
    }));
    // Keystrokes are dispatched from the focused element, so the menu needs the focus before the
    // first key step.
    w->window().focus(read().focus_handle());
    kit.t.run_until_parked();
  }
  frame::App& app() { return kit.app(); }
  const ContextMenu& read() { return menu.read(app()); }
  // Gives fn the menu with its context, then lets ready work finish. A timer that is not yet due
  // stays pending, so "hover:0.4" alone selects the row but opens nothing until a wait step moves
  // the clock.
  template <class F>
  void run(F fn) {
    menu.update(app(), [&](ContextMenu& m, ContextMenu::Cx& cx) { fn(m, cx); });
    kit.t.run_until_parked();
  }

  // "key:down", "hover:L.i", "leave:L.i", "click:L.i", "wait:<ms>"; several separated by spaces.
  void play(const std::string& script) {
    std::istringstream in(script);
    std::string step;
    while (in >> step) {
      // Splits at the first colon only, so "key:," gives the operation "key" and the argument ",".
      auto colon = step.find(':');
      std::string op = step.substr(0, colon);
      std::string arg = step.substr(colon + 1);
      if (op == "key") {
        w->keystrokes(arg);
      } else if (op == "wait") {
        // Moves the test clock instead of sleeping, which makes 149 ms and 150 ms exact,
        // repeatable boundaries.
        kit.t.advance_clock(std::chrono::milliseconds(std::stoi(arg)));
      } else {
        // "1.2" means level 1, row 2. Rows are item indices, so separators and disabled items
        // count too.
        size_t dot = arg.find('.');
        size_t level = std::stoul(arg.substr(0, dot));
        size_t row = std::stoul(arg.substr(dot + 1));
        if (op == "hover" || op == "leave") {
          run([&](ContextMenu& m, ContextMenu::Cx& cx) { m.hover_row(level, row, op == "hover", cx); });
        } else if (op == "click") {
          run([&](ContextMenu& m, ContextMenu::Cx& cx) { m.click_row(level, row, w->window(), cx); });
        } else {
          // An unknown operation fails the test but does not stop it; the remaining steps still
          // run.
          ADD_FAILURE() << "no step " << step;
        }
      }
    }
  }

  // "sel 4,0 open 4 level 1", then " closed" and " ran N" when those happened.
  std::string state() {
    const ContextMenu& m = read();
    std::string out = "sel ";
    // The root menu is not part of open_path, so there is one level more than open submenus. A
    // path of {4} prints two selections, such as "4,-" while nothing in the submenu is selected.
    size_t levels = m.open_path().size() + 1;
    for (size_t l = 0; l < levels; ++l) {
      if (l) out += ",";
      auto s = m.selection(l);
      out += s ? std::to_string(*s) : "-";
    }
    out += " open ";
    for (size_t i = 0; i < m.open_path().size(); ++i) out += (i ? "," : "") + std::to_string(m.open_path()[i]);
    if (m.open_path().empty()) out += "-";
    out += " level " + std::to_string(m.active_level());
    if (closed) out += " closed";
    // The count is printed, so an action that ran twice would read "ran 2" and fail its case.
    if (ran) out += " ran " + std::to_string(ran);
    return out;
  }
};

// Branch, Blame, ─, Checkout (no action), Reset › (Soft, Mixed disabled, Hard), Delete (disabled,
// danger), Tag › (disabled).
std::vector<MenuItem> standard(int& ran) {
  // Shared by the items that can run something; the reference means the caller's counter must
  // still exist when an action fires.
  auto count = [&ran](frame::Window&, frame::App&) { ++ran; };
  MenuItem mixed = MenuItem::make_action("Mixed", count);
  mixed.disabled = true;
  MenuItem del = MenuItem::make_action("Delete", count);
  del.disabled = true;
  del.danger = true;
  MenuItem tag = MenuItem::submenu("Tag", {MenuItem::make_action("Create", count)});
  tag.disabled = true;
  std::vector<MenuItem> items = {MenuItem::make_action("Branch", count), MenuItem::make_action("Blame", count)};
  // The separator becomes row 2, which puts Checkout at row 3 and Reset at row 4. The scripts rely
  // on these indices.
  items = with_separator(std::move(items));
  // Enabled but without an action: it can be selected, and confirming it closes the menu with
  // nothing run.
  items.push_back(MenuItem::make_action("Checkout"));
  // Soft, Mixed and Hard are rows 0, 1 and 2 of level 1. Mixed is disabled, so Down from Soft goes
  // to 2.
  items.push_back(MenuItem::submenu("Reset", {MenuItem::make_action("Soft", count), mixed,
                                              MenuItem::make_action("Hard", count)}));
  // This row and the next are disabled, so Up with nothing selected passes 6 and 5 and lands on 4.
  items.push_back(del);
  items.push_back(tag);
  return items;
}

// A menu without a selectable row: Up and Down have to give up instead of searching forever. The
// counter is unused because nothing here may run.
std::vector<MenuItem> all_disabled(int&) {
  MenuItem a = MenuItem::make_action("One", [](frame::Window&, frame::App&) {});
  a.disabled = true;
  // The copy takes over the disabled flag, so only the label needs changing.
  MenuItem b = a;
  b.label = "Two";
  return with_separator({a, MenuItem::separator(), b});
}

// Selection wraps at both ends and skips separators and disabled rows. From an untouched menu,
// "down down up up up" visits 0, 1, 0, 4, 3.
TEST(ContextMenuTest, OperationSequences) {
  struct Case {
    const char* script;
    const char* state;
    // Rows that name no factory use the standard menu; the all_disabled rows override it.
    std::vector<MenuItem> (*items)(int&) = standard;
  };
  // Hover selects at once but opens or closes a submenu only after 150 ms. With Reset open,
  // hovering row 3 for 149 ms gives "sel 3,- open 4", and one more millisecond closes the submenu.
  // Hovering the disabled row 5 clears the selection yet leaves the submenu open. Opening by key
  // moves the active level to 1 and selects the first row there, while opening by pointer leaves
  // it at 0.
  const std::vector<Case> cases = {
      {"", "sel - open - level 0"},
      {"key:down", "sel 0 open - level 0"},
      {"key:down key:down key:down", "sel 3 open - level 0"},
      {"key:up", "sel 4 open - level 0"},
      {"key:up key:down", "sel 0 open - level 0"},
      {"key:down key:up", "sel 4 open - level 0"},
      {"key:down key:down key:up key:up key:up", "sel 3 open - level 0"},
      {"key:down", "sel - open - level 0", all_disabled},
      {"key:up key:up", "sel - open - level 0", all_disabled},
      // Submenus by key.
      {"key:up key:right", "sel 4,0 open 4 level 1"},
      {"key:up key:right key:down", "sel 4,2 open 4 level 1"},
      {"key:up key:right key:down key:down", "sel 4,0 open 4 level 1"},
      {"key:up key:right key:left", "sel 4 open - level 0"},
      {"key:up key:right key:left key:left", "sel 4 open - level 0"},
      {"key:left", "sel - open - level 0"},
      {"key:up key:enter", "sel 4,0 open 4 level 1"},
      {"key:down key:right", "sel 0 open - level 0"},
      // A submenu opened by a click stays a level below the keyboard's.
      {"hover:0.4 click:0.4", "sel 4,- open 4 level 0"},
      {"hover:0.4 click:0.4 key:down", "sel 0 open - level 0"},
      {"hover:0.4 click:0.4 key:right", "sel 4,0 open 4 level 1"},
      // Type-ahead.
      {"key:b", "sel 0 open - level 0"},
      {"key:b key:b", "sel 1 open - level 0"},
      {"key:b key:b key:b", "sel 0 open - level 0"},
      {"key:shift-b key:shift-b", "sel 1 open - level 0"},
      {"key:c", "sel 3 open - level 0"},
      {"key:ctrl-b", "sel - open - level 0"},
      {"key:space", "sel - open - level 0"},
      {"key:,", "sel - open - level 0"},
      {"key:d", "sel - open - level 0"},
      {"key:up key:right key:h", "sel 4,2 open 4 level 1"},
      {"key:up key:right key:left key:b", "sel 0 open - level 0"},
      // The pointer and the 150 ms hover intent.
      {"hover:0.4 wait:149", "sel 4 open - level 0"},
      {"hover:0.4 wait:150", "sel 4,- open 4 level 0"},
      {"hover:0.4 wait:100 hover:0.3 wait:150", "sel 3 open - level 0"},
      {"hover:0.4 wait:150 hover:0.3 wait:149", "sel 3,- open 4 level 0"},
      {"hover:0.4 wait:150 hover:0.3 wait:150", "sel 3 open - level 0"},
      {"hover:0.4 wait:150 hover:0.5 wait:150", "sel -,- open 4 level 0"},
      {"hover:0.4 wait:150 hover:1.2 wait:150", "sel 4,2 open 4 level 1"},
      {"hover:0.0 leave:0.0", "sel - open - level 0"},
      {"hover:0.4 wait:150 leave:0.4", "sel 4,- open 4 level 0"},
      {"hover:0.6 wait:150", "sel - open - level 0"},
      // Ending.
      {"key:down key:enter", "sel 0 open - level 0 closed ran 1"},
      {"key:c key:enter", "sel 3 open - level 0 closed"},
      {"click:0.3", "sel - open - level 0"},
      {"click:0.1", "sel - open - level 0 closed ran 1"},
      {"click:0.5", "sel - open - level 0"},
      {"key:escape", "sel - open - level 0 closed"},
      {"key:up key:right key:enter", "sel 4,0 open 4 level 1 closed ran 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // A new app, menu and clock for each case, so no selection, pending hover or type-ahead
    // carries over to the next.
    Shown s(c.items);
    s.play(c.script);
    EXPECT_EQ(s.state(), c.state);
  }
}

// Creating a menu registers it as the open one and asks the previous one to close. A close request
// must clear the registration only if it still belongs to the menu that asks.
TEST(ContextMenuTest, OneMenuIsOpenAtATime) {
  zorv_ui::testing::KitApp kit;
  frame::App& app = kit.app();
  EXPECT_FALSE(ContextMenu::is_open(app));
  auto make = [&] { return app.new_entity<ContextMenu>([](ContextMenu::Cx& cx) { return ContextMenu({}, cx); }); };
  frame::Entity<ContextMenu> a = make();
  std::vector<std::string> events;
  frame::Subscription on_a = app.subscribe<CloseRequested>(
      a, [&](const frame::Entity<ContextMenu>&, const CloseRequested&, frame::App& ap) {
        // Records the registration as it stands when the event arrives, which shows the order of
        // the two steps and not just the end result.
        events.push_back(std::string("a closes, open: ") + (ContextMenu::is_open(ap) ? "yes" : "no"));
      });
  EXPECT_TRUE(ContextMenu::is_open(app));

  // Nothing else touches a here, so its close request can only come from the creation of b.
  frame::Entity<ContextMenu> b = make();
  EXPECT_EQ(events, std::vector<std::string>{"a closes, open: yes"}) << "b registered before a's dismissal arrived";
  EXPECT_TRUE(ContextMenu::is_open(app));

  // A late dismissal of a leaves b registered.
  a.update(app, [](ContextMenu& m, ContextMenu::Cx& cx) { m.cancel(cx); });
  EXPECT_TRUE(ContextMenu::is_open(app));

  b.update(app, [](ContextMenu& m, ContextMenu::Cx& cx) { m.cancel(cx); });
  EXPECT_FALSE(ContextMenu::is_open(app)) << "closed as soon as it asks, though its entity lives";

  frame::Entity<ContextMenu> c = make();
  EXPECT_TRUE(ContextMenu::is_open(app));
  // Drops the last handle without cancelling, so here it is the release of the entity that has to
  // end the registration.
  c = {};
  kit.t.run_until_parked();
  EXPECT_FALSE(ContextMenu::is_open(app)) << "a dropped menu is not open";
}

// Confirming runs the action and closes the menu in one go, while the action itself registers
// another menu. Closing the first must not unregister the second.
TEST(ContextMenuTest, AnActionMayOpenTheNextMenu) {
  // Keeps the new menu alive after the action returns; a dropped menu would no longer count as
  // open.
  std::optional<frame::Entity<ContextMenu>> next;
  Shown s([&](int&) {
    return std::vector<MenuItem>{MenuItem::make_action("More…", [&](frame::Window&, frame::App& app) {
      next = app.new_entity<ContextMenu>([](ContextMenu::Cx& cx) { return ContextMenu({}, cx); });
    })};
  });
  s.play("key:down key:enter");
  // Stops here if the action did not run, since the checks below would then say nothing about the
  // new menu.
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(s.closed);
  EXPECT_TRUE(ContextMenu::is_open(s.app())) << "the new menu stays registered";
}

TEST(ContextMenuTest, BindsSixKeysInTheMenuContext) {
  zorv_ui::testing::KitApp kit;
  ContextMenu::bind_keys(kit.app());
  std::vector<std::string> bound;
  // Walks the whole keymap in order, so an extra, missing or reordered binding fails the
  // comparison as well.
  for (const frame::KeyBinding& b : kit.app().keymap().bindings())
    bound.push_back(b.keystrokes()[0].text() + " " + std::string(b.action().name()));
  EXPECT_EQ(bound, (std::vector<std::string>{"escape zorv_menu::Cancel", "down zorv_menu::SelectNext",
                                              "up zorv_menu::SelectPrevious", "enter zorv_menu::Confirm",
                                              "right zorv_menu::OpenSubmenu", "left zorv_menu::CloseSubmenu"}));
  frame::KeyContext menu_context("ZorvMenu");
  for (const frame::KeyBinding& b : kit.app().keymap().bindings()) {
    EXPECT_TRUE(b.match_depth(std::span<const frame::KeyContext>(&menu_context, 1)).has_value());
    // An empty context path stands for focus outside a menu; there the arrows, enter and escape
    // must stay free for others.
    EXPECT_FALSE(b.match_depth({}).has_value());
  }
}

// Nested items become single rows named by their path. Separators and enabled items without an
// action disappear, while disabled ones stay, with their detail, to show why they cannot run.
TEST(FlattenItemsTest, LabelPathsAndWhatIsLeftOut) {
  int ran = 0;
  // Only makes the actions non-empty; the flattened actions are not run in this test.
  auto count = [&ran](frame::Window&, frame::App&) { ++ran; };
  MenuItem inline_reset = MenuItem::submenu("Reset", {MenuItem::make_action("Soft", count)});
  // Leaves this submenu's own label out of the path: "Soft" at the top level, and "Outer › Soft"
  // below another submenu.
  inline_reset.flatten_inline = true;
  MenuItem disabled_sub = MenuItem::submenu("Push", {MenuItem::make_action("Force", count)});
  // A disabled submenu gives one row under its own label, and its child Force does not appear.
  disabled_sub.disabled = true;
  disabled_sub.detail = "no upstream";
  MenuItem disabled_action = MenuItem::make_action("Blame", count);
  disabled_action.disabled = true;
  disabled_action.detail = "the commit deletes the file";
  std::vector<MenuItem> items = {
      MenuItem::make_action("Copy", count),
      MenuItem::separator(),
      MenuItem::make_action("Nothing to run"),
      MenuItem::submenu("Reset", {MenuItem::make_action("Soft", count), MenuItem::make_action("Hard", count)}),
      MenuItem::submenu("A", {MenuItem::submenu("B", {MenuItem::make_action("C", count)})}),
      inline_reset,
      MenuItem::submenu("Outer", {inline_reset}),
      disabled_sub,
      disabled_action,
  };
  std::vector<FlatMenuItem> flat = flatten_items(std::move(items));
  struct Want {
    std::string label;
    bool disabled;
    bool action;
    std::optional<std::string> detail;
  };
  std::vector<Want> want = {
      {"Copy", false, true, {}},
      {"Reset \u203A Soft", false, true, {}},
      {"Reset \u203A Hard", false, true, {}},
      {"A \u203A B \u203A C", false, true, {}},
      {"Soft", false, true, {}},
      {"Outer \u203A Soft", false, true, {}},
      {"Push", true, false, "no upstream"},
      {"Blame", true, false, "the commit deletes the file"},
  };
  // The sizes must agree before the loop, which indexes both lists with the same i.
  ASSERT_EQ(flat.size(), want.size());
  for (size_t i = 0; i < flat.size(); ++i) {
    SCOPED_TRACE(want[i].label);
    EXPECT_EQ(flat[i].label.view(), want[i].label);
    EXPECT_EQ(flat[i].disabled, want[i].disabled);
    // Blame was built with an action but is expected without one, so flattening must drop the
    // action of a disabled item.
    EXPECT_EQ(static_cast<bool>(flat[i].action), want[i].action);
    EXPECT_EQ(flat[i].detail ? std::optional(flat[i].detail->str()) : std::nullopt, want[i].detail);
  }
}

TEST(SubmenuPlacementTest, BesideTheParentAndInsideTheWindow) {
  // With the 8 px margin, panels should end by x = 992 and y = 792.
  const frame::Size<float> window{1000, 800};
  auto rect = [](float x, float y, float w, float h) { return frame::Bounds{{x, y}, {w, h}}; };
  struct Case {
    const char* name;
    MenuGeometry g;
    size_t level;
    std::optional<frame::Point<float>> at;
  };
  // The first list holds the panel of each level, the second the row each submenu hangs from. To
  // the right, x = 100 + 222 + 4 = 326 and y = 200 - 5 = 195. From 700 the right side would end at
  // 926 + 222 = 1148, so x = 700 - 4 - 222 = 474. At the bottom, 695 + 150 = 845 is too low, so y
  // = 800 - 8 - 150 = 642. The third level would fit on the right, from 700 to 922, but follows
  // its parent to the left.
  const std::vector<Case> cases = {
      {"to the right, first row level with the parent row",
       {{rect(100, 100, 222, 300), rect(0, 0, 222, 150)}, {rect(105, 200, 212, 28)}},
       1,
       frame::Point<float>{326, 195}},
      {"flipped left near the right edge",
       {{rect(700, 100, 222, 300), rect(0, 0, 222, 150)}, {rect(705, 200, 212, 28)}},
       1,
       frame::Point<float>{474, 195}},
      {"right, however far it overflows, when the left would start within 8 px",
       {{rect(0, 100, 222, 300), rect(0, 0, 800, 150)}, {rect(5, 200, 212, 28)}},
       1,
       frame::Point<float>{226, 195}},
      {"a third level keeps opening left",
       {{rect(700, 100, 222, 300), rect(474, 195, 222, 150), rect(0, 0, 222, 100)},
        {rect(705, 200, 212, 28), rect(479, 230, 212, 28)}},
       2,
       frame::Point<float>{248, 225}},
      {"pushed up to end 8 px above the bottom",
       {{rect(100, 100, 222, 700), rect(0, 0, 222, 150)}, {rect(105, 700, 212, 28)}},
       1,
       frame::Point<float>{326, 642}},
      {"never above 8 px from the top",
       {{rect(100, 100, 222, 300), rect(0, 0, 222, 900)}, {rect(105, 200, 212, 28)}},
       1,
       frame::Point<float>{326, 8}},
      {"not measured yet", {{rect(100, 100, 222, 300)}, {rect(105, 200, 212, 28)}}, 1, std::nullopt},
      {"an empty entry counts as not measured",
       {{rect(100, 100, 222, 300), std::nullopt}, {rect(105, 200, 212, 28)}},
       1,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto at = place_submenu(c.g, c.level, window);
    // Equal presence is required first, so the expected point can be read whenever at has a value.
    ASSERT_EQ(at.has_value(), c.at.has_value());
    if (at) {
      EXPECT_FLOAT_EQ(at->x, c.at->x);
      EXPECT_FLOAT_EQ(at->y, c.at->y);
    }
  }
}

}  // namespace
}  // namespace zorv_ui::components::menu
