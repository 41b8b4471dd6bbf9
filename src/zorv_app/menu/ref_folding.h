#pragma once

// Shaping a context menu's list of refs: those that do not fit the rows left go into one
// "More refs" submenu, and a list of choices becomes one entry or a submenu of them.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zorv_ui/components/menu.h"

namespace zorv_app::menu {

inline constexpr size_t kMaxRefRows = 4;

// At most min(room, 4) items stay as they are; otherwise the first min(room, 5) - 1 stay and
// the rest move, in order, into a last entry `submenu("More refs", rest)`.
template <class Item, class MakeSubmenu>
std::vector<Item> fold_extra_refs(std::vector<Item> items, size_t room, MakeSubmenu submenu) {
  if (items.size() <= std::min(room, kMaxRefRows)) return items;
  size_t kept = room == 0 ? 0 : std::min(room, kMaxRefRows + 1) - 1;
  std::vector<Item> rest(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(kept)),
                         std::make_move_iterator(items.end()));
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
  items.push_back(submenu(std::string("More refs"), std::move(rest)));
  return items;
}

// No items: none; one: that item (the title is dropped); more: `submenu(title, items)`.
template <class Item, class MakeSubmenu>
std::optional<Item> item_or_submenu(std::string title, std::vector<Item> items, MakeSubmenu submenu) {
  if (items.empty()) return std::nullopt;
  if (items.size() == 1) return std::move(items.front());
  return submenu(std::move(title), std::move(items));
}

// The same over the kit's menu items.
inline std::vector<zorv_ui::components::menu::MenuItem> fold_extra_refs(
    std::vector<zorv_ui::components::menu::MenuItem> items, size_t room) {
  return fold_extra_refs(std::move(items), room, [](std::string title, auto rest) {
    return zorv_ui::components::menu::MenuItem::submenu(frame::SharedString(std::move(title)), std::move(rest));
  });
}
inline std::optional<zorv_ui::components::menu::MenuItem> item_or_submenu(
    std::string title, std::vector<zorv_ui::components::menu::MenuItem> items) {
  return item_or_submenu(std::move(title), std::move(items), [](std::string t, auto rest) {
    return zorv_ui::components::menu::MenuItem::submenu(frame::SharedString(std::move(t)), std::move(rest));
  });
}

}  // namespace zorv_app::menu
