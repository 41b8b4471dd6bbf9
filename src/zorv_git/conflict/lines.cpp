/*
 * Cuts text into lines that keep their newline, so joining them restores it: "a\nb" gives "a\n"
 * and "b", empty text gives nothing.
 */
#include "zorv_git/conflict/model.h"

namespace zorv_git::conflict {

// The views point into text's storage, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

}  // namespace zorv_git::conflict
