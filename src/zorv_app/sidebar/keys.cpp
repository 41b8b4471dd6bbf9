#include "zorv_app/sidebar/keys.h"

#include "zorv_base/utf8.h"

namespace zorv_app::sidebar {

std::optional<size_t> step_selection(const std::vector<SidebarItem>& rows, std::optional<size_t> selected,
                                     bool forward) {
  std::vector<size_t> shown;
  for (size_t i = 0; i < rows.size(); ++i)
    if (selectable(rows[i])) shown.push_back(i);
  if (shown.empty()) return std::nullopt;
  for (size_t p = 0; selected && p < shown.size(); ++p) {
    if (shown[p] != *selected) continue;
    if (forward) return shown[p + 1 == shown.size() ? 0 : p + 1];
    return shown[p == 0 ? shown.size() - 1 : p - 1];
  }
  return forward ? shown.front() : shown.back();
}

FoldStep fold_step(const std::vector<SidebarItem>& rows, std::optional<size_t> selected, bool open) {
  if (!selected || *selected >= rows.size()) return {};
  const SidebarItem& row = rows[*selected];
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
  for (size_t i = *selected; i-- > 0;) {
    if (std::holds_alternative<item::Header>(rows[i])) return SelectRow{i};
    if (const auto* folder = std::get_if<item::Folder>(&rows[i]); folder && folder->depth < depth) return SelectRow{i};
  }
  return {};
}

std::optional<std::string> typed_filter(const frame::Keystroke& keystroke) {
  const frame::Modifiers& m = keystroke.modifiers;
  if (m.control || m.alt || m.platform || m.function) return std::nullopt;
  if (!keystroke.key_char || keystroke.key_char->empty()) return std::nullopt;
  const std::string& text = *keystroke.key_char;
  for (size_t at = 0; at < text.size();) {
    const zorv_base::Utf8Char ch = zorv_base::decode_utf8(text, at);
    at += ch.size;
    const char32_t c = ch.code;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
  }
  if (zorv_base::trim_white_space(text).empty()) return std::nullopt;
  return text;
}

}  // namespace zorv_app::sidebar
