#pragma once

// The kit's pop-up menu: rows of actions, submenus and separators, picked with the pointer or
// the keyboard, with nested submenus opened beside their parent row. One menu is open in the
// application at a time: opening another asks the first to close. A menu never closes
// itself; it emits CloseRequested and its owner drops it (MenuAtPointer does that for views).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "frame/action.h"
#include "frame/div.h"
#include "frame/element.h"
#include "frame/entity.h"
#include "frame/executor.h"
#include "frame/focus.h"
#include "frame/fwd.h"
#include "frame/geometry.h"
#include "frame/input.h"
#include "frame/scroll.h"
#include "frame/shared_string.h"
#include "frame/subscription.h"
#include "zorv_ui/assets.h"

namespace zorv_ui::components::menu {

// "zorv_menu::Cancel" and so on; bound in the key context "ZorvMenu".
namespace actions {
FRAME_ACTION(zorv_menu, Cancel);
FRAME_ACTION(zorv_menu, SelectNext);
FRAME_ACTION(zorv_menu, SelectPrevious);
FRAME_ACTION(zorv_menu, Confirm);
FRAME_ACTION(zorv_menu, OpenSubmenu);
FRAME_ACTION(zorv_menu, CloseSubmenu);
}  // namespace actions

using MenuAction = std::function<void(frame::Window&, frame::App&)>;

// A kit view asks its owner to close it.
struct CloseRequested {};

struct MenuItem {
  enum class Kind : uint8_t { Action, Submenu, Separator };

  Kind kind = Kind::Action;
  frame::SharedString label;  // empty for a separator
  std::optional<frame::SharedString> key_hint;
  // A second, smaller line under the label; what callers elsewhere call the "disabled reason".
  std::optional<frame::SharedString> detail;
  bool disabled = false;
  bool checked = false;
  bool danger = false;
  // A submenu whose entries, once flattened, keep the prefix of the level above.
  bool flatten_inline = false;
  std::optional<IconName> icon;
  std::shared_ptr<const MenuAction> action;  // Kind::Action; may be empty
  std::vector<MenuItem> children;            // Kind::Submenu

  static MenuItem make_action(frame::SharedString label, MenuAction fn = {});
  static MenuItem submenu(frame::SharedString label, std::vector<MenuItem> children);
  static MenuItem separator();

  bool is_separator() const { return kind == Kind::Separator; }
  bool is_submenu() const { return kind == Kind::Submenu; }
  bool selectable() const { return !disabled && !is_separator(); }
};

// Appends one separator.
std::vector<MenuItem> with_separator(std::vector<MenuItem> items);

// A menu entry for the palette: its label path joined by " › ".
struct FlatMenuItem {
  frame::SharedString label;
  std::optional<frame::SharedString> detail;  // the disabled reason
  std::shared_ptr<const MenuAction> action;   // absent for disabled entries
  bool disabled = false;
};

std::vector<FlatMenuItem> flatten_items(std::vector<MenuItem> items);
void flatten_items_into(std::vector<MenuItem> items, const std::optional<frame::SharedString>& prefix,
                        std::vector<FlatMenuItem>& out);

// The row a keyboard move lands on: the next selectable one after `current` (the first
// without one), wrapping, with `current` itself the last candidate.
std::optional<size_t> next_selectable(const std::vector<MenuItem>& list, std::optional<size_t> current,
                                      bool forward);

// Where each open level's panel (grown by 1 px, so the border counts) and the row that opened
// the next level were laid out, in window coordinates. Shared between the menu and the
// elements that measure it; a borrow that overlaps another is a defect.
struct MenuGeometry {
  std::vector<std::optional<frame::Bounds>> panels;
  std::vector<std::optional<frame::Bounds>> anchors;
};

class GeometryCell {
 public:
  class Read {
   public:
    explicit Read(GeometryCell& cell);
    ~Read();
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    const MenuGeometry& operator*() const { return cell_.value_; }
    const MenuGeometry* operator->() const { return &cell_.value_; }

   private:
    GeometryCell& cell_;
  };
  class Write {
   public:
    explicit Write(GeometryCell& cell);
    ~Write();
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    MenuGeometry& operator*() const { return cell_.value_; }
    MenuGeometry* operator->() const { return &cell_.value_; }

   private:
    GeometryCell& cell_;
  };
  Read read() { return Read(*this); }
  Write write() { return Write(*this); }

 private:
  MenuGeometry value_;
  int readers_ = 0;
  bool writing_ = false;
};

enum class BoundsList : uint8_t { Panel, Anchor };

class ContextMenu;

// Stores what an element over a panel or an anchor row was laid out at; when the entry
// changed (or was empty), asks the menu to redraw at the next frame. Returns whether it did.
bool record_bounds(GeometryCell& geometry, BoundsList list, size_t level, frame::Bounds laid_out,
                   frame::WeakEntity<ContextMenu> menu, frame::Window& window);

// The window position of the submenu panel of `level` (at least 1), beside the row that opened
// it and inside the window; none while a rectangle it needs has not been measured yet.
std::optional<frame::Point<float>> place_submenu(const MenuGeometry& geometry, size_t level,
                                                 frame::Size<float> viewport);

inline constexpr float kMenuMinWidth = 220;
inline constexpr float kMenuRowHeight = 28;
inline constexpr float kMenuDetailRowHeight = 44;

class ContextMenu {
 public:
  using Cx = frame::Context<ContextMenu>;

  // Closes the menu that is open, registers this one as the open menu and keeps the registry
  // right when this one asks to close. The owner focuses `focus_handle()` and subscribes to
  // CloseRequested.
  ContextMenu(std::vector<MenuItem> items, Cx& cx);
  ContextMenu(ContextMenu&&) = default;
  ContextMenu& operator=(ContextMenu&&) = default;

  // Whether the menu opened last is still open (it has not asked to close and still exists).
  static bool is_open(frame::App& app);
  static void bind_keys(frame::App& app);

  // Closes the submenus below `level`; with `open`, opens row `index`'s submenu as level + 1.
  // Owners use it to show a submenu before the first frame.
  void set_open_path(size_t level, bool open, size_t index);

  void move_selection(bool forward, Cx& cx);
  void open_submenu(Cx& cx);
  void close_submenu(Cx& cx);
  void confirm(frame::Window& window, Cx& cx);
  void cancel(Cx& cx);
  void type_ahead(const frame::KeyDownEvent& event, Cx& cx);
  void hover_row(size_t level, size_t row, bool hovered, Cx& cx);
  void click_row(size_t level, size_t row, frame::Window& window, Cx& cx);
  void dismiss_if_outside(const frame::MouseDownEvent& event, Cx& cx);

  const std::vector<MenuItem>& items() const { return items_; }
  const std::vector<size_t>& open_path() const { return open_path_; }
  std::optional<size_t> selection(size_t level) const {
    return level < selections_.size() ? selections_[level] : std::nullopt;
  }
  size_t active_level() const { return active_level_; }
  const frame::FocusHandle& focus_handle() const { return focus_handle_; }
  const std::shared_ptr<GeometryCell>& geometry() const { return geometry_; }
  bool hover_pending() const { return hover_timer_ && !hover_timer_.is_ready(); }

  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  size_t current_level() const;
  // The list of `level`, walking the open submenus; none when the walk fails.
  const std::vector<MenuItem>* level_list(size_t level) const;
  void select(size_t level, std::optional<size_t> row);
  void scroll_into_view(size_t level, size_t row);
  frame::Task<void> hover_intent(size_t level, size_t row, bool open, Cx& cx);
  frame::Div render_panel(size_t level, const std::vector<MenuItem>& list, frame::Window& window, Cx& cx);
  frame::Div recorder(BoundsList list, size_t level, Cx& cx) const;

  std::vector<MenuItem> items_;
  std::vector<size_t> open_path_;
  std::vector<std::optional<size_t>> selections_;
  std::vector<frame::ScrollHandle> scroll_handles_;
  frame::FocusHandle focus_handle_;
  frame::Task<void> hover_timer_;
  std::shared_ptr<GeometryCell> geometry_;
  size_t active_level_ = 0;
  frame::Subscription dismiss_subscription_;
};

// A view's context menu at the pointer: shown in an overlay above everything, focused while
// open, and dropped when it asks to close, the focus going back to what held it before (unless
// the chosen action moved it on).
class MenuAtPointer {
 public:
  MenuAtPointer() : open_(std::make_shared<std::optional<Open>>()) {}

  // Opens `items` at the pointer; the owner entity is redrawn when the menu closes.
  void open(std::vector<MenuItem> items, frame::Window& window, frame::App& app, frame::EntityId owner);
  void open_at(std::vector<MenuItem> items, frame::Point<float> position, frame::Window& window, frame::App& app,
               frame::EntityId owner);
  bool is_open() const { return open_->has_value(); }
  std::optional<frame::Entity<ContextMenu>> menu() const;
  // The overlay to add to the owner's render; nothing while closed.
  std::optional<frame::AnyElement> render() const;

 private:
  struct Open {
    frame::Entity<ContextMenu> menu;
    frame::Point<float> position;
    frame::WeakFocusHandle previous;
    frame::WindowId window = 0;
    frame::EntityId owner = 0;
    frame::Subscription closing;
  };
  std::shared_ptr<std::optional<Open>> open_;
};

}  // namespace zorv_ui::components::menu
