/*
 * Turns text such as "ctrl-shift-f" into a Keystroke and back. parse strips modifier words from
 * the front until the key is left and checks that with is_key_name; parse_sequence splits at white
 * space and calls parse for each piece. The first failure ends the work and carries its reason to
 * the caller.
 */
#include "frame/keystroke.h"

#include <array>

namespace frame {

namespace {

constexpr std::array<std::string_view, 21> kNamedKeys = {
    "up",     "down",  "left", "right",    "enter",  "tab",    "backspace",
    "delete", "escape", "space", "home",   "end",    "pageup", "pagedown",
    "insert", "menu",   "capslock", "printscreen", "scrolllock", "pause", "numlock",
};

// Counts characters by skipping UTF-8 continuation bytes, so a two-byte letter counts as one.
size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool is_function_key(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'f') return false;
  int n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  // The check on name[1] refuses a leading zero, so "f5" passes and "f05" does not.
  return n >= 1 && n <= 24 && name[1] != '0';
}

}  // namespace

bool is_key_name(std::string_view name) {
  if (name.empty()) return false;
  for (std::string_view k : kNamedKeys)
    if (k == name) return true;
  if (is_function_key(name)) return true;
  if (utf8_length(name) != 1) return false;
  unsigned char c = static_cast<unsigned char>(name[0]);
  // Among ASCII characters, capitals are refused because Shift is written as a modifier, and the
  // blank because it is written "space".
  if (c < 0x80) return c > 0x20 && c < 0x7f && !(c >= 'A' && c <= 'Z');
  return true;
}

std::expected<Keystroke, KeystrokeError> Keystroke::parse(std::string_view text) {
  auto fail = [&](std::string reason) {
    return std::unexpected(KeystrokeError{std::string(text), std::move(reason)});
  };
  if (text.empty()) return fail("it is empty");
  Keystroke k;
  std::string_view rest = text;
  for (;;) {
    size_t dash = rest.find('-');
    // A dash that is the whole remainder, or that ends it right after another dash, is the
    // key itself ("ctrl--" is Control and the minus key).
    if (dash == std::string_view::npos || rest == "-") break;
    std::string_view word = rest.substr(0, dash);
    if (word.empty()) return fail("a modifier is missing before \"-\"");
    // Both words set the same flag, so text() later writes "ctrl-" for either.
    if (word == "secondary" || word == "ctrl") {
      k.modifiers.control = true;
    } else if (word == "alt") {
      k.modifiers.alt = true;
    } else if (word == "shift") {
      k.modifiers.shift = true;
    } else if (word == "cmd") {
      k.modifiers.platform = true;
    } else if (word == "fn") {
      k.modifiers.function = true;
    } else {
      return fail("\"" + std::string(word) + "\" is not a modifier");
    }
    rest = rest.substr(dash + 1);
    if (rest.empty()) return fail("the key is missing after the last \"-\"");
  }
  if (!is_key_name(rest)) return fail("\"" + std::string(rest) + "\" is not a key");
  k.key = std::string(rest);
  return k;
}

std::expected<std::vector<Keystroke>, KeystrokeError> Keystroke::parse_sequence(std::string_view text) {
  std::vector<Keystroke> out;
  size_t i = 0;
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Only trailing white space was left, so there is no further keystroke.
    if (i == start) break;
    auto k = parse(text.substr(start, i - start));
    if (!k) return std::unexpected(k.error());
    out.push_back(std::move(*k));
  }
  if (out.empty()) return std::unexpected(KeystrokeError{std::string(text), "it holds no keystroke"});
  return out;
}

// Modifiers come out in a fixed order whatever order was parsed: "shift-ctrl-x" becomes
// "ctrl-shift-x".
std::string Keystroke::text() const {
  std::string out;
  if (modifiers.control) out += "ctrl-";
  if (modifiers.alt) out += "alt-";
  if (modifiers.shift) out += "shift-";
  if (modifiers.platform) out += "cmd-";
  if (modifiers.function) out += "fn-";
  out += key;
  return out;
}

}  // namespace frame
