/*
 * Writes the chosen rows of a text diff as a patch for "git apply", and finds a shown hunk again
 * in a newer diff. build_patch writes the file header, then for each selection picks the rows,
 * turns or drops those not chosen according to the direction, lets repair mend missing line feeds
 * and counts the lines for the hunk header. Selections must come in file order, because the line
 * shift of earlier hunks is carried into later ones. The search compares hunks through the same
 * row helpers.
 */
#include "zorv_git/operation/staging/staging_patch.h"

#include <fmt/format.h>

#include <algorithm>

namespace zorv_git::operation::staging {

using diff::text::DiffRow;
using diff::text::DiffRowKind;

namespace {

struct PatchLine {
  char kind;  // ' ', '-' or '+'
  // Keeps the line's own ending; a text without a line feed is how the last line of an
  // unterminated file is recognised.
  std::string text;
};

// The rows of hunk `hunk` after its header, or nothing when it is no hunk of the diff.
std::optional<std::pair<size_t, size_t>> hunk_rows(const TextDiff& diff, size_t hunk) {
  if (hunk >= diff.hunks.size()) return std::nullopt;
  // The hunk list holds the row index of each header. With headers at rows 0 and 5 of 9 rows, hunk
  // 0 gives [1, 5) and hunk 1 gives [6, 9); callers find the header at first - 1.
  size_t header = diff.hunks[hunk];
  if (header >= diff.rows.size() || diff.rows[header].kind != DiffRowKind::Header) return std::nullopt;
  size_t end = header + 1;
  while (end < diff.rows.size() && diff.rows[end].kind != DiffRowKind::Header) ++end;
  return std::pair{header + 1, end};
}

// The row's line as the diff compared it: the old side for context and removed rows.
std::string_view row_text(const TextDiff& diff, const DiffRow& row) {
  const auto& side = row.kind == DiffRowKind::Added ? diff.new_ : diff.old;
  return side.raw_line(row.values[0]);
}

bool ends_with_line_feed(const std::string& text) { return text.ends_with('\n'); }

// A line without a line feed can only be a side's last; once chosen lines follow it, it gets
// one (the old file's last line is then replaced by itself with the ending).
std::vector<PatchLine> repair(std::vector<PatchLine> lines, Direction direction) {
  // The last line of each side within the hunk: context counts for both, "-" for the old side, "+"
  // for the new.
  size_t last_old = std::string::npos, last_new = std::string::npos;
  bool crlf = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != '+') last_old = i;
    if (lines[i].kind != '-') last_new = i;
    crlf = crlf || (lines[i].text.size() >= 2 && lines[i].text.ends_with("\r\n"));
  }
  // One CRLF line in the hunk is enough for added endings to be CRLF.
  const char* ending = crlf ? "\r\n" : "\n";
  std::vector<PatchLine> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    PatchLine& line = lines[i];
    if (!ends_with_line_feed(line.text)) {
      // Old "a" without a line feed, new "a\nb", only "b" chosen: the lines are " a" and "+b". "a"
      // is last on the old side but not on the new, so it becomes "-a", "+a\n" and then "+b". In
      // reverse the signs swap, as the file being patched is the new side.
      if (line.kind == ' ' && !(i == last_old && i == last_new)) {
        bool forward = direction == Direction::Forward;
        out.push_back({forward ? '-' : '+', line.text});
        out.push_back({forward ? '+' : '-', line.text + ending});
        continue;
      }
      // A chosen line that no longer ends its side needs an ending. In reverse, with "-a" chosen
      // and "b" kept as context, "a" becomes "a\n" and the result is "a\nb".
      if ((line.kind == '+' && i != last_new) || (line.kind == '-' && i != last_old)) line.text += ending;
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace

std::string quote_patch_path(std::string_view prefix, std::string_view path) {
  bool plain = std::none_of(path.begin(), path.end(), [](char c) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and pass
    // for a control byte.
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || c == '"' || c == '\\';
  });
  if (plain) return std::string(prefix) + std::string(path);
  std::string out = "\"" + std::string(prefix);
  for (char c : path) {
    auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (b >= 0x20 && b <= 0x7E) {
          out += c;
        } else {
          // Bytes above 0x7E do not cause quoting, but inside quotes they are written in octal:
          // 0xC3 becomes \303.
          out += fmt::format("\\{:03o}", b);
        }
    }
  }
  return out + "\"";
}

std::string build_patch(std::string_view path, const PatchHeader& header, const TextDiff& diff,
                        const std::vector<HunkSelection>& selections, Direction direction) {
  using Kind = PatchHeader::Kind;
  std::string a = quote_patch_path("a/", path), b = quote_patch_path("b/", path);
  std::string out = fmt::format("diff --git {} {}\n", a, b);
  switch (header.kind) {
    case Kind::NewFile:
      out += fmt::format("new file mode {}\n", file_mode_text(header.new_mode));
      break;
    case Kind::DeletedFile:
      out += fmt::format("deleted file mode {}\n", file_mode_text(header.old_mode));
      break;
    case Kind::ModeChange:
      out +=
          fmt::format("old mode {}\nnew mode {}\n", file_mode_text(header.old_mode), file_mode_text(header.new_mode));
      break;
    case Kind::None:
      break;
  }
  // git reads a name up to a tab; a name with a space needs one after it.
  std::string tab = path.find(' ') != std::string_view::npos ? "\t" : "";
  // Only these two lines use /dev/null for the missing side; the "diff --git" line carries both
  // names in every case.
  std::string old_name = header.kind == Kind::NewFile ? "/dev/null" : a + tab;
  std::string new_name = header.kind == Kind::DeletedFile ? "/dev/null" : b + tab;
  out += fmt::format("--- {}\n+++ {}\n", old_name, new_name);

  bool forward = direction == Direction::Forward;
  // Lines gained so far by the hunks already written, negative when more were removed.
  int64_t delta = 0;
  for (const auto& selection : selections) {
    auto rows = hunk_rows(diff, selection.hunk);
    if (!rows) continue;
    std::vector<PatchLine> lines;
    for (size_t r = rows->first; r < rows->second; ++r) {
      const DiffRow& row = diff.rows[r];
      size_t at = r - rows->first;
      bool chosen = at < selection.selected.size() && selection.selected[at];
      std::string text(row_text(diff, row));
      switch (row.kind) {
        case DiffRowKind::Context:
          lines.push_back({' ', std::move(text)});
          break;
        case DiffRowKind::Removed:
          if (chosen) {
            lines.push_back({'-', std::move(text)});
          } else if (forward) {
            // Unchosen rows must match the file being patched. Forward, that is the old side: an
            // unchosen removal stays as context and an unchosen addition is dropped. Reverse is
            // the mirror image. For "-x", "+y" with only y chosen, forward gives " x", "+y" and
            // reverse gives just "+y".
            lines.push_back({' ', std::move(text)});
          }
          break;
        case DiffRowKind::Added:
          if (chosen) {
            lines.push_back({'+', std::move(text)});
          } else if (!forward) {
            lines.push_back({' ', std::move(text)});
          }
          break;
        case DiffRowKind::Header:
          break;
      }
    }
    if (std::any_of(lines.begin(), lines.end(), [](const PatchLine& l) { return !ends_with_line_feed(l.text); })) {
      lines = repair(std::move(lines), direction);
    }
    int64_t old_count = 0, new_count = 0;
    for (const auto& line : lines) {
      old_count += line.kind != '+';
      new_count += line.kind != '-';
    }
    const auto& head = diff.rows[rows->first - 1].values;
    int64_t s_old = head[0], s_new = head[2];
    // The header values count the lines before the hunk, so 1 is added unless that side is empty,
    // where the format wants the line before. After a hunk that added 2 lines, a one-line change
    // at 20 starts at 21 and 23 going forward; in reverse it starts at 19 and 21.
    int64_t old_start = forward ? s_old + (old_count > 0) : s_new - delta + (old_count > 0);
    int64_t new_start = forward ? s_old + delta + (new_count > 0) : s_new + (new_count > 0);
    out += fmt::format("@@ -{},{} +{},{} @@\n", std::max<int64_t>(old_start, 0), old_count,
                       std::max<int64_t>(new_start, 0), new_count);
    for (const auto& line : lines) {
      out += line.kind;
      out += line.text;
      // Without this marker git would take the line feed written here as part of the file.
      if (!ends_with_line_feed(line.text)) out += "\n\\ No newline at end of file\n";
    }
    delta += new_count - old_count;
  }
  return out;
}

HunkMatch nearest_matching_hunk(const ShownHunk& shown, const TextDiff& fresh, const std::vector<bool>& taken,
                                size_t begin, size_t end, HunkMatch best) {
  auto shown_rows = hunk_rows(shown.diff, shown.hunk);
  if (!shown_rows) return best;
  size_t count = shown_rows->second - shown_rows->first;
  for (size_t i = begin; i < end; ++i) {
    if (i < taken.size() && taken[i]) continue;
    auto rows = hunk_rows(fresh, i);
    // Hunks of another length cannot match, and equal lengths keep the row indexes below in range.
    if (!rows || rows->second - rows->first != count) continue;
    bool same = true;
    for (size_t k = 0; k < count && same; ++k) {
      const DiffRow& a = shown.diff.rows[shown_rows->first + k];
      const DiffRow& b = fresh.rows[rows->first + k];
      // Line numbers are not compared, so a hunk that only moved still matches.
      same = a.kind == b.kind && row_text(shown.diff, a) == row_text(fresh, b);
    }
    if (!same) continue;
    const auto& head = fresh.rows[rows->first - 1].values;
    // Sum of the shifts on both sides: expected at 10 and 12, found at 13 and 15, gives 6.
    // Subtracting as signed values keeps a hunk that moved up from wrapping around.
    uint64_t distance = static_cast<uint64_t>(std::abs(static_cast<int64_t>(head[0]) - shown.old_start)) +
                        static_cast<uint64_t>(std::abs(static_cast<int64_t>(head[2]) - shown.new_start));
    // Strictly less keeps the hunk met first, so a search done in several ranges has to fold them
    // in ascending order to favour the lower index.
    if (distance < best.first) best = {distance, i};
  }
  return best;
}

}  // namespace zorv_git::operation::staging
