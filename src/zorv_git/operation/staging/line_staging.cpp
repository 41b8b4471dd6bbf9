/*
 * Stages, unstages or discards picked lines by building a patch for "git apply". line_changes
 * returns a request whose plan does the work when it runs: it checks the shown diff, computes a
 * fresh one, carries the picks over with map_picks, chooses a patch header and returns the git
 * step. The header depends on which sides of the file exist and on whether whole_change finds
 * every change picked. A refusal comes back as a SelectionError before any patch is applied.
 */
#include "zorv_git/operation/staging/line_staging.h"

#include <algorithm>

#include "zorv_git/operation/staging/staging.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation::staging {

namespace {

using diff::WorkingFileDiff;
using diff::WorkingMode;
using diff::text::DiffRowKind;

bool present(WorkingMode mode) { return mode != WorkingMode::Absent; }

// Whether the diff can be staged by lines at all.
bool by_lines(const WorkingFileDiff& diff) {
  // Lines can be picked only in an exact text diff; a binary file, for example, has no rows to
  // choose from.
  if (!diff.exact || diff.diff.as<TextDiff>() == nullptr) return false;
  if (!diff.staged && diff.original_path) return false;  // an unstaged rename goes whole
  // A symlink that became a file, or the reverse, is a change of type that a patch of some lines
  // cannot express.
  if (present(diff.old_mode) && present(diff.new_mode) &&
      (diff.old_mode == WorkingMode::Symlink) != (diff.new_mode == WorkingMode::Symlink)) {
    return false;
  }
  return true;
}

// The cast goes by number, so both enums must keep the same values for the same modes. Absent has
// no counterpart here, which is why callers test present() first.
FileMode mode_of(WorkingMode mode) { return static_cast<FileMode>(mode); }

// Binary search needs the ascending order that LineSelection promises; an unsorted list would
// silently lose picks.
bool contains(const std::vector<uint64_t>& sorted, uint32_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), static_cast<uint64_t>(value));
}

}  // namespace

// An empty result means that nothing was picked, while nullopt means that a picked hunk has no
// match. The shown diff must be a text diff, which by_lines has checked before the plan calls
// this.
std::optional<std::vector<HunkSelection>> map_picks(const LineSelection& selection, const TextDiff& fresh) {
  const TextDiff& shown = *selection.diff->diff.as<TextDiff>();
  std::vector<bool> taken(fresh.hunks.size(), false);
  std::vector<HunkSelection> picks;
  for (uint32_t h = 0; h < shown.hunks.size(); ++h) {
    std::vector<bool> flags;
    bool any = false;
    // One flag is stored for each row after the header, context rows included, so that a flag's
    // index is the row's offset in the hunk.
    for (size_t r = shown.hunks[h] + 1; r < shown.rows.size() && shown.rows[r].kind != DiffRowKind::Header; ++r) {
      const auto& row = shown.rows[r];
      bool picked = (row.kind == DiffRowKind::Removed && contains(selection.old_lines, row.values[0])) ||
                    (row.kind == DiffRowKind::Added && contains(selection.new_lines, row.values[0]));
      flags.push_back(picked);
      any = any || picked;
    }
    // Hunks without a pick need no match, so changes to them do not cause a refusal.
    if (!any) continue;
    const auto& head = shown.rows[shown.hunks[h]].values;
    HunkMatch best =
        nearest_matching_hunk(ShownHunk{shown, h, head[0], head[2]}, fresh, taken, 0, fresh.hunks.size(), kNoMatch);
    if (best == kNoMatch) return std::nullopt;
    // A fresh hunk is used once, so two similar shown hunks cannot both land on it.
    taken[best.second] = true;
    picks.push_back({static_cast<uint32_t>(best.second), std::move(flags)});
  }
  std::sort(picks.begin(), picks.end(), [](const auto& a, const auto& b) { return a.hunk < b.hunk; });
  return picks;
}

namespace {

// Whether the picks take every change of the diff.
bool whole_change(const std::vector<HunkSelection>& picks, const TextDiff& fresh) {
  // For rows context, removed, added, the flags {false, true, true} take the whole hunk and
  // {false, true, false} do not. A hunk without any pick is missing from the list, so the counts
  // differ.
  if (picks.size() != fresh.hunks.size()) return false;
  for (const auto& pick : picks) {
    size_t first = fresh.hunks[pick.hunk] + 1;
    for (size_t r = first; r < fresh.rows.size() && fresh.rows[r].kind != DiffRowKind::Header; ++r) {
      bool changed = fresh.rows[r].kind != DiffRowKind::Context;
      if (changed && !(r - first < pick.selected.size() && pick.selected[r - first])) return false;
    }
  }
  return true;
}

}  // namespace

OperationRequest line_changes(LineSelection selection, LineAction action, TrashFn trash) {
  const WorkingFileDiff& shown = *selection.diff;
  static constexpr const char* kVerbs[] = {"Stage", "Unstage", "Discard"};
  OperationRequest request(std::string(kVerbs[static_cast<int>(action)]) + " lines of " + shown.path);
  // Discarding a new file can also drop its index entry, so the index is marked as changed along
  // with the work tree.
  request.changes = action != LineAction::Discard ? ChangeFlags::INDEX
                    : present(shown.old_mode)     ? ChangeFlags::WORKTREE
                                                  : ChangeFlags::INDEX | ChangeFlags::WORKTREE;
  request.plan = [selection = std::move(selection), action, trash = std::move(trash)](
                     StepRunner& runner, const UndoRecord*) -> std::expected<std::vector<GitStep>, OperationErrorPtr> {
    const WorkingFileDiff& shown = *selection.diff;
    const std::string& path = shown.path;
    if (!is_work_tree_path(path)) return refuse(SelectionError::OutsideWorkTree{path});
    // Unstaging needs a diff of the index against HEAD; staging and discarding need one of the
    // work tree against the index.
    if (shown.staged != (action == LineAction::Unstage)) return refuse(SelectionError::WrongSide{path, shown.staged});
    if (!by_lines(shown)) return refuse(SelectionError::WholeFileOnly{path});

    auto repo = GitRepo::open_local(runner.work_tree());
    if (!repo) return refuse(SelectionError::Unreadable{path, zorv_base::box_error(std::move(repo.error()))});
    auto fresh = diff::working_file_diff(repo->get(), {path, shown.original_path, shown.staged}, never_cancelled);
    if (!fresh) return refuse(SelectionError::Unreadable{path, zorv_base::box_error(std::move(fresh.error()))});
    // The patch header is built from the modes, so a mode that differs from the shown one counts
    // as a changed file.
    if (fresh->old_mode != shown.old_mode || fresh->new_mode != shown.new_mode || !by_lines(*fresh)) {
      return refuse(file_changed_error(path));
    }
    const TextDiff& fresh_diff = *fresh->diff.as<TextDiff>();
    auto picks = map_picks(selection, fresh_diff);
    if (!picks) return refuse(file_changed_error(path));
    if (picks->empty()) return refuse(SelectionError::NothingSelected{});
    bool has_old = present(fresh->old_mode), has_new = present(fresh->new_mode);
    if (!has_old && !has_new) return refuse(file_changed_error(path));
    bool whole = whole_change(*picks, fresh_diff);

    PatchHeader header;
    if (!has_old) {
      // Unstaging or discarding part of a new file leaves the file in place with fewer lines, so
      // the patch must then be a plain modification without a new-file header.
      bool new_file = (action == LineAction::Stage || whole) && has_new;
      if (action == LineAction::Discard && new_file) {
        // Discarding a whole new file: it goes to the trash, and leaves the index.
        if (auto moved = trash_path(runner.work_tree(), path, trash); !moved) return refuse(std::move(moved.error()));
        // The file may never have been added, which --ignore-unmatch accepts; --literal-pathspecs
        // keeps a name such as "a*.txt" from matching other files.
        return GitStep::with_paths({"--literal-pathspecs", "rm", "--cached", "--quiet", "--ignore-unmatch", "--"},
                                   {path});
      }
      if (new_file) header = PatchHeader::new_file(mode_of(fresh->new_mode));
    } else if (!has_new) {
      // Staging part of a deletion keeps the file in the index with the remaining lines. Unstaging
      // or discarding starts from a missing file, so even a part needs the deletion header, which
      // creates the file when reversed.
      if (action != LineAction::Stage || whole) header = PatchHeader::deleted_file(mode_of(fresh->old_mode));
    } else if (whole && fresh->old_mode != fresh->new_mode) {
      header = PatchHeader::mode_change(mode_of(fresh->old_mode), mode_of(fresh->new_mode));
    }
    // A reversed patch is matched against the new side, where the changes that were not picked are
    // still present.
    Direction direction = action == LineAction::Stage ? Direction::Forward : Direction::Reverse;
    std::string patch = build_patch(path, header, fresh_diff, *picks, direction);
    switch (action) {
      case LineAction::Stage:
        return GitStep::with_paths({"apply", "--cached", "--whitespace=nowarn", "-"}, {}, std::move(patch));
      case LineAction::Unstage:
        return GitStep::with_paths({"apply", "--cached", "--reverse", "--whitespace=nowarn", "-"}, {},
                                   std::move(patch));
      case LineAction::Discard:
        break;
    }
    // Without --cached the patch changes the file in the work tree and leaves the index alone.
    return GitStep::with_paths({"apply", "--reverse", "--whitespace=nowarn", "-"}, {}, std::move(patch));
  };
  return request;
}

}  // namespace zorv_git::operation::staging
