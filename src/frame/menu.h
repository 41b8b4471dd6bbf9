#pragma once

// The application menu: menus of entries that dispatch actions. Linux desktops have no common
// global menu bar, so the platform shows none; the App keeps the menus for the application to
// draw or search, and dispatches a chosen entry's action like a key binding would.

#include <cstdint>
#include <utility>
#include <vector>

#include "frame/action.h"
#include "frame/shared_string.h"

namespace frame {

struct Menu;

struct MenuItem {
  enum class Kind : uint8_t { Separator, Action, Submenu };

  Kind kind = Kind::Separator;
  SharedString name;
  Action action;                  // Kind::Action
  std::vector<MenuItem> submenu;  // Kind::Submenu

  static MenuItem separator() { return MenuItem{}; }
  static MenuItem entry(SharedString name, Action action) {
    MenuItem item;
    item.kind = Kind::Action;
    item.name = std::move(name);
    item.action = action;
    return item;
  }
  static MenuItem menu(Menu menu);
};

struct Menu {
  SharedString name;
  std::vector<MenuItem> items;
};

inline MenuItem MenuItem::menu(Menu menu) {
  MenuItem item;
  item.kind = Kind::Submenu;
  item.name = std::move(menu.name);
  item.submenu = std::move(menu.items);
  return item;
}

}  // namespace frame
