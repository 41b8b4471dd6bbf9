/*
 * Walks the text line by line from the front until a line starts with the key.
 */
#include "zorv_update/text.h"

#include "zorv_base/utf8.h"

namespace zorv_update {

std::optional<std::string_view> first_line_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed ends the loop here; npos + 1 would wrap to 0 and repeat it
    // forever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(key)) return zorv_base::trim_white_space(line.substr(key.size()));
  }
  return std::nullopt;
}

}  // namespace zorv_update
