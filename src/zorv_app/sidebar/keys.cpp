/*
 * Works out what a key press does to the sidebar's rows and returns the answer as a value,
 * changing no state itself. The versions taking a vector wrap it with SidebarRows::of and forward,
 * so both kinds of list follow the same rules. Moving asks rows whether they are selectable;
 * folding reads the selected row and then searches upward for its parent.
 */
#include "zorv_app/sidebar/keys.h"

#include "zorv_base/utf8.h"

namespace zorv_app::sidebar {

std::optional<size_t> step_selection(const SidebarRows& rows, std::optional<size_t> selected, bool forward) {
  const size_t n = rows.size();
  if (selected && *selected < n && rows.selectable(*selected)) {
    // The next selectable row in that direction, wrapping; the row itself when it is the only one.
    for (size_t step = 1; step <= n; ++step) {
      // Adding n first keeps the unsigned subtraction from going below zero: from row 1 of 5, two
      // steps back is (1 + 5 - 2) % 5 = 4. At step n both forms return to the row itself.
      const size_t i = forward ? (*selected + step) % n : (*selected + n - step % n) % n;
      if (rows.selectable(i)) return i;
    }
  }
  if (forward) {
    for (size_t i = 0; i < n; ++i)
      if (rows.selectable(i)) return i;
  } else {
    for (size_t i = n; i-- > 0;)
      if (rows.selectable(i)) return i;
  }
  return std::nullopt;
}

std::optional<size_t> step_selection(const std::vector<SidebarItem>& rows, std::optional<size_t> selected,
                                     bool forward) {
  return step_selection(SidebarRows::of(rows), selected, forward);
}

FoldStep fold_step(const SidebarRows& rows, std::optional<size_t> selected, bool open) {
  if (!selected || *selected >= rows.size()) return {};
  const SidebarItem row = rows.row(*selected);
  uint64_t depth = 0;
  if (const auto* header = std::get_if<item::Header>(&row)) {
    if (header->open != open) return ToggleFold{header->key};
    return {};
  }
  if (const auto* folder = std::get_if<item::Folder>(&row)) {
    if (folder->open != open) return ToggleFold{folder->key};
    depth = folder->depth;
  } else if (const auto* entry = std::get_if<item::Entry>(&row)) {
    depth = entry->depth;
  } else {
    return {};
  }
  if (open) return {};
  // Headers and folders are kept made: the entries between are passed over unmade.
  for (size_t i = *selected; i-- > 0;) {
    const SidebarItem* above = rows.made(i);
    if (above == nullptr) continue;
    if (std::holds_alternative<item::Header>(*above)) return SelectRow{i};
    // Only a shallower folder is a parent: from an entry at depth 2, folders at depth 2 are passed
    // and one at depth 1 is taken.
    if (const auto* folder = std::get_if<item::Folder>(above); folder && folder->depth < depth) return SelectRow{i};
  }
  return {};
}

FoldStep fold_step(const std::vector<SidebarItem>& rows, std::optional<size_t> selected, bool open) {
  return fold_step(SidebarRows::of(rows), selected, open);
}

std::optional<std::string> typed_filter(const frame::Keystroke& keystroke) {
  const frame::Modifiers& m = keystroke.modifiers;
  if (m.control || m.alt || m.platform || m.function) return std::nullopt;
  if (!keystroke.key_char || keystroke.key_char->empty()) return std::nullopt;
  const std::string& text = *keystroke.key_char;
  for (size_t at = 0; at < text.size();) {
    // Decodes whole characters because bytes 0x80 to 0x9F also occur inside printable ones: "É" is
    // C3 89, and a check by byte would refuse it.
    const zorv_base::Utf8Char ch = zorv_base::decode_utf8(text, at);
    at += ch.size;
    const char32_t c = ch.code;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
  }
  if (zorv_base::trim_white_space(text).empty()) return std::nullopt;
  return text;
}

}  // namespace zorv_app::sidebar
