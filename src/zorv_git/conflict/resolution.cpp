/*
 * Turns the user's picks into the resolved text, checks that a shown conflict still stands, and
 * reads the configured merge tool. Composing works on the loaded model alone and touches no files.
 * The check reads the index and the work-tree file afresh and compares them with what the model
 * recorded when it was loaded. On success it hands over the repository it opened, so the caller
 * can go on with the same one.
 */
#include "zorv_git/conflict/resolution.h"

#include "zorv_base/utf8.h"
#include "zorv_git/operation/staging/staging_paths.h"
#include "zorv_git/repo.h"

namespace zorv_git::conflict {

// Counts lines with the same split_lines that compose_resolution uses, so fresh choices always fit
// their hunk.
LineChoices::LineChoices(const ConflictHunk& hunk, bool theirs_first)
    : ours(diff::text::split_lines(hunk.ours).size(), 0),
      theirs(diff::text::split_lines(hunk.theirs).size(), 0),
      theirs_first(theirs_first) {}

std::optional<std::string> compose_resolution(const ConflictFile& file, const std::vector<LineChoices>& choices) {
  const auto* segments = file.segments();
  if (segments == nullptr) return std::nullopt;
  // Counting first guarantees one choice per hunk, so the iterator below can be advanced without a
  // check against its end.
  size_t hunks = 0;
  for (const auto& segment : *segments) hunks += std::holds_alternative<ConflictHunk>(segment) ? 1 : 0;
  if (hunks != choices.size()) return std::nullopt;

  std::string out;
  auto next = choices.begin();
  for (const auto& segment : *segments) {
    if (const auto* plain = std::get_if<std::string>(&segment)) {
      out += *plain;
      continue;
    }
    const auto& hunk = std::get<ConflictHunk>(segment);
    const LineChoices& pick = *next++;
    auto ours = diff::text::split_lines(hunk.ours);
    auto theirs = diff::text::split_lines(hunk.theirs);
    if (pick.ours.size() != ours.size() || pick.theirs.size() != theirs.size()) return std::nullopt;
    // Starts empty for each hunk, so a line feed is only ever added between two picked lines,
    // never between the plain text before and the first pick.
    std::string taken;
    auto take = [&](const std::vector<std::string_view>& lines, const std::vector<uint8_t>& flags) {
      for (size_t i = 0; i < lines.size(); ++i) {
        if (flags[i] != 1) continue;
        // A side's last line may lack its line feed; the next picked line starts a line.
        if (!taken.empty() && !taken.ends_with('\n')) taken += '\n';
        taken += lines[i];
      }
    };
    if (pick.theirs_first) {
      take(theirs, pick.theirs);
      take(ours, pick.ours);
    } else {
      take(ours, pick.ours);
      take(theirs, pick.theirs);
    }
    out += taken;
  }
  return out;
}

std::expected<git2::Repository, ConflictError> check_unchanged(const std::filesystem::path& work_tree,
                                                               const ConflictFile& file) {
  if (!operation::is_work_tree_path(file.path)) return std::unexpected(ConflictError::NotInWorkTree{file.path});
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return std::unexpected(ConflictError::Read{file.path, zorv_base::box_error(std::move(repo.error()))});
  auto stages = index_stages(repo->get(), file.path);
  if (!stages) return std::unexpected(std::move(stages.error()));
  // Compared before the stamp, so a path that was both edited and staged is reported as changed,
  // not as edited. A stage that appeared or vanished counts as a difference too.
  if (*stages != file.stages()) return std::unexpected(ConflictError::ChangedSinceShown{file.path});
  // Two absent stamps are equal, so a file that was missing when shown and is still missing
  // passes.
  if (work_tree_stamp(work_tree, file.path) != file.work_tree_stamp) {
    return std::unexpected(ConflictError::EditedSinceShown{file.path});
  }
  return std::move(*repo);
}

std::expected<std::string, ConflictError> merge_tool(const std::filesystem::path& work_tree, const std::string& path) {
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return std::unexpected(ConflictError::Read{path, zorv_base::box_error(std::move(repo.error()))});
  git_config* raw = nullptr;
  if (int rc = git_repository_config_snapshot(&raw, repo->get()); rc != 0) {
    return std::unexpected(ConflictError::Read{path, git2::last_error(rc)});
  }
  git2::Config config(raw);
  git_buf value = GIT_BUF_INIT;
  std::string tool;
  // An unset key and an empty value both leave the tool empty and end in NoMergeTool. The text is
  // copied out before the buffer is released, which happens whether or not the lookup worked.
  if (git_config_get_string_buf(&value, config.get(), "merge.tool") == 0) {
    tool = zorv_base::lossy_utf8(std::string_view(value.ptr, value.size));
  }
  git_buf_dispose(&value);
  if (tool.empty()) return std::unexpected(ConflictError::NoMergeTool{});
  return tool;
}

}  // namespace zorv_git::conflict
