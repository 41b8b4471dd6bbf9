#pragma once

// Keystrokes and their text form: modifier words each followed by "-", then the key
// ("secondary-shift-f", "alt-down", "k"). "secondary" is the platform's usual shortcut
// modifier, the Control key here; "ctrl", "alt", "shift", "cmd" (the Super key) and "fn"
// name the modifiers directly.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frame {

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;  // the Super key
  bool function = false;

  bool secondary() const { return control; }
  bool any() const { return control || alt || shift || platform || function; }
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeystrokeError {
  std::string text;
  std::string reason;
  std::string message() const { return "\"" + text + "\" is not a keystroke: " + reason; }
  std::string debug() const { return "KeystrokeError { text: \"" + text + "\", reason: \"" + reason + "\" }"; }
};

struct Keystroke {
  Modifiers modifiers;
  std::string key;                      // "f", "up", "pagedown", ","
  std::optional<std::string> key_char;  // the text the press types, when it types one

  static std::expected<Keystroke, KeystrokeError> parse(std::string_view text);
  // Several keystrokes separated by white space ("ctrl-k ctrl-c").
  static std::expected<std::vector<Keystroke>, KeystrokeError> parse_sequence(std::string_view text);

  // The text form, with "ctrl" for the Control key.
  std::string text() const;

  // Keystrokes are equal by key name and modifiers; the typed text does not count.
  friend bool operator==(const Keystroke& a, const Keystroke& b) {
    return a.key == b.key && a.modifiers == b.modifiers;
  }
};

// Whether `name` is a key the parser accepts.
bool is_key_name(std::string_view name);

}  // namespace frame
