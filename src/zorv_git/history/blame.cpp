// GCC 12 reports the payload of the empty optionals that start the cell as maybe-uninitialized
// when it inlines their moves (a false positive of -O1 with sanitizers).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "zorv_git/history/blame.h"

#include <limits>
#include <unordered_map>

#include "zorv_base/utf8.h"
#include "zorv_git/diff/file_diff.h"
#include "zorv_git/diff/git_oid.h"
#include "zorv_git/git2.h"
#include "zorv_git/history/blame_walk.h"

namespace zorv_git::history {

namespace {

using diff::git_id;

using Clock = std::chrono::steady_clock;
using refresh::JobOutcome;

// Long files get their first lines blamed on their own first.
constexpr uint32_t kFirstLines = 200;

}  // namespace

// Finds the file in the tree of the requested commit, publishes its text at once, then publishes
// the blame as it grows. A superseded job returns without publishing anything more; other errors
// are published as the outcome and count as Done.
JobOutcome compute_blame(git_repository* repo, const FileRequest& request, refresh::ResultCell<BlameState>& cell,
                         const refresh::SupersedeToken& token) {
  const auto start = Clock::now();
  // Each call wraps the outcome in a new const state, so later changes to `result` do not reach
  // what was published before.
  auto publish = [&](std::expected<BlameResult, ContentError> outcome) {
    cell.publish(std::make_shared<const BlameState>(std::in_place, request.path, request.revision, std::move(outcome)));
  };
  auto fail = [&](ContentError error) {
    if (error.kind() == ContentError::Kind::Cancelled) return JobOutcome::Superseded;
    publish(std::unexpected(std::move(error)));
    return JobOutcome::Done;
  };

  git_oid revision = git_id(request.revision);
  git_commit* commit_raw = nullptr;
  if (int rc = git_commit_lookup(&commit_raw, repo, &revision); rc != 0)
    return fail(ContentError::Tree{request.revision, git2::last_error(rc)});
  git2::Commit commit(commit_raw);
  git_tree* tree_raw = nullptr;
  if (int rc = git_commit_tree(&tree_raw, commit.get()); rc != 0)
    return fail(ContentError::Tree{request.revision, git2::last_error(rc)});
  git2::Tree tree(tree_raw);
  git_tree_entry* entry_raw = nullptr;
  int rc = git_tree_entry_bypath(&entry_raw, tree.get(), request.path.c_str());
  // A path missing from the tree is an answer about the request, so it is kept apart from a tree
  // that could not be read.
  if (rc == GIT_ENOTFOUND) return fail(ContentError::NotAFile{request.path, request.revision});
  if (rc != 0) return fail(ContentError::Tree{request.revision, git2::last_error(rc)});
  std::unique_ptr<git_tree_entry, void (*)(git_tree_entry*)> entry(entry_raw, git_tree_entry_free);
  git_filemode_t mode = git_tree_entry_filemode(entry.get());
  // Folders, symbolic links and submodules also have tree entries, but only regular files are
  // blamed.
  if (mode != GIT_FILEMODE_BLOB && mode != GIT_FILEMODE_BLOB_EXECUTABLE)
    return fail(ContentError::NotAFile{request.path, request.revision});

  auto content = diff::read_blob(repo, Oid::from_raw(git_tree_entry_id(entry.get())->id), diff::kReadLimit);
  if (!content) return fail(std::move(content.error()));
  if (std::holds_alternative<diff::BlobContent::TooLarge>(content->value))
    return fail(ContentError::NotText{request.path, diff::kReadLimit});
  if (!content->bytes()) return fail(ContentError::NotText{request.path});
  const std::string& bytes = *content->bytes();
  BlameResult result;
  // Invalid UTF-8 is replaced for display only. The text sits behind a shared pointer, so the
  // copies of `result` published below share it.
  result.text = std::make_shared<const diff::FileText>(zorv_base::is_valid_utf8(bytes) ? bytes
                                                                                        : zorv_base::lossy_utf8(bytes));
  if (token.is_superseded()) return JobOutcome::Superseded;
  // Readers get the text before the slow walk starts, with no hunks yet.
  publish(result);

  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(result.text->line_count(), std::numeric_limits<uint32_t>::max()));
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  if (n > kFirstLines) ranges.emplace_back(0, kFirstLines);
  ranges.emplace_back(0, n);

  const auto& graph = request.history ? request.history->commit_graph : nullptr;
  // One walker serves both passes; the origin numbers in its answers are looked up in it.
  BlameWalker walker(repo, graph.get(), request.revision, request.path, Oid::from_raw(git_tree_entry_id(entry.get())->id),
                     static_cast<uint32_t>(mode), search::bloom::load_filters(graph));
  std::unordered_map<Oid, uint32_t, OidHash> index_of;
  const std::function<bool()> cancelled = token.as_function();
  for (auto [from, to] : ranges) {
    // An empty file has only the range 0-0, so it skips the walk and is marked complete after the
    // loop.
    if (from >= to) continue;
    auto sources = walker.blame(from, to, cancelled);
    if (!sources) return fail(std::move(sources.error()));
    if (token.is_superseded()) return JobOutcome::Superseded;
    // The new pass covers the earlier lines too, so hunks, commits and their index must be emptied
    // together; a stale index would point into the wrong commit list.
    result.hunks.clear();
    result.commits.clear();
    index_of.clear();
    for (uint32_t i = 0; i < sources->size(); ++i) {
      const LineSource& s = (*sources)[i];
      const BlameOrigin& origin = walker.origin(s.origin);
      if (i > 0) {
        const LineSource& prev = (*sources)[i - 1];
        // A line extends the last hunk only if it has the same origin and directly follows in the
        // source. Sources (A,10), (A,11), (A,20) give a hunk of two lines and one of one.
        if (prev.origin == s.origin && prev.line + 1 == s.line) {
          ++result.hunks.back().lines;
          continue;
        }
      }
      // The size before the push is the position the new summary will take, so each commit is
      // loaded once per pass and hunks refer to it by index.
      auto [it, inserted] = index_of.try_emplace(origin.commit, static_cast<uint32_t>(result.commits.size()));
      if (inserted) {
        auto summary = diff::CommitSummary::load(repo, origin.commit);
        if (!summary) return fail(std::move(summary.error()));
        result.commits.push_back(std::move(*summary));
      }
      BlameHunk hunk;
      // Set only when the line comes from another path, such as a name before a rename.
      if (origin.path != request.path) hunk.source_path = zorv_base::lossy_utf8(origin.path);
      hunk.commit = it->second;
      hunk.source_start = s.line;
      // `i` counts within the range, while `start` is a line of the whole file; both are 0-based.
      hunk.start = from + i;
      hunk.lines = 1;
      result.hunks.push_back(std::move(hunk));
    }
    result.lines_done = to;
    result.complete = to == n;
    result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    // Only the partial pass is published here. The last one is left to the end of the function,
    // which can move the result instead of copying it.
    if (!result.complete) publish(result);
  }
  result.complete = true;
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  publish(std::move(result));
  return JobOutcome::Done;
}

BlameJob BlameJob::create(const RepoWorkers& workers) {
  using J = refresh::Job<std::optional<FileRequest>, BlameState>;
  // The cell starts with an empty state, so readers find no result until compute_blame first
  // publishes.
  return BlameJob(J::create(workers, BlameState{}, [](refresh::ResultCell<BlameState> cell) {
    return file_handler<BlameRecord>(std::move(cell), compute_blame, "the blame of ");
  }));
}

}  // namespace zorv_git::history
