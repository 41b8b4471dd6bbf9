#pragma once

// The kit's modal dialog: a backdrop over the whole window and a centred panel with a title,
// an optional message, a body of inputs and other elements, an optional error line and a row
// of buttons. Built by value, then moved into an entity that the owner draws above its
// content. The sheet never closes itself: every way of ending it is a SheetEvent, and the
// owner drops it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/action.h"
#include "frame/element.h"
#include "frame/focus.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"
#include "zorv_ui/components/input.h"

namespace zorv_ui::components::sheet {

// "zorv_sheet::Cancel" and so on, in the key contexts "ZorvSheet" and "ZorvSheetButtons".
namespace actions {
FRAME_ACTION(zorv_sheet, Cancel);
FRAME_ACTION(zorv_sheet, Confirm);
FRAME_ACTION(zorv_sheet, FocusNext);
FRAME_ACTION(zorv_sheet, FocusPrevious);
FRAME_ACTION(zorv_sheet, Press);
}  // namespace actions

enum class SheetButtonRole : uint8_t {
  Cancel = 0,     // dismisses; drawn secondary
  Secondary = 1,  // pressed with its id
  Primary = 2,    // pressed with its id; the first one is the default button
  Danger = 3,     // pressed with its id; never the default, so enter never confirms it
};

// What Sheet::button is given: role Secondary and enabled unless changed.
struct NewSheetButton {
  frame::SharedString id;
  frame::SharedString label;
  SheetButtonRole role = SheetButtonRole::Secondary;
  bool disabled = false;

  NewSheetButton(frame::SharedString button_id, frame::SharedString text)
      : id(std::move(button_id)), label(std::move(text)) {}
  NewSheetButton&& with_role(SheetButtonRole r) && {
    role = r;
    return std::move(*this);
  }
  NewSheetButton&& with_disabled(bool on) && {
    disabled = on;
    return std::move(*this);
  }
};

struct SheetButton {
  frame::SharedString id;  // what SheetEvent::Pressed reports
  frame::SharedString label;
  SheetButtonRole role = SheetButtonRole::Secondary;
  bool enabled = true;  // a disabled button is not pressed, clicked or reached by tab
  frame::FocusHandle focus;
};

struct SheetEvent {
  enum Kind : uint8_t {
    Dismissed,  // escape, or the cancel button
    Pressed,    // any other button, with its id
  };
  Kind kind;
  frame::SharedString id;
};

// One body entry: an input, or another element rebuilt every frame from what the builder kept.
struct SheetItem {
  std::optional<input::TextInput> input;
  std::function<frame::AnyElement(frame::Window&, frame::App&)> child;
};

inline constexpr float kSheetWidth = 420;

class Sheet {
 public:
  using Cx = frame::Context<Sheet>;

  // The title and one button, "Cancel", first in the row.
  Sheet(frame::SharedString title, frame::App& app);
  // A title, a message, then "Cancel" and a danger button with the id "confirm".
  static Sheet confirm(frame::SharedString title, frame::SharedString message, frame::SharedString label,
                       frame::App& app);

  Sheet&& message(frame::SharedString text) &&;
  Sheet&& cancel_label(frame::SharedString label) &&;
  Sheet&& input(input::TextInput field, frame::App& app) &&;
  // Any copyable element value (a text, a component, a view), or a builder called with the
  // window and the application every frame.
  template <class X>
  Sheet&& child(X x) && {
    if constexpr (std::is_invocable_v<X&, frame::Window&, frame::App&>) {
      items_.push_back(SheetItem{std::nullopt, [x = std::move(x)](frame::Window& w, frame::App& a) mutable {
                                   return frame::into_element(x(w, a));
                                 }});
    } else {
      items_.push_back(
          SheetItem{std::nullopt, [x = std::move(x)](frame::Window&, frame::App&) { return frame::into_element(X(x)); }});
    }
    return std::move(*this);
  }
  Sheet&& button(NewSheetButton given, frame::App& app) &&;
  // A focus handle of a child element, next in the tab order (and the first focus when it
  // comes first).
  Sheet&& focus_stop(frame::FocusHandle handle) &&;
  // 80 % of the window's width and height instead of the 420 px dialog.
  bool wide = false;

  // ---- On the open sheet
  // `details`: the whole text the error line was picked from (git's answer), shown under a
  // "Details" toggle beside the line.
  void set_error(std::optional<frame::SharedString> text, Cx& cx,
                 std::optional<frame::SharedString> details = std::nullopt);
  void toggle_error_details(Cx& cx);
  // Enables or disables the buttons with that id, except a cancel button; the caller redraws.
  // (What callers elsewhere call "set_button_enabled".)
  void set_enabled(frame::SharedString id, bool enabled);
  // The first keyboard focus: the first input, else the default button. Only the first call
  // moves the focus.
  void initial_focus(frame::Window& window);

  static void bind_keys(frame::App& app);

  void cancel(Cx& cx);
  void confirm_default(Cx& cx);
  void focus_next(frame::Window& window);
  void focus_previous(frame::Window& window);
  void press_focused(frame::Window& window, Cx& cx);
  void press_button(size_t index, Cx& cx);

  // The first Primary button, else the cancel button.
  size_t default_button() const;
  const std::vector<SheetButton>& buttons() const { return buttons_; }
  const std::vector<frame::FocusHandle>& focus_order() const { return focus_order_; }
  const std::vector<SheetItem>& items() const { return items_; }
  const frame::SharedString& title() const { return title_; }
  const std::optional<frame::SharedString>& message_text() const { return message_; }
  const std::optional<frame::SharedString>& error() const { return error_; }
  const std::optional<frame::SharedString>& error_details() const { return error_details_; }
  bool error_details_shown() const { return details_shown_; }

  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  void cycle_focus(frame::Window& window, bool forward);
  void activate(std::optional<size_t> index, Cx& cx);

  std::vector<SheetItem> items_;
  std::vector<frame::FocusHandle> focus_order_;
  std::vector<SheetButton> buttons_;
  frame::SharedString title_;
  std::optional<frame::SharedString> message_;
  std::optional<frame::SharedString> error_;
  std::optional<frame::SharedString> error_details_;
  bool details_shown_ = false;
  bool focused_once_ = false;
};

}  // namespace zorv_ui::components::sheet
