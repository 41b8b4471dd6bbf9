/*
 * Builds menu item lists and runs an open menu with nested submenus. Key, hover and click handlers
 * change the open path, the selection of each level and the active level, then notify for a
 * redraw. record_bounds stores measured panels and rows in shared geometry, from which
 * place_submenu computes where a submenu goes and dismiss_if_outside tells clicks outside.
 * Confirming, cancelling, clicking outside or opening another menu emits CloseRequested, and
 * MenuAtPointer answers it by emptying its slot and handing the focus back.
 */
#include "zorv_ui/components/menu.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "frame/app.h"
#include "frame/fonts/unicode.h"
#include "frame/keymap.h"
#include "frame/overlay.h"
#include "frame/window.h"
#include "zorv_base/panic.h"
#include "zorv_base/utf8.h"

namespace zorv_ui::components::menu {

namespace {

// How long the pointer must rest on a row before a submenu opens or closes. The delay lets it
// cross other rows on the way to an open panel.
constexpr frame::Duration kHoverIntent = std::chrono::milliseconds(150);

// The menu opened last; cleared when that menu asks to close.
struct OpenContextMenu {
  // Weak, so that this global entry does not keep a closed menu alive.
  frame::WeakEntity<ContextMenu> menu;
};

}  // namespace

// ---- Items

MenuItem MenuItem::make_action(frame::SharedString label, MenuAction fn) {
  MenuItem item;
  item.label = std::move(label);
  // An empty function leaves action null; flattening drops such an item and a click on it does
  // nothing.
  if (fn) item.action = std::make_shared<const MenuAction>(std::move(fn));
  return item;
}

MenuItem MenuItem::submenu(frame::SharedString label, std::vector<MenuItem> children) {
  MenuItem item;
  item.kind = Kind::Submenu;
  item.label = std::move(label);
  item.children = std::move(children);
  return item;
}

MenuItem MenuItem::separator() {
  MenuItem item;
  item.kind = Kind::Separator;
  return item;
}

// The separator is appended even to an empty list.
std::vector<MenuItem> with_separator(std::vector<MenuItem> items) {
  items.push_back(MenuItem::separator());
  return items;
}

void flatten_items_into(std::vector<MenuItem> items, const std::optional<frame::SharedString>& prefix,
                        std::vector<FlatMenuItem>& out) {
  for (MenuItem& item : items) {
    frame::SharedString path = prefix ? frame::SharedString(prefix->str() + " \u203A " + item.label.str()) : item.label;
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        break;
      case MenuItem::Kind::Action:
        // Tested before the function, so a disabled action keeps its row even if it has none.
        if (item.disabled) {
          out.push_back(FlatMenuItem{std::move(path), std::move(item.detail), nullptr, true});
        } else if (item.action) {
          out.push_back(FlatMenuItem{std::move(path), std::move(item.detail), std::move(item.action), false});
        }
        break;
      case MenuItem::Kind::Submenu:
        // A disabled submenu becomes a single disabled row and its children are left out.
        if (item.disabled) {
          out.push_back(FlatMenuItem{std::move(path), std::move(item.detail), nullptr, true});
        } else {
          // With flatten_inline the children get the parent's prefix, so this submenu's own label
          // does not appear in their paths.
          flatten_items_into(std::move(item.children), item.flatten_inline ? prefix : std::optional(path), out);
        }
        break;
    }
  }
}

std::vector<FlatMenuItem> flatten_items(std::vector<MenuItem> items) {
  std::vector<FlatMenuItem> out;
  flatten_items_into(std::move(items), std::nullopt, out);
  return out;
}

// Finds the next selectable row, wrapping at the ends. With 4 rows and current 3, forward tries 0,
// 1, 2, 3; backward from 0 tries 3, 2, 1, 0. The current row comes last, so it is returned when it
// is the only choice.
std::optional<size_t> next_selectable(const std::vector<MenuItem>& list, std::optional<size_t> current,
                                      bool forward) {
  const size_t n = list.size();
  if (n == 0) return std::nullopt;
  for (size_t step = 0; step < n; ++step) {
    size_t i;
    if (current) {
      // Clamps an index left over from a longer list. Adding n before subtracting below keeps the
      // unsigned value from going under zero.
      size_t c = std::min(*current, n - 1);
      i = forward ? (c + 1 + step) % n : (c + n - 1 - step) % n;
    } else {
      i = forward ? step : n - 1 - step;
    }
    if (list[i].selectable()) return i;
  }
  return std::nullopt;
}

// ---- Geometry

GeometryCell::Read::Read(GeometryCell& cell) : cell_(cell) {
  // Many readers or one writer may hold the cell. The borrow lasts until this object is destroyed,
  // so callers keep its scope short.
  if (cell_.writing_) zorv_base::panic("the menu geometry was read while it was being written");
  ++cell_.readers_;
}
GeometryCell::Read::~Read() { --cell_.readers_; }

GeometryCell::Write::Write(GeometryCell& cell) : cell_(cell) {
  if (cell_.writing_ || cell_.readers_ > 0) zorv_base::panic("the menu geometry was written while it was borrowed");
  cell_.writing_ = true;
}
GeometryCell::Write::~Write() { cell_.writing_ = false; }

// Stores the bounds of a panel or of the row a submenu hangs from, and returns whether they
// changed.
bool record_bounds(GeometryCell& geometry, BoundsList list, size_t level, frame::Bounds laid_out,
                   frame::WeakEntity<ContextMenu> menu, frame::Window& window) {
  frame::Bounds b = laid_out;
  if (list == BoundsList::Panel) {
    // Grows the panel by 1 px on every side: 200 x 100 at (10, 20) becomes 202 x 102 at (9, 19).
    // Placement and the outside-click test then count that rim as part of the panel.
    b = {{b.origin.x - 1, b.origin.y - 1}, {b.size.width + 2, b.size.height + 2}};
  }
  {
    GeometryCell::Write g = geometry.write();
    auto& entries = list == BoundsList::Panel ? g->panels : g->anchors;
    if (entries.size() < level + 1) entries.resize(level + 1);
    // Unchanged bounds must not schedule a redraw, or every frame would ask for another one.
    if (entries[level] == b) return false;
    entries[level] = b;
  }
  // The redraw waits for the next frame, since the bounds arrive while this one is being laid out.
  // The weak handle lets the menu go away in between.
  window.on_next_frame([menu = std::move(menu)](frame::Window&, frame::App& app) {
    if (auto m = menu.upgrade()) app.notify(m->entity_id());
  });
  return true;
}

// Returns the top left corner of a submenu panel, or nothing for the root level and while one of
// the needed bounds is still unmeasured.
std::optional<frame::Point<float>> place_submenu(const MenuGeometry& g, size_t level, frame::Size<float> viewport) {
  auto at = [](const std::vector<std::optional<frame::Bounds>>& list, size_t i) -> std::optional<frame::Bounds> {
    return i < list.size() ? list[i] : std::nullopt;
  };
  if (level == 0) return std::nullopt;
  auto root = at(g.panels, 0);
  auto parent = at(g.panels, level - 1);
  auto self = at(g.panels, level);
  auto anchor = at(g.anchors, level - 1);
  if (!root || !parent || !self || !anchor) return std::nullopt;

  const float right_x = parent->origin.x + parent->size.width + 4;
  const float left_x = parent->origin.x - 4 - self->size.width;
  // Once a parent has opened to the left, its submenu prefers the left as well, even with room on
  // the right, so it does not cover the grandparent.
  bool parent_opened_left = false;
  if (level >= 2) {
    if (auto grand = at(g.panels, level - 2)) parent_opened_left = parent->origin.x < grand->origin.x;
  }
  float x = right_x;
  // In an 800 px viewport, a parent at x = 500, 200 wide, and a panel 180 wide give 704 + 180 =
  // 884, past 792, so x becomes 316. If the left side lacks its 8 px margin, the panel stays on
  // the right even when it overflows.
  if (left_x >= 8 && (right_x + self->size.width > viewport.width - 8 || parent_opened_left)) x = left_x;
  // Starts 5 px above the row, moved up where needed to keep 8 px free at the bottom: a row at
  // 580, height 100 and viewport 600 give 492. A panel too tall for both margins keeps the top
  // one.
  float y = std::min(anchor->origin.y - 5, viewport.height - 8 - self->size.height);
  if (y < 8) y = 8;
  return frame::Point<float>{x, y};
}

// ---- The menu

ContextMenu::ContextMenu(std::vector<MenuItem> items, Cx& cx)
    : items_(std::move(items)), geometry_(std::make_shared<GeometryCell>()) {
  frame::App& app = cx.app();
  if (OpenContextMenu* open = app.try_global<OpenContextMenu>()) {
    // Asked once this update ends: the open menu may be the one whose action opens this one.
    app.defer([previous = open->menu](frame::App& a) {
      (void)previous.update(a, [](ContextMenu&, Cx& pcx) { pcx.emit(CloseRequested{}); });
    });
  }
  // Comes after the previous handle was copied into the deferred call. The other way round, the
  // new menu would ask itself to close.
  app.set_global(OpenContextMenu{cx.weak_entity()});
  dismiss_subscription_ = cx.subscribe<CloseRequested>(
      cx.entity(), [](ContextMenu&, const frame::Entity<ContextMenu>& self, const CloseRequested&, Cx& scx) {
        OpenContextMenu* open = scx.app().try_global<OpenContextMenu>();
        // The older menu's deferred request arrives when the entry already names the newer menu,
        // so the entry is cleared only if it is still this menu's.
        if (open && open->menu.entity_id() == self.entity_id()) open->menu = {};
      });
  focus_handle_ = cx.focus_handle();
}

// A menu that has asked to close no longer counts, even if something still holds it, because its
// request emptied the entry.
bool ContextMenu::is_open(frame::App& app) {
  OpenContextMenu* open = app.try_global<OpenContextMenu>();
  return open && !open->menu.is_released();
}

void ContextMenu::bind_keys(frame::App& app) {
  using namespace actions;
  auto bind = [](std::string_view keys, frame::Action action) {
    auto b = frame::KeyBinding::create(keys, action, "ZorvMenu");
    if (!b) zorv_base::panic("a component's keys are written in the framework's keystroke syntax");
    return std::move(*b);
  };
  app.bind_keys({bind("escape", Cancel{}), bind("down", SelectNext{}), bind("up", SelectPrevious{}),
                 bind("enter", Confirm{}), bind("right", OpenSubmenu{}), bind("left", CloseSubmenu{})});
}

// The level the keyboard acts on. active_level_ can be left pointing past a path that has since
// been shortened, hence the minimum.
size_t ContextMenu::current_level() const { return std::min(open_path_.size(), active_level_); }

// Level 0 is the root list; level k holds the children of the row open_path_[k - 1]. Returns null
// when the path does not reach that level. The pointer refers into items_.
const std::vector<MenuItem>* ContextMenu::level_list(size_t level) const {
  const std::vector<MenuItem>* list = &items_;
  for (size_t k = 0; k < level; ++k) {
    if (k >= open_path_.size()) return nullptr;
    size_t i = open_path_[k];
    if (i >= list->size() || !(*list)[i].is_submenu()) return nullptr;
    list = &(*list)[i].children;
  }
  return list;
}

void ContextMenu::select(size_t level, std::optional<size_t> row) {
  if (selections_.size() < level + 1) selections_.resize(level + 1);
  selections_[level] = row;
}

void ContextMenu::scroll_into_view(size_t level, size_t row) {
  if (level < scroll_handles_.size()) scroll_handles_[level].scroll_to_item(row);
}

// Cuts the path back to level and, when opening, adds index. With the path {2, 0, 1} and level 1,
// opening row 3 gives {2, 3} and closing gives {2}.
void ContextMenu::set_open_path(size_t level, bool open, size_t index) {
  if (open_path_.size() > level) open_path_.resize(level);
  if (open) open_path_.push_back(index);
  if (selections_.size() > open_path_.size() + 1) selections_.resize(open_path_.size() + 1);
  if (scroll_handles_.size() > level + 1) scroll_handles_.resize(level + 1);
  // Drops the bounds of deeper panels. Otherwise a closed panel would still count as inside for
  // clicks, and its old size would be used to place the next one.
  GeometryCell::Write g = geometry_->write();
  if (g->panels.size() > level + 1) g->panels.resize(level + 1);
  if (g->anchors.size() > level) g->anchors.resize(level);
}

void ContextMenu::move_selection(bool forward, Cx& cx) {
  size_t level = current_level();
  set_open_path(level, false, 0);
  // Drops the waiting hover, so that it does not open or close a panel after the keyboard has
  // taken over.
  hover_timer_ = {};
  const std::vector<MenuItem>* list = level_list(level);
  std::optional<size_t> next = list ? next_selectable(*list, selection(level), forward) : std::nullopt;
  select(level, next);
  if (next) scroll_into_view(level, *next);
  cx.notify();
}

void ContextMenu::open_submenu(Cx& cx) {
  size_t level = current_level();
  std::optional<size_t> row = selection(level);
  const std::vector<MenuItem>* list = level_list(level);
  if (!row || !list || *row >= list->size()) return;
  const MenuItem& item = (*list)[*row];
  if (!item.is_submenu() || item.disabled) return;
  std::optional<size_t> first = next_selectable(item.children, std::nullopt, true);
  hover_timer_ = {};
  // Must come before the select below, because it trims the selections to the levels that remain
  // open.
  set_open_path(level, true, *row);
  active_level_ = level + 1;
  select(level + 1, first);
  cx.notify();
}

void ContextMenu::close_submenu(Cx& cx) {
  if (open_path_.empty()) return;
  // With the path {2, 0} and the keyboard at level 2, this gives 1: the path becomes {2} and row 0
  // is selected at level 1. At level 0 with a panel opened by hovering, it closes that panel.
  size_t level = std::min(open_path_.size() - 1, active_level_);
  size_t parent = open_path_[level];
  hover_timer_ = {};
  set_open_path(level, false, 0);
  active_level_ = level;
  select(level, parent);
  cx.notify();
}

void ContextMenu::confirm(frame::Window& window, Cx& cx) {
  size_t level = current_level();
  std::optional<size_t> row = selection(level);
  const std::vector<MenuItem>* list = level_list(level);
  if (!row || !list || *row >= list->size()) return;
  const MenuItem& item = (*list)[*row];
  if (!item.selectable()) return;
  if (item.is_submenu()) {
    open_submenu(cx);
    return;
  }
  // The local shared pointer keeps the function alive while it runs. It runs before the close
  // request, so the closing code can see whether the action moved the focus.
  if (std::shared_ptr<const MenuAction> action = item.action) (*action)(window, cx.app());
  cx.emit(CloseRequested{});
}

void ContextMenu::cancel(Cx& cx) { cx.emit(CloseRequested{}); }

void ContextMenu::type_ahead(const frame::KeyDownEvent& event, Cx& cx) {
  const frame::Keystroke& k = event.keystroke;
  if (k.modifiers.control || k.modifiers.alt || k.modifiers.platform) return;
  if (!k.key_char || k.key_char->empty()) return;
  const std::string& typed = *k.key_char;
  for (size_t at = 0; at < typed.size();) {
    zorv_base::Utf8Char c = zorv_base::decode_utf8(typed, at);
    // One character that is not a letter or digit discards the whole key press, so space and
    // punctuation do not search.
    if (!frame::fonts::is_alphanumeric(c.code)) return;
    at += c.size;
  }
  size_t level = current_level();
  const std::vector<MenuItem>* list = level_list(level);
  if (!list || list->empty()) return;
  const std::string needle = frame::fonts::to_lower(*k.key_char);
  const size_t n = list->size();
  std::optional<size_t> selected = selection(level);
  // Starts after the selected row and wraps: with row 2 of 5 selected it tries 3, 4, 0, 1, 2.
  // Pressing a letter again thus steps through the rows that begin with it.
  size_t start = selected ? *selected + 1 : 0;
  for (size_t step = 0; step < n; ++step) {
    size_t i = (start + step) % n;
    const MenuItem& item = (*list)[i];
    if (!item.selectable()) continue;
    if (!frame::fonts::to_lower(item.label.view()).starts_with(needle)) continue;
    set_open_path(level, false, 0);
    select(level, i);
    scroll_into_view(level, i);
    cx.notify();
    return;
  }
}

frame::Task<void> ContextMenu::hover_intent(size_t level, size_t row, bool open, Cx& cx) {
  return cx.spawn([level, row, open](frame::WeakEntity<ContextMenu> weak, frame::AsyncApp async) -> frame::Task<void> {
    co_await async.timer(kHoverIntent);
    (void)weak.update(async.app(), [&](ContextMenu& m, Cx& mcx) {
      // The pointer or the keyboard may have moved on during the wait, so the change applies only
      // if the row is still selected.
      if (m.selection(level) != row) return;
      m.set_open_path(level, open, row);
      mcx.notify();
    });
  });
}

void ContextMenu::hover_row(size_t level, size_t row, bool hovered, Cx& cx) {
  if (level > open_path_.size()) return;
  const std::vector<MenuItem>* list = level_list(level);
  if (!list || row >= list->size()) return;
  const MenuItem& item = (*list)[row];
  const bool opened_here = level < open_path_.size() && open_path_[level] == row;
  if (!hovered) {
    // A row whose submenu is open keeps its selection when the pointer leaves it, so it stays
    // marked while the pointer is in the child panel.
    if (selection(level) == row && !opened_here) select(level, std::nullopt);
    cx.notify();
    return;
  }
  active_level_ = level;
  select(level, item.selectable() ? std::optional(row) : std::nullopt);
  if (item.is_submenu() && item.selectable()) {
    // If this row's panel is already open, the empty task replaces a waiting close, so coming back
    // to the row keeps the panel.
    hover_timer_ = opened_here ? frame::Task<void>() : hover_intent(level, row, true, cx);
  } else if (open_path_.size() > level) {
    hover_timer_ = hover_intent(level, row, false, cx);
  } else {
    hover_timer_ = {};
  }
  cx.notify();
}

void ContextMenu::click_row(size_t level, size_t row, frame::Window& window, Cx& cx) {
  const std::vector<MenuItem>* list = level_list(level);
  if (!list || row >= list->size()) return;
  const MenuItem& item = (*list)[row];
  if (item.disabled) return;
  if (item.is_submenu()) {
    hover_timer_ = {};
    // A click opens the submenu at once, without the hover delay.
    set_open_path(level, true, row);
    cx.notify();
    return;
  }
  if (item.kind != MenuItem::Kind::Action || !item.action) return;
  std::shared_ptr<const MenuAction> action = item.action;
  (*action)(window, cx.app());
  cx.emit(CloseRequested{});
}

void ContextMenu::dismiss_if_outside(const frame::MouseDownEvent& event, Cx& cx) {
  {
    // The read borrow ends with this block, before the event goes out, so handlers are free to
    // write the geometry. The right and bottom edges of a panel count as outside.
    GeometryCell::Read g = geometry_->read();
    for (const auto& panel : g->panels) {
      if (!panel) continue;
      const frame::Point<float> p = event.position;
      if (panel->origin.x <= p.x && p.x < panel->origin.x + panel->size.width && panel->origin.y <= p.y &&
          p.y < panel->origin.y + panel->size.height)
        return;
    }
  }
  cx.emit(CloseRequested{});
}

// ---- At the pointer

void MenuAtPointer::open(std::vector<MenuItem> items, frame::Window& window, frame::App& app, frame::EntityId owner) {
  open_at(std::move(items), window.mouse_position(), window, app, owner);
}

void MenuAtPointer::open_at(std::vector<MenuItem> items, frame::Point<float> position, frame::Window& window,
                            frame::App& app, frame::EntityId owner) {
  // Replacing this slot's own menu keeps the focus that was there before the first one.
  frame::WeakFocusHandle previous = *open_ ? (*open_)->previous : window.focused().downgrade();
  frame::Entity<ContextMenu> menu =
      app.new_entity<ContextMenu>([&](ContextMenu::Cx& cx) { return ContextMenu(std::move(items), cx); });
  // The subscription is stored in the slot itself, so a strong pointer here would form a cycle
  // that keeps both alive.
  std::weak_ptr<std::optional<Open>> slot = open_;
  frame::Subscription closing = app.subscribe<CloseRequested>(
      menu, [slot](const frame::Entity<ContextMenu>& closed, const CloseRequested&, frame::App& a) {
        auto state = slot.lock();
        // Ignores a request from a menu that the slot no longer holds.
        if (!state || !*state || !((*state)->menu == closed)) return;
        // The state is moved out and the slot emptied before the window is updated, so code that
        // runs there already finds the menu closed.
        Open done = std::move(**state);
        state->reset();
        a.update_window(done.window, [&](frame::Window& w, frame::App&) {
          // An action that moved the focus on (into a sheet, say) keeps it there.
          frame::FocusHandle back = done.previous.upgrade();
          if (back && done.menu.read(a).focus_handle().contains_focused(w)) w.focus(back);
          w.refresh();
        });
        if (done.owner) a.notify(done.owner);
      });
  // Takes the focus only after the previous holder was recorded above; otherwise the menu would be
  // remembered as its own predecessor.
  window.focus(menu.read(app).focus_handle());
  *open_ = Open{std::move(menu), position, std::move(previous), window.id(), owner, std::move(closing)};
  if (owner) app.notify(owner);
}

std::optional<frame::Entity<ContextMenu>> MenuAtPointer::menu() const {
  if (!*open_) return std::nullopt;
  return (*open_)->menu;
}

// Gives nothing while the slot is empty. Deferred drawing puts the menu above the ordinary
// content, at the position saved when it was opened.
std::optional<frame::AnyElement> MenuAtPointer::render() const {
  if (!*open_) return std::nullopt;
  const Open& o = **open_;
  return frame::into_element(
      frame::deferred(frame::anchored().position(o.position).child(frame::AnyView::from(o.menu))).priority(1));
}

}  // namespace zorv_ui::components::menu
