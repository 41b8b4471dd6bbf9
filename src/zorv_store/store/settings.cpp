/*
 * Turns the settings text into values, and makes a single change either to the text or to the
 * values. Reading is lenient: only a text that is not TOML fails, and a value of the wrong kind
 * falls back to its default. Settings::edit_text and Settings::apply_change take the same
 * SettingsChange, one for the file's text and one for the settings in memory, so a new setting has
 * to be added to both and to Settings::parse.
 */
#include "zorv_store/store/settings.h"

#include "zorv_base/utf8.h"
#include "zorv_store/toml_doc/document.h"

namespace zorv_store::store {

namespace {

// Null when the key is missing or is not a table; the readers below accept that null, so callers
// need no check of their own.
const toml::table* table_of(const toml::table& root, std::string_view key) {
  const toml::node* node = root.get(key);
  return node != nullptr ? node->as_table() : nullptr;
}

// The view points into the parsed document and is valid only while that document lives.
std::optional<std::string_view> string_of(const toml::table* table, std::string_view key) {
  if (table == nullptr) return std::nullopt;
  const toml::node* node = table->get(key);
  if (node == nullptr || !node->is_string()) return std::nullopt;
  return std::string_view(node->as_string()->get());
}

// Only a real boolean counts: high_contrast = "true" is a string and gives the fallback.
bool bool_of(const toml::table* table, std::string_view key, bool fallback) {
  if (table == nullptr) return fallback;
  const toml::node* node = table->get(key);
  return node != nullptr && node->is_boolean() ? node->as_boolean()->get() : fallback;
}

// A string that is not blank, trimmed.
std::optional<std::string> text_of(const toml::table* table, std::string_view key) {
  auto s = string_of(table, key);
  if (!s) return std::nullopt;
  std::string_view t = zorv_base::trim_white_space(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The words must match those Settings::parse compares with, or a saved theme would read back as
// System. A value outside the enum also gives "system".
std::string_view theme_text(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::Light: return "light";
    case ThemeMode::Dark: return "dark";
    case ThemeMode::System: break;
  }
  return "system";
}

// Paired with the toasts comparison in Settings::parse in the same way; both use bottom-center for
// what they don't know.
std::string_view toasts_text(ToastPlacement placement) {
  switch (placement) {
    case ToastPlacement::BottomRight: return "bottom-right";
    case ToastPlacement::TopRight: return "top-right";
    case ToastPlacement::BottomCenter: break;
  }
  return "bottom-center";
}

// These are the key names Settings::parse reads from [open_in].
std::string_view open_in_key(OpenInChange::Key key) {
  switch (key) {
    case OpenInChange::Key::Terminal: return "terminal";
    case OpenInChange::Key::MergeTool: return "merge_tool";
    case OpenInChange::Key::Editor: break;
  }
  return "editor";
}

// The value is ready to go into the file: strings already carry their quotes, while booleans are
// the bare words true and false.
struct Assignment {
  std::string_view key;
  std::string value;  // TOML text
};

// The last branch takes whatever the others do not, which is now just CodeThemeDark. A new
// alternative with a string value would compile and be written as code_theme_dark unless it gets
// its own branch.
Assignment assignment_of(const AppearanceChange& change) {
  return std::visit(
      [](const auto& c) -> Assignment {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, AppearanceChange::Theme>) {
          return {"theme", toml_doc::quote(theme_text(c.value))};
        } else if constexpr (std::is_same_v<T, AppearanceChange::HighContrast>) {
          return {"high_contrast", c.value ? "true" : "false"};
        } else if constexpr (std::is_same_v<T, AppearanceChange::TranslucentSidebar>) {
          return {"translucent_sidebar", c.value ? "true" : "false"};
        } else if constexpr (std::is_same_v<T, AppearanceChange::Toasts>) {
          return {"toasts", toml_doc::quote(toasts_text(c.value))};
        } else if constexpr (std::is_same_v<T, AppearanceChange::CodeThemeLight>) {
          return {"code_theme_light", toml_doc::quote(c.value)};
        } else {
          return {"code_theme_dark", toml_doc::quote(c.value)};
        }
      },
      change.value);
}

}  // namespace

std::expected<Settings, std::string> Settings::parse(std::string_view text) {
  auto doc = toml_doc::Document::parse(std::string(text));
  if (!doc) return std::unexpected(doc.error().message());
  Settings s;
  const toml::table* appearance = table_of(doc->table(), "appearance");
  const toml::table* open_in = table_of(doc->table(), "open_in");
  if (auto theme = string_of(appearance, "theme")) {
    std::string_view t = zorv_base::trim_white_space(*theme);
    // The match is exact after trimming: " dark " is Dark, but "Dark" is System, as is any other
    // word.
    s.appearance.theme = t == "dark" ? ThemeMode::Dark : t == "light" ? ThemeMode::Light : ThemeMode::System;
  }
  s.appearance.high_contrast = bool_of(appearance, "high_contrast", false);
  s.appearance.translucent_sidebar = bool_of(appearance, "translucent_sidebar", true);
  if (auto toasts = string_of(appearance, "toasts")) {
    std::string_view t = zorv_base::trim_white_space(*toasts);
    s.appearance.toasts = t == "top-right"      ? ToastPlacement::TopRight
                          : t == "bottom-right" ? ToastPlacement::BottomRight
                                                : ToastPlacement::BottomCenter;
  }
  // A blank name counts as unset, so "  " gives the default theme and not an empty name.
  s.appearance.code_theme_light = text_of(appearance, "code_theme_light").value_or(std::string(kDefaultCodeTheme));
  s.appearance.code_theme_dark = text_of(appearance, "code_theme_dark").value_or(std::string(kDefaultCodeTheme));
  s.open_in.editor = text_of(open_in, "editor");
  s.open_in.terminal = text_of(open_in, "terminal");
  s.open_in.merge_tool = text_of(open_in, "merge_tool");
  return s;
}

// Changes one key and leaves the rest of the text to the document editor, which works in place.
// For a blank text and the dark theme, the result is the header, an [appearance] table and theme =
// "dark" in it.
std::string Settings::edit_text(std::string_view text, const SettingsChange& change) {
  auto parsed = toml_doc::Document::parse(std::string(text));
  if (!parsed) return std::string(text);
  toml_doc::Document& doc = *parsed;
  // Must come before the table is added, because replace_text sets the whole text.
  if (doc.is_blank()) doc.replace_text(std::string(kSettingsHeader));

  const auto* open_in = std::get_if<OpenInChange>(&change);
  toml_doc::Path table{open_in != nullptr ? "open_in" : "appearance"};
  toml_doc::ItemKind kind = doc.kind_of(table);
  // Unsetting removes the key and never creates a table. Without an [open_in] table the original
  // text is returned, so a blank file does not gain a header from it.
  if (open_in != nullptr && !open_in->value) {
    if (kind == toml_doc::ItemKind::Table) doc.remove_key(table, open_in_key(open_in->key));
    return kind == toml_doc::ItemKind::Table ? doc.text() : std::string(text);
  }
  if (kind == toml_doc::ItemKind::Absent) {
    doc.append_table(table);
  } else if (kind != toml_doc::ItemKind::Table) {
    // The name is taken by something else, as in appearance = 1, and what the user wrote there is
    // not replaced.
    return std::string(text);
  }
  if (open_in != nullptr) {
    doc.set_value(table, open_in_key(open_in->key), toml_doc::quote(*open_in->value));
  } else {
    Assignment a = assignment_of(std::get<AppearanceChange>(change));
    doc.set_value(table, a.key, a.value);
  }
  return doc.text();
}

// Makes the change on a copy, as settings is passed by value, and returns it; nothing is read or
// written. An open-in change without a value clears that program.
Settings Settings::apply_change(Settings settings, const SettingsChange& change) {
  if (const auto* open_in = std::get_if<OpenInChange>(&change)) {
    switch (open_in->key) {
      case OpenInChange::Key::Editor: settings.open_in.editor = open_in->value; break;
      case OpenInChange::Key::Terminal: settings.open_in.terminal = open_in->value; break;
      case OpenInChange::Key::MergeTool: settings.open_in.merge_tool = open_in->value; break;
    }
    return settings;
  }
  Appearance& a = settings.appearance;
  std::visit(
      [&a](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, AppearanceChange::Theme>) {
          a.theme = c.value;
        } else if constexpr (std::is_same_v<T, AppearanceChange::HighContrast>) {
          a.high_contrast = c.value;
        } else if constexpr (std::is_same_v<T, AppearanceChange::TranslucentSidebar>) {
          a.translucent_sidebar = c.value;
        } else if constexpr (std::is_same_v<T, AppearanceChange::Toasts>) {
          a.toasts = c.value;
        } else if constexpr (std::is_same_v<T, AppearanceChange::CodeThemeLight>) {
          a.code_theme_light = c.value;
        } else {
          // Like assignment_of, this branch takes every alternative not named above, so the two
          // chains must be extended together.
          a.code_theme_dark = c.value;
        }
      },
      std::get<AppearanceChange>(change).value);
  return settings;
}

}  // namespace zorv_store::store
