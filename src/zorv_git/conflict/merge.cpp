/*
 * Merges the two sides of a conflicted file line by line and pairs up the lines of a single
 * conflict for display. ConflictFile::load reads the index stages, settles the cases that have no
 * line view, and passes the remaining texts to merge_lines. That diffs the base against each side
 * and walks both edit lists together, emitting plain text where the sides agree or only one
 * changed, and a ConflictHunk where they differ. align_sides later diffs the two sides of one hunk
 * against each other. Lines are views into the texts, so the texts must stay alive while a merge
 * runs.
 */
#include <algorithm>
#include <utility>

#include "zorv_base/utf8.h"
#include "zorv_git/conflict/model.h"
#include "zorv_git/conflict/sides.h"
#include "zorv_git/diff/file_diff.h"
#include "zorv_git/diff/text/line_diff.h"
#include "zorv_git/git2.h"
#include "zorv_git/repo.h"

namespace zorv_git::conflict {

namespace text = diff::text;

namespace {

using Lines = std::vector<std::string_view>;

// Lines [from, to) of a side as one text; indices below 0 count as 0, past the end as the end.
std::string join(const Lines& lines, int64_t from, int64_t to) {
  auto clamp = [&](int64_t i) {
    return static_cast<size_t>(std::clamp<int64_t>(i, 0, static_cast<int64_t>(lines.size())));
  };
  std::string out;
  for (size_t i = clamp(from), end = clamp(to); i < end; ++i) out += lines[i];
  return out;
}

// Extends a plain segment at the end of the list instead of adding another, and ignores empty
// text, so plain segments are never empty or next to each other.
void append_plain(std::vector<ConflictSegment>& segments, std::string text) {
  if (text.empty()) return;
  if (!segments.empty()) {
    if (auto* last = std::get_if<std::string>(&segments.back())) {
      *last += text;
      return;
    }
  }
  segments.emplace_back(std::move(text));
}

// Both sides changed the region differently: the lines they share at its start and end are
// plain text around the conflict, whose base is the whole region.
void append_conflict(std::vector<ConflictSegment>& segments, std::string base, std::string_view ours,
                     std::string_view theirs) {
  Lines a = text::split_lines(ours), b = text::split_lines(theirs);
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  // The suffix may only use lines the prefix left over, or a line would be counted twice. With
  // ours "x\n" and theirs "x\nx\n" the prefix takes 1 line and the suffix 0, leaving "" against
  // "x\n".
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  auto pieces = [](const Lines& lines, size_t from, size_t to) {
    return join(lines, static_cast<int64_t>(from), static_cast<int64_t>(to));
  };
  append_plain(segments, pieces(a, 0, prefix));
  segments.emplace_back(
      ConflictHunk{std::move(base), pieces(a, prefix, a.size() - suffix), pieces(b, prefix, b.size() - suffix)});
  append_plain(segments, pieces(a, a.size() - suffix, a.size()));
}

// A stage's text, or why the file has no line view.
std::expected<std::optional<WholeOnlyReason>, ConflictError> read_stage(git_repository* repo, const std::string& path,
                                                                        const ConflictStage& stage, std::string& out) {
  auto content = diff::read_blob(repo, stage.id, diff::kReadLimit);
  if (!content) return std::unexpected(ConflictError::Read{path, zorv_base::box_error(std::move(content.error()))});
  if (std::holds_alternative<diff::BlobContent::TooLarge>(content->value)) return WholeOnlyReason::TooLarge;
  if (std::holds_alternative<diff::BlobContent::Binary>(content->value)) return WholeOnlyReason::Binary;
  out = std::move(std::get<std::string>(content->value));
  // The text is already in out at this point, so the caller must look at the returned reason
  // before using it.
  if (!zorv_base::is_valid_utf8(out)) return WholeOnlyReason::NotText;
  return std::nullopt;
}

}  // namespace

std::vector<LineEdit> line_edits(std::string_view old_text, std::string_view new_text) {
  Lines old_lines = text::split_lines(old_text), new_lines = text::split_lines(new_text);
  auto markers = text::diff_tokens(text::Algorithm::Histogram, text::intern_lines(old_lines, new_lines));
  return text::edits_from_markers(markers);
}

namespace {

// The edits from the base to each side, as line_edits gives them; the three texts' lines are
// interned once, together, as only which lines are equal counts.
std::pair<std::vector<LineEdit>, std::vector<LineEdit>> edits_from_base(const Lines& base, const Lines& ours,
                                                                        const Lines& theirs) {
  text::LineInterner interner;
  interner.reserve(base.size() + ours.size() + theirs.size());
  auto ids = [&](const Lines& lines) {
    std::vector<uint32_t> out;
    out.reserve(lines.size());
    for (std::string_view line : lines) out.push_back(interner.intern(line));
    return out;
  };
  // The distinct count starts at 0 and is filled in below, once the lines of all three texts have
  // been interned. The base's ids are reused for the second diff, which works because both share
  // one interner.
  text::Interned to_ours{ids(base), ids(ours), 0, {}};
  text::Interned to_theirs{to_ours.old_tokens, ids(theirs), 0, {}};
  to_ours.distinct = to_theirs.distinct = interner.size();
  to_ours.indents.assign(interner.indents().begin(), interner.indents().end());
  to_theirs.indents = to_ours.indents;
  auto edits = [](const text::Interned& input) {
    return text::edits_from_markers(text::diff_tokens(text::Algorithm::Histogram, input));
  };
  return {edits(to_ours), edits(to_theirs)};
}

}  // namespace

std::vector<ConflictSegment> merge_lines(std::string_view base_text, std::string_view ours_text,
                                         std::string_view theirs_text) {
  Lines base = text::split_lines(base_text), ours = text::split_lines(ours_text);
  Lines theirs = text::split_lines(theirs_text);
  auto [a, b] = edits_from_base(base, ours, theirs);
  std::vector<ConflictSegment> segments;
  // pos is the base line reached so far. Adding da or db to a base line number gives the matching
  // line in ours or theirs.
  int64_t pos = 0, da = 0, db = 0;
  size_t ia = 0, ib = 0;
  while (ia < a.size() || ib < b.size()) {
    // The next region begins at the earliest edit of either side. A side with no edits left counts
    // as infinitely far away, and the loop condition ensures that one side still has some.
    int64_t start =
        std::min<int64_t>(ia < a.size() ? a[ia].old_start : INT64_MAX, ib < b.size() ? b[ib].old_start : INT64_MAX);
    // Neither side edited the lines before the region, so the copy in ours stands for all three
    // texts.
    append_plain(segments, join(ours, pos + da, start + da));
    int64_t end = start, da_before = da, db_before = db;
    bool ours_changed = false, theirs_changed = false;
    // An edit that starts where the region ends joins it.
    auto grow = [&](const std::vector<LineEdit>& edits, size_t& next, int64_t& offset) {
      bool took = false;
      for (; next < edits.size() && edits[next].old_start <= end; ++next, took = true) {
        const LineEdit& e = edits[next];
        end = std::max<int64_t>(end, e.old_end);
        // Replacing one line with three moves the later lines of that side by 2.
        offset += int64_t(e.new_end - e.new_start) - int64_t(e.old_end - e.old_start);
      }
      return took;
    };
    // An edit taken from one side can push the end far enough to reach further edits of the other,
    // so this repeats until neither side adds one.
    for (bool took = true; took;) {
      bool a_took = grow(a, ia, da);
      bool b_took = grow(b, ib, db);
      ours_changed = ours_changed || a_took;
      theirs_changed = theirs_changed || b_took;
      took = a_took || b_took;
    }
    std::string ours_region = join(ours, start + da_before, end + da);
    std::string theirs_region = join(theirs, start + db_before, end + db);
    // Takes ours when theirs left the region alone, and also when both made the same change, which
    // then appears once.
    if (!theirs_changed || (ours_changed && ours_region == theirs_region)) {
      append_plain(segments, std::move(ours_region));
    } else if (!ours_changed) {
      append_plain(segments, std::move(theirs_region));
    } else {
      append_conflict(segments, join(base, start, end), ours_region, theirs_region);
    }
    pos = end;
  }
  // The rest after the last edit is the same on both sides; with no edits at all, this is the
  // whole text.
  append_plain(segments, join(ours, pos + da, static_cast<int64_t>(ours.size())));
  return segments;
}

std::expected<std::optional<ConflictFile>, ConflictError> ConflictFile::load(const std::filesystem::path& work_tree,
                                                                             const std::string& path) {
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return std::unexpected(ConflictError::Read{path, zorv_base::box_error(std::move(repo.error()))});
  // Taken before the stages are read, so that an edit made during the load leaves the file
  // different from its stamp.
  std::optional<uint64_t> stamp = conflict::work_tree_stamp(work_tree, path);
  auto stages = index_stages(repo->get(), path);
  if (!stages) return std::unexpected(std::move(stages.error()));
  // A path without any stage has no conflict, which is an empty result and not an error.
  if (!(*stages)[0] && !(*stages)[1] && !(*stages)[2]) return std::nullopt;
  // OursDeleted is a starting value that holds only if the next check returns; later steps replace
  // it.
  ConflictFile file{path, WholeOnlyReason::OursDeleted, (*stages)[0], (*stages)[1], (*stages)[2], stamp};
  if (!file.ours) return file;
  if (!file.theirs) {
    file.merge = WholeOnlyReason::TheirsDeleted;
    return file;
  }
  // A symbolic link's blob is its target path and a submodule entry names a commit, so neither has
  // lines to merge.
  for (const auto& stage : *stages) {
    if (stage && (stage->mode == FileMode::Symlink || stage->mode == FileMode::Submodule)) {
      file.merge = WholeOnlyReason::SpecialFile;
      return file;
    }
  }
  std::array<std::string, 3> texts;
  for (size_t i = 0; i < 3; ++i) {
    if (!(*stages)[i]) continue;  // only the base: both sides added the file
    auto whole = read_stage(repo->get(), path, *(*stages)[i], texts[i]);
    if (!whole) return std::unexpected(std::move(whole.error()));
    if (*whole) {
      file.merge = **whole;
      return file;
    }
  }
  // If both sides added the file, the base text is empty and the whole file is one region.
  // "top\nours\nbottom\n" against "top\ntheirs\nbottom\n" still gives a conflict of just the
  // middle line, as append_conflict moves the shared ends out.
  file.merge = merge_lines(texts[0], texts[1], texts[2]);
  return file;
}

// Row numbers count from 0 within the hunk's own texts. Ours "a\nb\n" against theirs "a\nX\nY\n"
// gives an equal row (0, 0), then the differing rows (1, 1) and (none, 2).
std::vector<SideRow> align_sides(const ConflictHunk& hunk) {
  size_t ours_count = text::split_lines(hunk.ours).size();
  std::vector<SideRow> rows;
  uint32_t o = 0, t = 0;
  for (const LineEdit& edit : line_edits(hunk.ours, hunk.theirs)) {
    // Lines between edits are equal on both sides, so the two counters move together.
    for (; o < edit.old_start; ++o, ++t) rows.push_back({true, o, t});
    uint32_t k = edit.old_end - edit.old_start, l = edit.new_end - edit.new_start;
    // The longer side sets the number of rows, and the shorter one is padded with empty cells.
    for (uint32_t i = 0; i < std::max(k, l); ++i) {
      rows.push_back({false, i < k ? std::optional(edit.old_start + i) : std::nullopt,
                      i < l ? std::optional(edit.new_start + i) : std::nullopt});
    }
    o = edit.old_end, t = edit.new_end;
  }
  // Counting ours is enough, since after the last edit both sides have equally many lines left.
  for (; o < ours_count; ++o, ++t) rows.push_back({true, o, t});
  return rows;
}

}  // namespace zorv_git::conflict
