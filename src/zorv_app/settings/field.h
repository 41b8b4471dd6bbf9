#pragma once

// The text input of the Settings panes: a single-line text field with a placeholder and an
// optional error, which hands its text to its owner whenever it loses the keyboard focus and
// takes a stored value only when that cannot disturb the user (not while focused, not while
// it shows an error). The owner decides what a commit does.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "frame/app.h"
#include "frame/window.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::settings {

// The text trimmed of Unicode white space at both ends; none when nothing remains.
std::optional<std::string> trimmed_text(std::string_view text);

class SettingsField {
 public:
  using Commit = std::function<void(uint8_t index, frame::Window&, frame::App&)>;

  // `commit(owner, index, window, owner_cx)` runs inside an update of the owner, while it exists.
  template <class Owner, class F>
  static SettingsField create(uint8_t index, std::string_view placeholder, frame::Window& window,
                              frame::Context<Owner>& cx, F commit) {
    return SettingsField(index, placeholder, window, cx.app(),
                         [weak = cx.weak_entity(), commit = std::move(commit)](uint8_t i, frame::Window& w,
                                                                               frame::App& app) {
                           (void)weak.update(app, [&](Owner& owner, frame::Context<Owner>& ocx) { commit(owner, i, w, ocx); });
                         });
  }

  uint8_t index() const { return index_; }
  const frame::Entity<zorv_ui::text_field::TextField>& field() const { return field_; }
  const std::optional<std::string>& error() const { return error_; }
  void set_error(std::optional<std::string> error) { error_ = std::move(error); }

  std::optional<std::string> text(frame::App& app) const;
  bool is_editing(const frame::Window& window, frame::App& app) const;
  // Puts the stored value in unless the field is edited, shows an error or already shows it.
  void show_stored(const std::optional<std::string>& stored, frame::Window& window, frame::App& app);
  // Replaces the whole text (normalised, caret at the end).
  void set_text(std::string_view text, frame::App& app) const;
  frame::AnyElement render() const;

 private:
  SettingsField(uint8_t index, std::string_view placeholder, frame::Window& window, frame::App& app, Commit commit);

  std::optional<std::string> error_;
  frame::Entity<zorv_ui::text_field::TextField> field_;
  frame::Subscription focus_out_;
  uint8_t index_;
};

}  // namespace zorv_app::settings
