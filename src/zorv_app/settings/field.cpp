/*
 * Wraps one text input and reads its text trimmed, so a blank field and an absent value compare as
 * the same. The constructor ties the input's blur to the owner's commit callback; in the other
 * direction show_stored() writes through set_text() once focus, error and comparison allow it.
 */
#include "zorv_app/settings/field.h"

#include "zorv_base/utf8.h"
#include "zorv_ui/components/input.h"

namespace zorv_app::settings {

using zorv_ui::text_field::TextField;

std::optional<std::string> trimmed_text(std::string_view text) {
  std::string_view trimmed = zorv_base::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

SettingsField::SettingsField(uint8_t index, std::string_view placeholder, frame::Window& window, frame::App& app,
                             Commit commit)
    : index_(index) {
  field_ = app.new_entity<TextField>([&](TextField::Cx& fcx) {
    TextField field(fcx, false);
    field.set_placeholder(frame::SharedString(std::string(placeholder)));
    return field;
  });
  // The callback captures the index and the commit function, not `this`, so the field can be
  // moved, for instance into a vector, while the subscription lives.
  focus_out_ = window.on_blur(field_.read(app).focus_handle(),
                              [index, commit = std::move(commit)](frame::Window& w, frame::App& a) { commit(index, w, a); });
}

std::optional<std::string> SettingsField::text(frame::App& app) const { return trimmed_text(field_.read(app).text()); }

bool SettingsField::is_editing(const frame::Window& window, frame::App& app) const {
  return field_.read(app).focus_handle().is_focused(window);
}

void SettingsField::show_stored(const std::optional<std::string>& stored, frame::Window& window, frame::App& app) {
  if (is_editing(window, app) || error_) return;
  // Compares trimmed text: " code " equals a stored "code", so the typed spaces stay.
  if (text(app) == stored) return;
  set_text(stored.value_or(""), app);
}

void SettingsField::set_text(std::string_view text, frame::App& app) const {
  field_.update(app, [&](TextField& f, TextField::Cx& fcx) { f.set_text(text, fcx); });
}

frame::AnyElement SettingsField::render() const {
  auto input = zorv_ui::components::input::TextInput(field_);
  if (error_) input = std::move(input).error(frame::SharedString(*error_));
  return frame::into_element(std::move(input));
}

}  // namespace zorv_app::settings
