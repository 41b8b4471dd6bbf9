/*
 * Renders the rows of a line diff in one pass as unified diff text: a row's kind picks the prefix
 * and the side its line is read from.
 */
#include "zorv_git/diff/text/unified_text.h"

#include <fmt/format.h>

namespace zorv_git::diff::text {

namespace {

// Turns a 0-based start into header form: start 4 gives "5" for count 1, "5,3" for count 3 and
// "4,0" for count 0, where the unshifted start already is the 1-based number of the line before.
std::string range(uint32_t start, uint32_t count) {
  if (count == 1) return fmt::format("{}", start + 1);
  return fmt::format("{},{}", count == 0 ? start : start + 1, count);
}

void append_line(std::string& out, char prefix, std::string_view line) {
  out += prefix;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unified_text(const TextDiff& diff) {
  std::string out;
  for (const DiffRow& row : diff.rows) {
    switch (row.kind) {
      case DiffRowKind::Header:
        out += fmt::format("@@ -{} +{} @@\n", range(row.values[0], row.values[1]), range(row.values[2], row.values[3]));
        break;
      case DiffRowKind::Context:
        append_line(out, ' ', diff.old.raw_line(row.values[0]));
        break;
      case DiffRowKind::Removed:
        append_line(out, '-', diff.old.raw_line(row.values[0]));
        break;
      case DiffRowKind::Added:
        append_line(out, '+', diff.new_.raw_line(row.values[0]));
        break;
    }
  }
  return out;
}

}  // namespace zorv_git::diff::text
