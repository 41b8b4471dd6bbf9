#pragma once

// The kit's form control around a text field: an optional caption, the framed field (with an
// optional action button at its right end) and an optional hint or error line below. Built
// anew every frame; the text, selection and focus stay in the TextField entity.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "frame/div.h"
#include "frame/entity.h"
#include "frame/fwd.h"
#include "frame/input.h"
#include "frame/shared_string.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_ui::components::input {

enum class MessageKind : uint8_t { Hint, Error };

using ActionFn = std::function<void(const frame::ClickEvent&, frame::Window&, frame::App&)>;

class TextInput {
 public:
  explicit TextInput(frame::Entity<text_field::TextField> field) : field_(std::move(field)) {}

  TextInput&& label(frame::SharedString text) && {
    label_ = std::move(text);
    return std::move(*this);
  }
  TextInput&& hint(frame::SharedString text) && {
    set_message(MessageKind::Hint, std::move(text));
    return std::move(*this);
  }
  // With none, an earlier hint or error stays.
  TextInput&& error(std::optional<frame::SharedString> text) && {
    if (text) set_message(MessageKind::Error, std::move(*text));
    return std::move(*this);
  }
  // A text button at the frame's right end; fn(const ClickEvent&, Window&, App&).
  template <class F>
  TextInput&& action(frame::SharedString label, F callback) && {
    action_label_ = std::move(label);
    action_ = ActionFn(std::move(callback));
    return std::move(*this);
  }
  TextInput&& monospace(bool on = true) && {
    monospace_ = on;
    return std::move(*this);
  }
  // Dims the frame and the action; the field itself stays editable by its owner.
  TextInput&& disabled(bool on) && {
    disabled_ = on;
    return std::move(*this);
  }
  // Visible text rows of a multi-line field.
  TextInput&& rows(uint8_t count) && {
    rows_ = count;
    return std::move(*this);
  }

  // The field shown (a sheet puts its focus handle in its tab order).
  const frame::Entity<text_field::TextField>& field() const { return field_; }

  frame::Div render(frame::Window& window, frame::App& app) &&;

 private:
  void set_message(MessageKind kind, frame::SharedString text) {
    has_message_ = true;
    message_kind_ = kind;
    message_ = std::move(text);
  }

  frame::Entity<text_field::TextField> field_;
  // Empty texts and functions are absent (optionals warn falsely in callers under GCC 12).
  frame::SharedString label_;
  bool has_message_ = false;
  MessageKind message_kind_ = MessageKind::Hint;
  frame::SharedString message_;
  frame::SharedString action_label_;
  ActionFn action_;
  bool monospace_ = false;
  bool disabled_ = false;
  uint8_t rows_ = 4;
};

}  // namespace zorv_ui::components::input
