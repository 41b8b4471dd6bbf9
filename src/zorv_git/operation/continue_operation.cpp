/*
 * Builds the request that continues an interrupted git operation, optionally with a commit message
 * edited by the user, and counts the commits that HEAD has beyond a given one.
 * continue_with_message starts from the plain request of continue_operation and writes the message
 * files before handing it out, so a failed write yields an error and no request.
 */
#include "zorv_git/operation/continue_operation.h"

#include <cerrno>
#include <fstream>

#include "zorv_git/git2.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation::integrate {

// The last case leaves the switch and gets "am", the git command that applies patches.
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

std::optional<OperationRequest> continue_operation(InProgressOperation operation) {
  // Git's bisect has no --continue.
  if (operation == InProgressOperation::Bisect) return std::nullopt;
  std::string word(operation_word(operation));
  OperationRequest request("Continue " + word);
  request.steps.push_back(GitStep{{word, "--continue"}, std::nullopt});
  request.changes = ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE;
  request.undo_kind = UndoKind::of(UndoKind::Tag::NotUndoable);
  return request;
}

namespace {

std::expected<void, GitError> write_message(const std::filesystem::path& path, std::string_view message) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(message.data(), static_cast<std::streamsize>(message.size()));
  // Buffered bytes may reach the disk only on close, so a full disk can show up here first.
  // Closing explicitly lets the check below see it.
  if (out) out.close();
  if (!out) return std::unexpected(GitError::Message{path, zorv_base::io_error(errno != 0 ? errno : EIO)});
  return {};
}

}  // namespace

std::expected<std::optional<OperationRequest>, GitError> continue_with_message(const std::filesystem::path& work_tree,
                                                                               InProgressOperation operation,
                                                                               std::string_view message) {
  auto request = continue_operation(operation);
  if (!request) return std::nullopt;
  auto repo = GitRepo::open(work_tree);
  if (!repo) return std::unexpected(std::move(repo.error()));
  // Git takes the message of a continued cherry-pick or revert from MERGE_MSG, so the edited text
  // has to replace what is there.
  if (operation == InProgressOperation::CherryPick || operation == InProgressOperation::Revert) {
    if (auto written = write_message(repo->git_dir() / "MERGE_MSG", message); !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  auto file = repo->git_dir() / "ZORV_MESSAGE";
  if (auto written = write_message(file, message); !written) return std::unexpected(std::move(written.error()));
  request->message_file = file;
  return request;
}

std::optional<uint64_t> commits_left_behind(const std::filesystem::path& work_tree, const Oid& id) {
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return std::nullopt;
  git_oid head;
  // A HEAD that resolves to no commit, as on an unborn branch, has nothing to leave behind.
  if (git_reference_name_to_id(&head, repo->get(), "HEAD") != 0) return 0;
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, repo->get()) != 0) return std::nullopt;
  git2::RevWalk walk(raw);
  git_oid hidden;
  git_oid_fromraw(&hidden, id.bytes.data());
  // Counts what HEAD reaches and the given commit does not. In the line A-B-C-D with HEAD at D and
  // the id of B, that is C and D, so 2.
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
