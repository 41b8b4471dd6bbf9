/*
 * Turns two texts into diff rows, hunk positions and change totals, and maps unchanged lines
 * between two versions of a text. In build_text_diff the data goes from text to line starts,
 * interned ids, change markers, edits, hunk bounds and finally rows. The markers carry the pairing
 * of the two sides: the first unmarked old line matches the first unmarked new line, and so on in
 * order. count_changes and unchanged_line_map fill markers of their own and read them directly,
 * without building edits or hunks.
 */
#include "zorv_git/diff/text/line_diff.h"

#include <algorithm>
#include <limits>
#include <cstring>

#include "zorv_git/diff/text/histogram.h"

namespace zorv_git::diff::text {

namespace {

constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kContext = 3;
// Edits whose unchanged gap is at most twice the context share one hunk.
constexpr uint32_t kMergeGap = 2 * kContext + 1;

// Saturates instead of wrapping, so a value past 32 bits becomes the largest uint32_t rather than
// a small number that looks valid.
uint32_t clamp_u32(size_t v) { return v > kU32Max ? kU32Max : static_cast<uint32_t>(v); }

// UTF-8 bytes of the form 10xxxxxx continue a character: 0xA9 & 0xC0 is 0x80, while the letter
// 0x61 gives 0x40.
bool is_continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// The histogram diff of the whole input. The common ends are not taken off first: they count
// among the occurrences that choose the anchors, so taking them off can move a change.
void histogram_markers(const Interned& input, detail::Changes& old_changes, detail::Changes& new_changes) {
  detail::histogram_diff(input.old_tokens, input.new_tokens, input.distinct, 0, input.old_tokens.size(), 0,
                         input.new_tokens.size(), old_changes, new_changes);
}

std::vector<bool> to_bools(const detail::Changes& changes) {
  std::vector<bool> out(changes.size());
  for (size_t i = 0; i < changes.size(); ++i) out[i] = changes.at(static_cast<std::ptrdiff_t>(i)) != 0;
  return out;
}

// The line count of a non-empty text: its line feeds, plus one for an unterminated last line.
uint32_t text_lines(std::string_view text) {
  size_t n = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++n;
  return clamp_u32(n);
}

// Both texts need to live only for this call: the result holds ids and indents, no views into the
// lines. Raw lines are used so that a changed line ending counts as a change.
Interned intern_texts(const FileText& old_text, const FileText& new_text) {
  std::vector<std::string_view> old_lines, new_lines;
  old_lines.reserve(old_text.line_count());
  new_lines.reserve(new_text.line_count());
  for (size_t i = 0; i < old_text.line_count(); ++i) old_lines.push_back(old_text.raw_line(i));
  for (size_t i = 0; i < new_text.line_count(); ++i) new_lines.push_back(new_text.raw_line(i));
  return intern_lines(old_lines, new_lines);
}

// Appends one hunk to both row lists and adds its changes to the totals. Hunks must come in
// ascending order, since rows are only ever appended.
void push_hunk(TextDiff& diff, std::span<const Edit> edits, const HunkBounds& h) {
  // The header's index is the current row count, so it has to be taken before the header is
  // pushed.
  diff.hunks.push_back(clamp_u32(diff.rows.size()));
  diff.split_hunks.push_back(clamp_u32(diff.split_rows.size()));
  uint32_t added = 0, removed = 0;
  for (size_t e = h.first_edit; e < h.end_edit; ++e) {
    added += edits[e].new_end - edits[e].new_start;
    removed += edits[e].old_end - edits[e].old_start;
  }
  uint32_t old_count = h.old_end - h.old_start;
  // Context lines number the same on both sides, so the new count follows from the old one: 5 old
  // lines with 3 removed and 1 added make 3 new lines. The hunk covers its edits, so the removed
  // lines never exceed old_count.
  uint32_t new_count = old_count + added - removed;
  diff.rows.push_back(DiffRow::header(h.old_start, old_count, h.new_start, new_count));
  diff.split_rows.push_back(SplitRow::header(h.old_start, old_count, h.new_start, new_count));
  diff.added += added;
  diff.removed += removed;

  uint32_t old_line = h.old_start, new_line = h.new_start;
  // Context moves both line numbers in step; they drift apart only across an edit, where they are
  // set anew from its ends.
  auto context_until = [&](uint32_t old_end) {
    for (; old_line < old_end; ++old_line, ++new_line) {
      diff.rows.push_back(DiffRow::context(old_line, new_line));
      diff.split_rows.push_back(SplitRow::context(old_line, new_line));
    }
  };
  for (size_t e = h.first_edit; e < h.end_edit; ++e) {
    const Edit& edit = edits[e];
    context_until(edit.old_start);
    for (uint32_t i = edit.old_start; i < edit.old_end; ++i) diff.rows.push_back(DiffRow::removed(i));
    for (uint32_t i = edit.new_start; i < edit.new_end; ++i) diff.rows.push_back(DiffRow::added(i));
    uint32_t removed_here = edit.old_end - edit.old_start, added_here = edit.new_end - edit.new_start;
    for (uint32_t i = 0; i < std::max(removed_here, added_here); ++i) {
      std::optional<uint32_t> o, n;
      if (i < removed_here) o = edit.old_start + i;
      if (i < added_here) n = edit.new_start + i;
      diff.split_rows.push_back(SplitRow::pair(o, n));
    }
    old_line = edit.old_end;
    new_line = edit.new_end;
  }
  context_until(h.old_end);
}

}  // namespace

// Records line starts only; the endings stay in the text. For "a\n\n" the starts are 0 and 2: the
// feed at 1 opens a second line, the final one opens none.
FileText::FileText(std::string content) : text(std::move(content)) {
  if (text.empty()) return;
  line_starts.reserve(text.size() / 32 + 1);
  line_starts.push_back(0);
  // A line feed that ends the text starts no line.
  const char* data = text.data();
  // The search stops short of the last byte, so a closing line feed is never found and needs no
  // check of its own.
  const char* last = data + text.size() - 1;
  for (const char* at = data; at < last;) {
    const char* feed = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(last - at)));
    if (!feed) break;
    at = feed + 1;
    line_starts.push_back(clamp_u32(static_cast<size_t>(at - data)));
  }
}

std::string_view FileText::raw_line(size_t index) const {
  if (index >= line_starts.size()) return {};
  size_t start = line_starts[index];
  size_t end = index + 1 < line_starts.size() ? line_starts[index + 1] : text.size();
  // line_starts is a public field and may not fit the text, so both ends are clamped; without
  // that, substr would throw on a start past the end.
  start = std::min(start, text.size());
  end = std::min(std::max(end, start), text.size());
  return std::string_view(text).substr(start, end - start);
}

std::string_view FileText::line(size_t index) const {
  if (index >= line_starts.size()) return {};
  size_t start = line_starts[index];
  size_t end = index + 1 < line_starts.size() ? line_starts[index + 1] : text.size();
  if (start > text.size() || end > text.size() || end < start) return {};
  // Offsets that cut through a UTF-8 character would yield a broken string, so the start and the
  // end are each checked against the byte found there. The end of the text counts as a boundary.
  if (start < text.size() && is_continuation(text[start])) return {};
  if (end < text.size() && is_continuation(text[end])) return {};
  std::string_view l = std::string_view(text).substr(start, end - start);
  if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return l;
}

std::optional<uint32_t> SplitRow::old_line() const {
  if (kind == SplitRowKind::Pair) return values[0] ? std::optional(values[1]) : std::nullopt;
  if (kind == SplitRowKind::Context) return values[0];
  return std::nullopt;
}

std::optional<uint32_t> SplitRow::new_line() const {
  if (kind == SplitRowKind::Pair) return values[2] ? std::optional(values[3]) : std::nullopt;
  if (kind == SplitRowKind::Context) return values[1];
  return std::nullopt;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 32 + 1);
  while (!text.empty()) {
    size_t nl = text.find('\n');
    size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(0, len));
    text.remove_prefix(len);
  }
  return lines;
}

// The width stops growing at the first character that is not white space. A tab after 3 columns
// moves to 8, a tab at 8 moves to 16.
int16_t line_indent(std::string_view line) {
  int ret = 0;
  for (char c : line) {
    if (c == ' ') {
      ret += 1;
    } else if (c == '\t') {
      ret += 8 - ret % 8;
    } else if (c != '\n' && c != '\r' && c != '\v' && c != '\f') {
      return static_cast<int16_t>(ret);
    }
    // Checked after each character, which bounds the work on long lines. A tab cannot overshoot,
    // because 200 is itself a multiple of 8. A line with 200 leading spaces returns here before
    // its end is seen, even when it is blank.
    if (ret >= 200) return 200;
  }
  return -1;
}

namespace {

// Mixes eight bytes at a time, then the remaining 0 to 7 bytes padded with zeros. The length goes
// into the seed so that lines differing only in trailing zero bytes start from different states.
// memcpy avoids unaligned reads.
uint64_t line_hash(std::string_view s) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = s.size() * kMul;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, s.data() + i, s.size() - i);
  h = (h ^ tail) * kMul;
  return h ^ (h >> 32);
}

constexpr size_t kBlock = 64 * 1024;

}  // namespace

// Makes room for `lines` distinct lines with at least twice as many slots. The slot count is a
// power of two so that a mask can replace the modulo: 20 lines need 40 slots and get 64. The table
// never shrinks.
void LineInterner::reserve(size_t lines) {
  lines_.reserve(lines);
  hashes_.reserve(lines);
  indents_.reserve(lines);
  size_t want = 16;
  while (want < lines * 2) want *= 2;
  if (want > slots_.size()) {
    slots_.assign(want, 0);
    // Positions depend on the mask, so a larger table is filled again from the stored hashes. Ids
    // do not change, and ids already handed out stay valid.
    for (uint32_t id = 0; id < lines_.size(); ++id) {
      size_t mask = slots_.size() - 1;
      size_t at = hashes_[id] & mask;
      while (slots_[at]) at = (at + 1) & mask;
      slots_[at] = id + 1;
    }
  }
}

void LineInterner::grow() { reserve(std::max<size_t>(lines_.size() * 2, 16)); }

uint32_t LineInterner::intern(std::string_view line) {
  // Keeps the table at most half full, so that the probe below always reaches a free slot and
  // ends. It must come before the mask is computed, as growing replaces the table.
  if ((lines_.size() + 1) * 2 > slots_.size()) grow();
  uint64_t h = line_hash(line);
  size_t mask = slots_.size() - 1;
  size_t at = h & mask;
  while (uint32_t slot = slots_[at]) {
    // Equal hashes do not prove equal lines, so the bytes decide; comparing the hash first skips
    // most of those byte comparisons.
    if (hashes_[slot - 1] == h && lines_[slot - 1] == line) return slot - 1;
    at = (at + 1) & mask;
  }
  std::string_view kept = line;
  if (copy_) {
    // A line that does not fit opens a new block and the rest of the old one stays unused. Blocks
    // never move or shrink, so earlier views remain valid; a line longer than 64 KiB gets a block
    // of its own size.
    if (line.size() > block_left_) {
      size_t size = std::max(kBlock, line.size());
      blocks_.push_back(std::make_unique<char[]>(size));
      block_at_ = blocks_.back().get();
      block_left_ = size;
    }
    std::memcpy(block_at_, line.data(), line.size());
    kept = std::string_view(block_at_, line.size());
    block_at_ += line.size();
    block_left_ -= line.size();
  }
  uint32_t id = static_cast<uint32_t>(lines_.size());
  lines_.push_back(kept);
  hashes_.push_back(h);
  indents_.push_back(line_indent(line));
  // `at` still names the free slot where the probe stopped, since nothing in between touches the
  // table.
  slots_[at] = id + 1;
  return id;
}

Interned intern_lines(std::span<const std::string_view> old_lines, std::span<const std::string_view> new_lines) {
  Interned out;
  LineInterner interner;
  // One interner serves both sides, which is what makes old and new ids comparable. Reserving for
  // the case that every line is distinct avoids any regrowth.
  interner.reserve(old_lines.size() + new_lines.size());
  out.old_tokens.reserve(old_lines.size());
  out.new_tokens.reserve(new_lines.size());
  for (std::string_view l : old_lines) out.old_tokens.push_back(interner.intern(l));
  for (std::string_view l : new_lines) out.new_tokens.push_back(interner.intern(l));
  out.distinct = interner.size();
  out.indents.assign(interner.indents().begin(), interner.indents().end());
  return out;
}

ChangeMarkers diff_tokens(Algorithm, const Interned& input) {
  detail::Changes old_changes(input.old_tokens.size()), new_changes(input.new_tokens.size());
  histogram_markers(input, old_changes, new_changes);
  std::span<const int16_t> indents = input.indents;
  // Each side is compacted in turn with the other side's markers passed along, so the second call
  // works with the markers as the first one left them.
  detail::compact(input.old_tokens, indents, old_changes, new_changes);
  detail::compact(input.new_tokens, indents, new_changes, old_changes);
  return {to_bools(old_changes), to_bools(new_changes)};
}

// Walks both sides together and turns each stretch of marked tokens into one edit. With token 1
// marked on both sides of three, it yields old [1, 2) and new [1, 2). It relies on both sides
// having equally many unmarked tokens.
std::vector<Edit> edits_from_markers(const ChangeMarkers& markers) {
  std::vector<Edit> edits;
  size_t n = markers.removed.size(), m = markers.added.size();
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    size_t ri = i, rj = j;
    while (ri < n && markers.removed[ri]) ++ri;
    while (rj < m && markers.added[rj]) ++rj;
    if (ri == i && rj == j) {
      ++i;
      ++j;
      continue;
    }
    edits.push_back({clamp_u32(i), clamp_u32(ri), clamp_u32(j), clamp_u32(rj)});
    // The token that ended the run is unmarked on both sides and so a matched pair; it is stepped
    // over at once. At the end of the input this goes one past the size, which the loop condition
    // tolerates.
    i = ri + 1;
    j = rj + 1;
  }
  return edits;
}

std::vector<HunkBounds> hunk_bounds(std::span<const Edit> edits, uint32_t old_line_count) {
  std::vector<HunkBounds> hunks;
  size_t e = 0;
  while (e < edits.size()) {
    size_t end = e + 1;
    while (end < edits.size()) {
      uint32_t gap = edits[end].old_start > edits[end - 1].old_end ? edits[end].old_start - edits[end - 1].old_end : 0;
      if (gap >= kMergeGap) break;
      ++end;
    }
    HunkBounds h;
    h.first_edit = e;
    h.end_edit = end;
    uint32_t lead = std::min(kContext, edits[e].old_start);
    h.old_start = edits[e].old_start - lead;
    h.new_start = edits[e].new_start >= lead ? edits[e].new_start - lead : 0;
    // Added in 64 bits because old_end may be near the 32-bit limit, where adding the context
    // would wrap to a small number.
    uint64_t old_end = uint64_t{edits[end - 1].old_end} + kContext;
    h.old_end = static_cast<uint32_t>(std::min<uint64_t>(old_end, old_line_count));
    hunks.push_back(h);
    e = end;
  }
  return hunks;
}

std::pair<uint32_t, uint32_t> count_changes(std::string_view old_text, std::string_view new_text) {
  if (old_text.empty() && new_text.empty()) return {0, 0};
  // With one side empty, every line of the other is a change, so counting line feeds replaces the
  // diff.
  if (old_text.empty()) return {text_lines(new_text), 0};
  if (new_text.empty()) return {0, text_lines(old_text)};
  std::vector<std::string_view> old_lines = split_lines(old_text), new_lines = split_lines(new_text);
  Interned input = intern_lines(old_lines, new_lines);
  detail::Changes old_changes(input.old_tokens.size()), new_changes(input.new_tokens.size());
  histogram_markers(input, old_changes, new_changes);
  uint32_t added = 0, removed = 0;
  for (size_t i = 0; i < new_changes.size(); ++i) added += new_changes.at(static_cast<std::ptrdiff_t>(i));
  for (size_t i = 0; i < old_changes.size(); ++i) removed += old_changes.at(static_cast<std::ptrdiff_t>(i));
  return {added, removed};
}

namespace {

constexpr size_t kTailBlock = 1024;

size_t line_end(const LineSide& side, size_t line) {
  return line + 1 < side.starts.size() ? side.starts[line + 1] : side.text.size();
}

// The common trailing lines left out of the diff: the common byte tail is cut in whole 1 KiB
// blocks and the cut moves forward to just after the first line end inside it.
size_t untouched_tail(const LineSide& parent, const LineSide& target) {
  size_t n = parent.ids.size(), m = target.ids.size();
  size_t common = 0;
  while (common < n && common < m && parent.ids[n - 1 - common] == target.ids[m - 1 - common]) ++common;
  size_t bytes = target.text.size() - (common < m ? line_end(target, m - 1 - common) : 0);
  if (common < n && common < m) {
    std::string_view a = parent.text.substr(0, line_end(parent, n - 1 - common));
    std::string_view b = target.text.substr(0, line_end(target, m - 1 - common));
    size_t a_start = parent.starts[n - 1 - common], b_start = target.starts[m - 1 - common];
    size_t same = 0;
    // Both limits stop at the start of the differing line, so the extra bytes never reach into a
    // line before it.
    while (same < a.size() - a_start && same < b.size() - b_start && a[a.size() - 1 - same] == b[b.size() - 1 - same])
      ++same;
    bytes += same;
  }
  size_t trimmed = bytes / kTailBlock * kTailBlock;
  if (trimmed == 0) return 0;
  // With 3000 bytes of target and 2500 in common, 2048 are cut and `at` is 952. The line holding
  // that byte stays in the diff, even when it starts exactly there; only the lines after it are
  // left out.
  size_t at = target.text.size() - trimmed;
  size_t line = static_cast<size_t>(std::upper_bound(target.starts.begin(), target.starts.end(), at) - target.starts.begin()) - 1;
  return m - 1 - line;
}

}  // namespace

std::vector<int32_t> unchanged_line_map(const LineSide& parent, const LineSide& target, uint32_t distinct,
                                        std::span<const int16_t> indents) {
  size_t tail = untouched_tail(parent, target);
  // Only the ends are cut off, so indices into a and b are still line numbers of the full texts.
  std::span<const uint32_t> a = parent.ids.first(parent.ids.size() - tail), b = target.ids.first(target.ids.size() - tail);
  detail::Changes old_changes(a.size()), new_changes(b.size());
  detail::classic_diff(a, b, distinct, 0, a.size(), 0, b.size(), old_changes, new_changes);
  detail::compact(a, indents, old_changes, new_changes);
  detail::compact(b, indents, new_changes, old_changes);
  std::vector<int32_t> map(target.ids.size(), -1);
  // Marked lines are skipped on their own side and unmarked ones pair up. Parent x, y against
  // target x, z, y gives 0, -1, 1. Target lines remaining once the parent runs out keep their -1.
  for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    bool removed = old_changes.at(static_cast<std::ptrdiff_t>(i)), added = new_changes.at(static_cast<std::ptrdiff_t>(j));
    if (removed) ++i;
    if (added) ++j;
    if (!removed && !added) map[j++] = static_cast<int32_t>(i++);
  }
  for (size_t t = 0; t < tail; ++t) map[b.size() + t] = static_cast<int32_t>(a.size() + t);
  return map;
}

// An empty `cancelled` disables cancelling. It is asked after interning and again after the edits
// are known, so a running diff is not interrupted and no partial result is returned.
std::optional<TextDiff> build_text_diff(std::string old_text, std::string new_text,
                                        const std::function<bool()>& cancelled) {
  TextDiff diff;
  diff.old = FileText(std::move(old_text));
  diff.new_ = FileText(std::move(new_text));
  Interned input = intern_texts(diff.old, diff.new_);
  if (cancelled && cancelled()) return std::nullopt;
  std::vector<Edit> edits = edits_from_markers(diff_tokens(Algorithm::Histogram, input));
  if (cancelled && cancelled()) return std::nullopt;
  for (const HunkBounds& h : hunk_bounds(edits, clamp_u32(diff.old.line_count()))) push_hunk(diff, edits, h);
  return diff;
}

}  // namespace zorv_git::diff::text
