/*
 * Builds the requests that continue, skip or abort an interrupted git operation, and handles the
 * commit message that goes with continuing. The three requests share steer(), which sets the
 * change flags and the undo kind and adds the clean-up for a rebase. prepared_message reads the
 * text git left for editing, and continue_with_message writes the edited text back before its
 * request is run. Operations that lack a step give an empty optional, which is not an error.
 */
#include "zorv_git/operation/integrate/continue_operation.h"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <utility>
#include <vector>

#include "zorv_base/file.h"
#include "zorv_base/utf8.h"
#include "zorv_git/bounded_files.h"
#include "zorv_git/git2.h"
#include "zorv_git/operation/integrate/rebase_plan.h"
#include "zorv_git/repo.h"
#include "zorv_git/unicode.h"

namespace zorv_git::operation::integrate {

// The word serves both as the git subcommand and as part of the label. Patches fall through to
// "am", the command that applies them.
std::string_view operation_word(InProgressOperation operation) {
  switch (operation) {
    case InProgressOperation::Merge:
      return "merge";
    case InProgressOperation::Rebase:
      return "rebase";
    case InProgressOperation::CherryPick:
      return "cherry-pick";
    case InProgressOperation::Revert:
      return "revert";
    case InProgressOperation::Bisect:
      return "bisect";
    case InProgressOperation::ApplyPatches:
      break;
  }
  return "am";
}

namespace {

// Steering a rebase: once it is over, the reworded messages it kept go too.
OperationRequest steer(InProgressOperation operation, const char* verb, std::vector<std::string> args) {
  // The label joins verb and word, so "Skip in" and a rebase give "Skip in rebase".
  OperationRequest request = OperationRequest(fmt::format("{} {}", verb, operation_word(operation))).with_step(args);
  request.changes = ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE;
  request.undo_kind = UndoKind::of(UndoKind::Tag::NotUndoable);
  if (operation == InProgressOperation::Rebase) {
    // The hook reports success whatever the removal does, so leftover messages cannot turn a
    // finished rebase into a failure.
    request.finish = [](StepRunner& runner, const UndoRecord*) -> std::expected<FinishValue, StepFailure> {
      remove_reword_messages(runner.work_tree());
      return FinishValue{};
    };
  }
  return request;
}

}  // namespace

std::optional<OperationRequest> continue_operation(InProgressOperation operation) {
  // Git's bisect has no --continue.
  if (operation == InProgressOperation::Bisect) return std::nullopt;
  std::string word(operation_word(operation));
  return steer(operation, "Continue", {word, "--continue"});
}

std::optional<OperationRequest> skip(InProgressOperation operation) {
  // Git's merge has no --skip, and bisect skips through a subcommand instead of a flag.
  if (operation == InProgressOperation::Merge || operation == InProgressOperation::Bisect) return std::nullopt;
  std::string word(operation_word(operation));
  return steer(operation, "Skip in", {word, "--skip"});
}

OperationRequest abort(InProgressOperation operation) {
  // Bisect is left with its reset subcommand, as it has no --abort. This gives every operation a
  // way out, so no optional is needed here.
  if (operation == InProgressOperation::Bisect) return steer(operation, "Abort", {"bisect", "reset"});
  std::string word(operation_word(operation));
  return steer(operation, "Abort", {word, "--abort"});
}

std::expected<void, GitError> write_message_file(const std::filesystem::path& path, std::string_view message) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(message.data(), static_cast<std::streamsize>(message.size()));
  // Buffered bytes may reach the disk only now, so the close has to come before the final check
  // for a full disk to be noticed.
  if (out) out.close();
  // The stream keeps no cause of its own. errno is used when it is set, and EIO stands in
  // otherwise, so the error never carries a code that means success.
  if (!out) return std::unexpected(GitError::Message{path, zorv_base::io_error(errno != 0 ? errno : EIO)});
  return {};
}

std::expected<std::optional<OperationRequest>, GitError> continue_with_message(const std::filesystem::path& work_tree,
                                                                               InProgressOperation operation,
                                                                               std::string_view message) {
  auto request = continue_operation(operation);
  // An operation that cannot be continued returns before the repository is opened or a file is
  // written.
  if (!request) return std::nullopt;
  auto repo = GitRepo::open(work_tree);
  if (!repo) return std::unexpected(std::move(repo.error()));
  // Git takes the message of a continued cherry-pick or revert from MERGE_MSG, so the edited text
  // must be there as well as in the file named by the request.
  if (operation == InProgressOperation::CherryPick || operation == InProgressOperation::Revert) {
    if (auto written = write_message_file(repo->git_dir() / "MERGE_MSG", message); !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  auto file = repo->git_dir() / "ZORV_MESSAGE";
  if (auto written = write_message_file(file, message); !written) return std::unexpected(std::move(written.error()));
  request->message_file = file;
  return request;
}

std::optional<std::string> prepared_message(const std::filesystem::path& work_tree, InProgressOperation operation) {
  std::vector<const char*> candidates;
  switch (operation) {
    case InProgressOperation::Merge:
    case InProgressOperation::CherryPick:
    case InProgressOperation::Revert:
      candidates = {"MERGE_MSG"};
      break;
    case InProgressOperation::Rebase:
      // The order counts: the rebase's own file is read only when MERGE_MSG cannot be read or is
      // not valid UTF-8.
      candidates = {"MERGE_MSG", "rebase-merge/message"};
      break;
    case InProgressOperation::Bisect:
    case InProgressOperation::ApplyPatches:
      return std::nullopt;
  }
  auto repo = GitRepo::open(work_tree);
  if (!repo) return std::nullopt;
  // Git's default, kept when the configuration cannot be read or holds no usable value.
  std::string comment = "#";
  if (auto handle = repo->local()) {
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, handle->get()) == 0) {
      git2::Config config(raw);
      git_buf value = GIT_BUF_INIT;
      if (git_config_get_string_buf(&value, config.get(), "core.commentChar") == 0) {
        std::string_view text(value.ptr, value.size);
        // Only a value of exactly one character is taken. "auto" has four, so "#" stays in use.
        if (!text.empty() && unicode::char_at(text, 0).size == text.size()) comment = std::string(text);
      }
      git_buf_dispose(&value);
    }
  }
  for (const char* name : candidates) {
    // Kept cut, whatever the file holds, at a character's start: the bytes just past the bound
    // tell where the last whole one ends.
    auto read = zorv_base::read_file_start(repo->git_dir() / name, kMaxPreparedMessage + 3);
    if (!read) continue;
    const std::string_view bytes = zorv_base::utf8_prefix(read->bytes, kMaxPreparedMessage);
    if (!zorv_base::is_valid_utf8(bytes)) continue;
    // The first file that can be read decides.
    std::string kept;
    bool first = true;
    size_t start = 0;
    // The bound is inclusive, so empty text still passes through once as a single empty line; the
    // break below ends the loop after the last line.
    while (start <= bytes.size()) {
      size_t end = bytes.find('\n', start);
      std::string_view line(bytes.data() + start, (end == std::string::npos ? bytes.size() : end) - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!line.starts_with(comment)) {
        // Newlines go before each kept line but the first, so dropped comments leave no gap:
        // "Fix", an empty line, "# note" and "Body" become "Fix", an empty line and "Body". A flag
        // is used because the kept text may still be empty after a blank first line.
        if (!std::exchange(first, false)) kept += '\n';
        kept += line;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    std::string_view message = unicode::trim(kept);
    // A file with nothing but comments and blank space ends the search, and the next candidate is
    // not tried.
    if (message.empty()) return std::nullopt;
    return std::string(message);
  }
  return std::nullopt;
}

std::optional<uint64_t> commits_left_behind(const std::filesystem::path& work_tree, const Oid& id) {
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return std::nullopt;
  git_oid head;
  // A HEAD that resolves to no commit, as on an unborn branch, leaves nothing behind, which
  // differs from the empty result for a repository that cannot be opened.
  if (git_reference_name_to_id(&head, repo->get(), "HEAD") != 0) return 0;
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, repo->get()) != 0) return std::nullopt;
  git2::RevWalk walk(raw);
  git_oid hidden;
  git_oid_fromraw(&hidden, id.bytes.data());
  // The walk covers commits reachable from HEAD but not from the given id. With HEAD at D in the
  // line A-B-C-D and the id of B, C and D remain and the count is 2; if the id is HEAD itself, it
  // is 0.
  if (git_revwalk_push(walk.get(), &head) != 0 || git_revwalk_hide(walk.get(), &hidden) != 0) return std::nullopt;
  uint64_t count = 0;
  git_oid next;
  while (true) {
    int rc = git_revwalk_next(&next, walk.get());
    if (rc == GIT_ITEROVER) break;
    if (rc == 0) ++count;
  }
  return count;
}

}  // namespace zorv_git::operation::integrate
