/*
 * Turns styled text into shaped lines and keeps the results between frames, so that text shown
 * again is not shaped again. A lookup tries the current frame's table, then the previous frame's,
 * and only then shapes: whole, wrapped, cut with an ellipsis, or just the start that can be seen.
 * The platform positions the glyphs of one line; the code here splits at line feeds, picks row
 * starts and answers caret and hit queries from those positions. Texts from the previous frame
 * that were not asked for again are emptied at the frame's end and their storage reused. Byte
 * offsets link text, runs, glyphs and rows throughout.
 */
#include "frame/text_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "frame/window.h"

namespace frame {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …

// The result depends on the order of the calls, so the same fields mixed in another order give
// another hash.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

uint64_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

uint64_t hash_color(const Hsla& c) {
  return mix(mix(float_bits(c.h), float_bits(c.s)), mix(float_bits(c.l), float_bits(c.a)));
}

// The constants 1 and 2 keep a missing decoration apart from one that is present but has no colour
// of its own.
uint64_t hash_decoration(const std::optional<Decoration>& d) {
  if (!d) return 1;
  return mix(mix(float_bits(d->thickness), d->wavy), d->color ? hash_color(*d->color) : 2);
}

// The cache key holds this hash and not the runs themselves. A field added to TextRun must be
// mixed in here if it changes the shaping or the look, since a cached cut text also carries copies
// of its runs, colours included.
uint64_t hash_runs(std::span<const TextRun> runs) {
  uint64_t h = 0;
  for (const TextRun& r : runs) {
    h = mix(h, r.len);
    h = mix(h, hash_text(r.font.family.view()));
    h = mix(h, static_cast<uint64_t>(r.font.weight));
    h = mix(h, static_cast<uint64_t>(r.font.style));
    for (uint8_t i = 0; i < r.font.features.count; ++i) {
      h = mix(h, hash_text(std::string_view(r.font.features.tags[i].data(), 4)));
    }
    h = mix(h, hash_color(r.color));
    h = mix(h, r.background ? hash_color(*r.background) : 3);
    h = mix(h, hash_decoration(r.underline));
    h = mix(h, hash_decoration(r.strikethrough));
  }
  return h;
}

bool is_space_at(std::string_view text, size_t i) { return i < text.size() && (text[i] == ' ' || text[i] == '\t'); }

// Whether a row may begin with the glyph at `i` (the line's break opportunities, or after spaces).
bool may_break_before(const std::vector<uint32_t>& breaks, std::string_view text,
                      const std::vector<const ShapedGlyph*>& glyphs, size_t i) {
  // Callers pass an `i` of at least 1, because the glyph before it is read here.
  if (!breaks.empty()) {
    // The glyphs of one cluster share its index: only the first may begin a row.
    return glyphs[i]->index != glyphs[i - 1]->index && std::binary_search(breaks.begin(), breaks.end(), glyphs[i]->index);
  }
  // Without break opportunities a row begins at the first glyph after spaces: in "a  b" only the
  // "b" qualifies, not the second space.
  return !is_space_at(text, glyphs[i]->index) && is_space_at(text, glyphs[i - 1]->index);
}

}  // namespace

// ---- LineLayout

float LineLayout::x_for_index(size_t index) const {
  // Finds the last stop at or before `index`, so an index between two stops takes the earlier one:
  // with stops at 0, 2 and 5, index 3 gives the x of stop 2. An index before the first stop gives
  // the first stop's x.
  if (!carets.empty()) {
    auto after = std::upper_bound(carets.begin(), carets.end(), index,
                                  [](size_t i, const CaretStop& c) { return i < c.index; });
    return after == carets.begin() ? carets.front().x : std::prev(after)->x;
  }
  // Here an index inside a cluster rounds up, unlike with caret stops: with glyphs at bytes 0 and
  // 3, index 1 gives the x of the glyph at 3.
  for (const ShapedRun& run : runs) {
    for (const ShapedGlyph& g : run.glyphs) {
      if (g.index >= index) return g.x;
    }
  }
  return width;
}

// Starts from `from` and moves only to a strictly nearer boundary, so on a tie the candidate found
// first stays.
size_t LineLayout::closest_index(float x, size_t from, size_t to) const {
  if (!carets.empty()) {
    size_t best = from;
    float best_distance = std::fabs(x_for_index(from) - x);
    for (const CaretStop& c : carets) {
      if (c.index <= from || c.index > to) continue;
      float d = std::fabs(c.x - x);
      if (d < best_distance) {
        best = c.index;
        best_distance = d;
      }
    }
    // The end needs no separate test in this branch, because the caret stops include it.
    return best;
  }
  size_t best = from;
  float best_distance = std::fabs(x_for_index(from) - x);
  for (const ShapedRun& run : runs) {
    for (const ShapedGlyph& g : run.glyphs) {
      if (g.index <= from || g.index > to) continue;
      float d = std::fabs(g.x - x);
      if (d < best_distance) {
        best = g.index;
        best_distance = d;
      }
    }
  }
  // The end of the line has no glyph of its own, so the loop above cannot have offered it.
  float end_distance = std::fabs(x_for_index(to) - x);
  if (to != best && end_distance < best_distance) best = to;
  return best;
}

// ---- WrappedLine

WrappedLine::WrappedLine(std::shared_ptr<const LineLayout> layout, std::vector<uint32_t> row_starts,
                         std::vector<float> row_widths)
    : layout_(std::move(layout)), row_starts_(std::move(row_starts)), row_widths_(std::move(row_widths)) {
  if (row_starts_.empty() && row_widths_.empty() && layout_->carets.empty()) {
    width_ = std::max(0.0f, layout_->width);  // one left-to-right row: the whole line
    return;
  }
  for (size_t r = 0; r < row_count(); ++r) width_ = std::max(width_, row_width(r));
}

// row_starts_ leaves out the first row, so entry `row` is where the next row begins: with starts
// {5, 9}, row 0 ends at 5, row 1 at 9 and row 2 at the line's length.
size_t WrappedLine::row_end(size_t row) const { return row + 1 < row_count() ? row_starts_[row] : layout_->len; }

float WrappedLine::row_x(size_t row) const { return row == 0 ? 0 : layout_->x_for_index(row_starts_[row - 1]); }

// Widths handed to the constructor leave out trailing spaces; the fallback measures from the row's
// start to its end, spaces included.
float WrappedLine::row_width(size_t row) const {
  if (row < row_widths_.size()) return row_widths_[row];
  return layout_->x_for_index(row_end(row)) - row_x(row);
}

// An index equal to a row start belongs to the row it begins: with starts {5}, index 5 gives x 0
// in row 1. The index at the end of the line is still valid; anything past it gives nothing.
std::optional<Point<float>> WrappedLine::position_for_index(size_t index, float line_height) const {
  if (index > len()) return std::nullopt;
  size_t row = 0;
  while (row + 1 < row_count() && index >= row_starts_[row]) ++row;
  float x = layout_->x_for_index(index) - row_x(row);
  return Point<float>{x, static_cast<float>(row) * line_height};
}

size_t WrappedLine::closest_index_for_position(Point<float> point, float line_height) const {
  size_t row = 0;
  // A line height of zero, or a point above the text, leaves row 0, which also avoids a division
  // by zero and a negative value cast to an unsigned one. Points below the text are clamped to the
  // last row next.
  if (line_height > 0 && point.y > 0) row = static_cast<size_t>(point.y / line_height);
  row = std::min(row, row_count() - 1);
  size_t start = row_start(row), end = row_end(row);
  if (point.x <= 0) return start;
  float x = point.x + row_x(row);
  if (x >= layout_->x_for_index(end)) return end;
  return layout_->closest_index(x, start, end);
}

void WrappedLine::paint(Point<float> origin, float line_height, TextAlign align, float align_width,
                        std::span<const TextRun> runs, size_t run_offset, Window& window) const {
  const LineLayout& l = *layout_;
  // Centres the glyphs' height in the row: with a line height of 20, ascent 12 and descent 4, the
  // baseline lies (20 - 16) / 2 + 12 = 14 below the row's top.
  float baseline_in_row = (line_height - (l.ascent + l.descent)) / 2 + l.ascent;
  size_t run = 0;
  size_t run_end = runs.empty() ? SIZE_MAX : runs[0].len;
  size_t consumed = 0;
  // Takes an offset into the whole text, not the line, and moves only forward. The cursor must be
  // set back before a pass that starts at an earlier offset. Past the last run's end it stays on
  // the last run.
  auto advance_run = [&](size_t global) {
    while (run + 1 < runs.size() && global >= run_end) {
      consumed = run_end;
      ++run;
      run_end = consumed + runs[run].len;
    }
  };
  // Rows the mask does not let through are left out, as in Text::paint.
  const Bounds& mask = window.content_mask();
  for (size_t r = 0; r < row_count(); ++r) {
    const float row_top = origin.y + static_cast<float>(r) * line_height;
    // Rows go downwards, so the first one this far below the mask ends the loop. One line height
    // of margin is kept on both sides, for ink that reaches outside its row.
    if (row_top >= mask.bottom() + line_height) break;
    if (row_top + 2 * line_height <= mask.top()) continue;
    size_t start = row_start(r), end = row_end(r);
    float rx = row_x(r);
    float offset = 0;
    if (align != TextAlign::Left) {
      // The row's width leaves out trailing spaces when the line was wrapped, so they do not push
      // centred or right-aligned text aside. The free space is negative when the row is wider than
      // `align_width`, and the row then begins left of the origin.
      float free = align_width - row_width(r);
      offset = align == TextAlign::Center ? free / 2 : free;
    }
    float top = origin.y + static_cast<float>(r) * line_height;
    float baseline = top + baseline_in_row;
    // Backgrounds and decorations, per run piece in this row.
    if (!runs.empty()) {
      size_t pos = start;
      while (pos < end) {
        advance_run(run_offset + pos);
        const TextRun& tr = runs[run];
        size_t piece_end = std::min(end, run_end - run_offset);
        // When the runs end before the row does, the last run covers the rest. This also makes
        // `pos` advance, without which the loop would not end.
        if (piece_end <= pos) piece_end = end;
        // A plain piece skips the two x lookups below, each of which may scan the line's glyphs.
        if (!tr.background && !tr.underline && !tr.strikethrough) {
          pos = piece_end;
          continue;
        }
        float x0 = origin.x + offset + l.x_for_index(pos) - rx;
        float x1 = origin.x + offset + l.x_for_index(piece_end) - rx;
        // Painted before the row's glyphs, so that they lie on top of it.
        if (tr.background) {
          Quad q;
          q.bounds = {{x0, top}, {x1 - x0, line_height}};
          q.background = *tr.background;
          window.paint_quad(q);
        }
        if (tr.underline) {
          window.paint_underline({x0, baseline + l.descent * 0.5f}, x1 - x0, *tr.underline, tr.color, false);
        }
        if (tr.strikethrough) {
          window.paint_underline({x0, baseline - l.ascent * 0.35f}, x1 - x0, *tr.strikethrough, tr.color, true);
        }
        pos = piece_end;
      }
      // The glyph pass goes over the same row from its start, so the run cursor goes back to the
      // first run.
      run = 0;
      consumed = 0;
      run_end = runs[0].len;
    }
    for (const ShapedRun& sr : l.runs) {
      for (const ShapedGlyph& g : sr.glyphs) {
        // Glyphs are stored per line and not per row, so each painted row picks its own from all
        // of them.
        if (g.index < start || g.index >= end) continue;
        Hsla color = black();
        if (!runs.empty()) {
          advance_run(run_offset + g.index);
          color = runs[run].color;
        }
        window.paint_glyph({origin.x + offset + g.x - rx, baseline}, sr.font, g.id, l.font_size, color);
      }
    }
    run = 0;
    consumed = 0;
    run_end = runs.empty() ? SIZE_MAX : runs[0].len;
  }
}

size_t ShapedText::rows() const {
  size_t n = 0;
  for (const WrappedLine& l : lines) n += l.row_count();
  return n;
}

float ShapedText::width() const {
  float w = 0;
  for (const WrappedLine& l : lines) w = std::max(w, l.width());
  return w;
}

// ---- Truncation

std::optional<std::string> truncate_text(std::string_view text, const LineLayout& layout, float ellipsis_width,
                                         float width, Truncate where) {
  if (where == Truncate::None || layout.width <= width) return std::nullopt;
  float room = width - ellipsis_width;
  std::vector<size_t> bounds;  // glyph boundaries
  for (const ShapedRun& run : layout.runs)
    for (const ShapedGlyph& g : run.glyphs) bounds.push_back(g.index);
  // The end of the text counts as a boundary, so that the kept tail can be empty.
  bounds.push_back(text.size());
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  // Gives the largest boundary whose x fits in `w`, or 0 when no other fits. The x of a boundary
  // need not grow with its offset, so the scan does not stop at the first miss.
  auto prefix_fitting = [&](float w) {
    size_t best = 0;
    for (size_t b : bounds)
      if (layout.x_for_index(b) <= w) best = std::max(best, b);
    return best;
  };
  auto suffix_fitting = [&](float w) {
    size_t best = text.size();
    for (size_t b : bounds)
      if (layout.width - layout.x_for_index(b) <= w) best = std::min(best, b);
    return best;
  };
  std::string out;
  // With no room beside the ellipsis, it stands alone, even if it is itself wider than `width`.
  if (room <= 0) return std::string(kEllipsis);
  switch (where) {
    case Truncate::End:
      out = std::string(text.substr(0, prefix_fitting(room)));
      out += kEllipsis;
      break;
    case Truncate::Start:
      out = std::string(kEllipsis);
      out += text.substr(suffix_fitting(room));
      break;
    case Truncate::Middle: {
      // The head may take half the room and the tail gets all that the head left. Ten one-byte
      // glyphs of 20 pixels in a width of 100 with an ellipsis of 10 leave 90: the head fits 45
      // and keeps 2 glyphs (40), the tail fits 50 and starts at byte 8.
      size_t head = prefix_fitting(room / 2);
      float head_w = layout.x_for_index(head);
      size_t tail = suffix_fitting(room - head_w);
      out = std::string(text.substr(0, head));
      out += kEllipsis;
      // The tail never starts before the head's end, so no byte is shown twice.
      out += text.substr(std::max(tail, head));
      break;
    }
    case Truncate::None:
      break;
  }
  return out;
}

// ---- WindowTextSystem

FontId WindowTextSystem::font_id(const Font& font) {
  // Searched in order, and the platform is asked once per distinct font; the answer is kept.
  for (const auto& [f, id] : fonts_)
    if (f == font) return id;
  FontId id = platform_.font_id(font);
  fonts_.emplace_back(font, id);
  return id;
}

std::shared_ptr<const ShapedText> WindowTextSystem::shape(const SharedString& text, float font_size,
                                                          std::span<const TextRun> runs,
                                                          std::optional<float> wrap_width, Truncate truncate,
                                                          float truncate_width, std::optional<float> visible_width) {
  // Wrapping and cutting need the whole text's positions, so the visible width counts only when
  // neither is asked for.
  const bool start_only = visible_width && !wrap_width && truncate == Truncate::None;
  // Widths that do not apply get a fixed value, so that requests with the same result share an
  // entry. Real wrap and visible widths are raised to at least 0, which keeps them apart from the
  // -1 that stands for none.
  Key key{text,
          hash_runs(runs),
          font_size,
          wrap_width ? std::max(0.0f, *wrap_width) : -1.0f,
          truncate,
          truncate == Truncate::None ? 0.0f : truncate_width,
          start_only ? std::max(0.0f, *visible_width) : -1.0f,
          0};
  uint64_t h = hash_text(text.view(), key.runs_hash);
  h = mix(h, float_bits(key.font_size));
  h = mix(h, float_bits(key.wrap_width));
  h = mix(h, static_cast<uint64_t>(key.truncate));
  h = mix(h, float_bits(key.visible_width));
  key.hash = mix(h, float_bits(key.truncate_width));
  auto same = [&](const Entry& e) { return e.key == key; };
  if (const Entry* e = current_.find(key.hash, same)) return e->shaped;
  // An entry found here moves to the current table, which lets it outlive the next finish_frame.
  if (std::unique_ptr<Entry> e = previous_.take(key.hash, same)) {
    std::shared_ptr<const ShapedText> shaped = e->shaped;
    current_.insert(key.hash, std::move(e));
    return shaped;
  }
  // Set up after both lookups, so that texts found in the cache are not charged.
  std::optional<CostMeter::Scope> cost;
  if (meter_) cost.emplace(*meter_, &FrameCosts::text_ms);
  std::shared_ptr<ShapedText> shaped;
  // A text with a line feed is not cut; it takes the last branch below and is wrapped if a width
  // was given. A one-line text with a truncation mode ignores `wrap_width`.
  if (truncate != Truncate::None && text.view().find('\n') == std::string_view::npos) {
    shaped = shape_uncached(text, font_size, runs, std::nullopt);
    if (!runs.empty() && !shaped->lines.empty()) {
      FontId font = font_id(runs[0].font);
      float ellipsis = 0;
      // A font without this glyph leaves the ellipsis width at 0 for the fitting.
      if (auto g = platform_.glyph_for_char(font, U'\u2026')) ellipsis = platform_.advance(font, font_size, *g);
      if (auto cut = truncate_text(text.view(), shaped->lines[0].layout(), ellipsis, truncate_width, truncate)) {
        // The ellipsis takes the look of the first run it replaces; the others keep theirs.
        std::string_view full = text.view();
        std::string_view shown = *cut;
        std::vector<TextRun> cut_runs;
        size_t head = 0, tail_from = full.size();
        size_t e = shown.find(kEllipsis);
        if (e != std::string_view::npos) {
          head = e;
          tail_from = full.size() - (shown.size() - e - kEllipsis.size());
        }
        size_t pos = 0;
        bool ellipsis_added = false;
        // Rebuilds the runs to match the cut text. With runs of 4 and 6 bytes, `head` 2 and
        // `tail_from` 8, the first run gives 2 bytes and the ellipsis (3 bytes), the second its
        // last 2: 7 bytes, the length of the cut text.
        for (const TextRun& r : runs) {
          size_t a = pos, b = pos + r.len;
          pos = b;
          size_t keep_head = b > a && a < head ? std::min(b, head) - a : 0;
          if (keep_head > 0) {
            TextRun piece = r;
            piece.len = keep_head;
            cut_runs.push_back(piece);
          }
          if (!ellipsis_added && b > head) {
            TextRun piece = r;
            piece.len = kEllipsis.size();
            cut_runs.push_back(piece);
            ellipsis_added = true;
          }
          size_t ta = std::max(a, tail_from);
          if (b > ta) {
            TextRun piece = r;
            piece.len = b - ta;
            cut_runs.push_back(piece);
          }
        }
        // No run reached past the head, so the last run's look serves.
        if (!ellipsis_added) {
          TextRun piece = runs.back();
          piece.len = kEllipsis.size();
          cut_runs.push_back(piece);
        }
        auto cut_text = shape_uncached(SharedString(shown), font_size, cut_runs, std::nullopt);
        // The caller's runs no longer match the cut text's offsets, so the matching ones travel
        // with it.
        cut_text->runs = std::move(cut_runs);
        keep_spare(std::move(shaped));
        shaped = std::move(cut_text);
      }
    }
  } else if (std::shared_ptr<ShapedText> start;
             start_only && (start = shape_start(text, font_size, runs, key.visible_width))) {
    shaped = std::move(start);
  } else {
    // Also reached when shape_start declined, in which case the text is shaped whole.
    shaped = shape_uncached(text, font_size, runs, wrap_width);
  }
  // Copied out first, because the key is moved into the entry before the insert needs the hash.
  const uint64_t hash = key.hash;
  std::unique_ptr<Entry> entry;
  if (spare_entries_.empty()) {
    entry = std::make_unique<Entry>(Entry{std::move(key), std::move(shaped)});
  } else {
    entry = std::move(spare_entries_.back());
    spare_entries_.pop_back();
    entry->key = std::move(key);
    entry->shaped = std::move(shaped);
  }
  return current_.insert(hash, std::move(entry)).shaped;
}

std::shared_ptr<ShapedText> WindowTextSystem::empty_shaped() {
  if (spare_shaped_.empty()) return std::make_shared<ShapedText>();
  std::shared_ptr<ShapedText> out = std::move(spare_shaped_.back());
  spare_shaped_.pop_back();
  return out;
}

void WindowTextSystem::keep_spare(std::shared_ptr<ShapedText> shaped) {
  // Only a shaping that nobody else holds may be emptied; one still held by an element would lose
  // its lines while in use.
  if (!shaped || shaped.use_count() != 1 || spare_shaped_.size() >= kSpares) return;
  // The lines go now, so that the text system may take over their layouts; storage for many
  // lines or runs is not carried on.
  shaped->lines.clear();
  if (shaped->lines.capacity() > 4) std::vector<WrappedLine>().swap(shaped->lines);
  shaped->runs.clear();
  if (shaped->runs.capacity() > 4) std::vector<TextRun>().swap(shaped->runs);
  shaped->text = SharedString();
  shaped->prefix = false;
  spare_shaped_.push_back(std::move(shaped));
}

std::shared_ptr<ShapedText> WindowTextSystem::shape_uncached(const SharedString& text, float font_size,
                                                                   std::span<const TextRun> runs,
                                                                   std::optional<float> wrap_width) {
  std::shared_ptr<ShapedText> out = empty_shaped();
  out->text = text;
  std::string_view all = text.view();
  size_t line_start = 0;
  size_t run = 0, run_used = 0;  // how much of runs[run] earlier lines took
  for (;;) {
    size_t nl = all.find('\n', line_start);
    size_t line_end = nl == std::string_view::npos ? all.size() : nl;
    std::string_view line = all.substr(line_start, line_end - line_start);
    font_runs_.clear();
    size_t need = line.size();
    // Runs are used up across lines. For "ab\ncd" with runs of 4 and 1 bytes, the first line takes
    // 2 bytes of run 0, the line feed 1, "c" the last one, and "d" falls to run 1.
    while (need > 0 && run < runs.size()) {
      size_t take = std::min(need, runs[run].len - run_used);
      font_runs_.push_back({take, font_id(runs[run].font)});
      need -= take;
      run_used += take;
      if (run_used == runs[run].len) {
        ++run;
        run_used = 0;
      }
    }
    // Text beyond the runs takes the last run's font, or font 0 when there are no runs.
    if (need > 0) font_runs_.push_back({need, runs.empty() ? 0 : font_id(runs.back().font)});
    auto layout = platform_.shared_line(line, font_size, font_runs_);
    out->lines.push_back(wrap(std::move(layout), line, wrap_width));
    // Tested after the line is added, so an empty text gives one empty line, and "a\n" gives two
    // lines.
    if (nl == std::string_view::npos) break;
    // The line feed belongs to the run it is in.
    if (run < runs.size()) {
      if (++run_used >= runs[run].len) {
        ++run;
        run_used = 0;
      }
    }
    line_start = nl + 1;
  }
  return out;
}

namespace {

// Where a one-line text may be cut so that its start shapes as it does within the whole: after
// a space followed by another ASCII character that is not one (no cluster spans it). Texts that
// may hold right-to-left characters are never cut: what shows first need not come first.
// Nothing found at or after `from` gives npos.
size_t start_cut_at_or_after(std::string_view text, size_t from) {
  // The space stays with the start: in "ab cd" from 1, the cut is 3. The bound keeps the cut short
  // of the whole text.
  for (size_t i = from; i + 1 < text.size(); ++i) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (text[i] == ' ' && next < 0x80 && next != ' ') return i + 1;
  }
  return std::string_view::npos;
}

// Whether the text may hold a character of a right-to-left script or a direction mark: any
// character from U+0590 on (lead byte 0xD6 and above) counts.
bool may_hold_right_to_left(std::string_view text) {
  // UTF-8 continuation bytes lie below 0xC0, so this test matches lead bytes without decoding.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0xD6) return true;
  return false;
}

}  // namespace

std::shared_ptr<ShapedText> WindowTextSystem::shape_start(const SharedString& text, float font_size,
                                                          std::span<const TextRun> runs, float visible_width) {
  const std::string_view all = text.view();
  if (all.find('\n') != std::string_view::npos || may_hold_right_to_left(all)) return nullptr;
  // The start must reach past what shows by a little, for the overhang of the glyph at the edge.
  const float needed = visible_width + font_size;
  // A first guess of 0.4 em per character, under what text mostly takes: a miss shapes the
  // start once more, which costs more than the few characters too many. Each miss guesses again
  // from what it measured.
  double guess = std::ceil(needed / std::max(font_size * 0.4f, 1.0f));
  // For a visible width of 100 at font size 10, `needed` is 110 and the first guess 28. If the cut
  // falls at 30 and measures 90, the next guess is the larger of 45 and about 40.
  for (;;) {
    // Compared as doubles before the cast below, so a guess too large for size_t is not converted.
    if (guess >= static_cast<double>(all.size())) return nullptr;
    const size_t cut = start_cut_at_or_after(all, static_cast<size_t>(guess));
    if (cut == std::string_view::npos) return nullptr;
    std::vector<TextRun>& start_runs = start_runs_;
    start_runs.clear();
    size_t left = cut;
    for (const TextRun& r : runs) {
      if (left == 0) break;
      TextRun piece = r;
      piece.len = std::min(r.len, left);
      left -= piece.len;
      start_runs.push_back(piece);
    }
    auto start = shape_uncached(SharedString(all.substr(0, cut)), font_size, start_runs, std::nullopt);
    const float width = start->width();
    if (width >= needed) {
      start->runs.assign(start_runs.begin(), start_runs.end());
      start->prefix = true;
      return start;
    }
    keep_spare(std::move(start));
    // Growing by at least half each time makes the loop end: a start comes out wide enough, or the
    // guess reaches the text's length.
    guess = std::max(static_cast<double>(cut) * 1.5,
                     static_cast<double>(cut) * static_cast<double>(needed) / std::max(width, 1.0f) * 1.1);
  }
}

WrappedLine WindowTextSystem::wrap(std::shared_ptr<const LineLayout> layout, std::string_view text,
                                   std::optional<float> width) {
  std::vector<uint32_t> starts;
  // A line that fits is not asked for its breaks and stays one row.
  if (width && layout->width > *width) {
    const std::vector<uint32_t> breaks = platform_.line_breaks(text);
    std::vector<const ShapedGlyph*> glyphs;
    for (const ShapedRun& r : layout->runs)
      for (const ShapedGlyph& g : r.glyphs) glyphs.push_back(&g);
    float row_x = 0;
    size_t row_start_glyph = 0;
    constexpr size_t kNone = SIZE_MAX;
    size_t last_break = kNone;  // a glyph that can begin a row
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const ShapedGlyph& g = *glyphs[i];
      bool space = is_space_at(text, g.index);
      if (i > row_start_glyph && may_break_before(breaks, text, glyphs, i)) last_break = i;
      float right = (i + 1 < glyphs.size() ? glyphs[i + 1]->x : layout->width) - row_x;
      // Spaces may hang past the width without starting a new row, and a row keeps at least one
      // glyph however narrow the width is.
      if (right > *width && !space && i > row_start_glyph) {
        // Falls back to breaking inside a word when the row has no opportunity. For "ab cde" with
        // glyphs of 10 and a width of 45, "d" ends at 50, so the row breaks at byte 3, before "c".
        size_t at = last_break != kNone && last_break > row_start_glyph ? last_break : i;
        starts.push_back(glyphs[at]->index);
        row_x = glyphs[at]->x;
        row_start_glyph = at;
        last_break = kNone;
        // The glyphs between the break and i are now on the new row; recheck them.
        for (size_t j = at + 1; j <= i; ++j) {
          if (may_break_before(breaks, text, glyphs, j)) last_break = j;
        }
      }
    }
  }
  if (starts.empty()) return WrappedLine(std::move(layout), {});
  // Row widths leave out the spaces each row ends with.
  std::vector<float> widths;
  size_t rows = starts.size() + 1;
  for (size_t r = 0; r < rows; ++r) {
    size_t begin = r == 0 ? 0 : starts[r - 1];
    size_t end = r + 1 < rows ? starts[r] : text.size();
    while (end > begin && is_space_at(text, end - 1)) --end;
    // Measured between byte positions of the unwrapped line; in the "ab cde" example the rows come
    // out 20 and 30 wide.
    widths.push_back(layout->x_for_index(end) - layout->x_for_index(begin));
  }
  return WrappedLine(std::move(layout), std::move(starts), std::move(widths));
}

void WindowTextSystem::finish_frame() {
  previous_.clear_into([&](std::unique_ptr<Entry> e) {
    // Moved in, so that the entry's own reference does not count as another holder in keep_spare.
    keep_spare(std::move(e->shaped));
    e->shaped.reset();
    if (spare_entries_.size() >= kSpares) return;
    e->key.text = SharedString();
    spare_entries_.push_back(std::move(e));
  });
  // The table just emptied serves the new frame, and what was current becomes the fallback for one
  // more frame. The entries must be cleared out first, or old ones would come back as current.
  std::swap(previous_, current_);
}

}  // namespace frame
