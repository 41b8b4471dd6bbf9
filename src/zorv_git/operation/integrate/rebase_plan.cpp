#include "zorv_git/operation/integrate/rebase_plan.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <utility>

#include "zorv_base/file.h"
#include "zorv_base/text.h"
#include "zorv_base/utf8.h"
#include "zorv_git/operation/integrate/continue_operation.h"
#include "zorv_git/operation/integrate/in_progress.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation::integrate {

using Kind = RebaseAction::Kind;

std::string RebasePlanError::message() const {
  switch (kind_) {
    case Kind::AllDropped:
      return "every commit is dropped: nothing would be rebased";
    case Kind::NothingToSquashInto:
      break;
  }
  return "the first commit has nothing before it to squash into";
}

std::string RebasePlanError::debug() const { return kind_ == Kind::AllDropped ? "AllDropped" : "NothingToSquashInto"; }

// The first item that is not dropped decides. Drop, drop, fixup is refused because nothing is left
// to fold into; drop, pick, squash passes. An empty list counts as all dropped.
std::optional<RebasePlanError> check_rebase_plan(const std::vector<RebaseTodoItem>& items) {
  for (const auto& item : items) {
    switch (item.action.kind) {
      case Kind::Drop:
        continue;
      case Kind::Squash:
      case Kind::Fixup:
        return RebasePlanError(RebasePlanError::Kind::NothingToSquashInto);
      default:
        return std::nullopt;
    }
  }
  return RebasePlanError(RebasePlanError::Kind::AllDropped);
}

void reword_exec_line(RebaseTodo& todo, std::optional<std::string> message) {
  if (!message) return;
  // Stored before the number is taken, so numbering starts at 1, as write_reword_messages names
  // its files.
  todo.messages.push_back(std::move(*message));
  // Only the file's number is in the line; the shell never sees the message.
  std::string file = fmt::format("{}/{}", kRewordFolder, todo.messages.size());
  // --git-path lets git find its folder, also in a linked work tree. Verbatim cleanup keeps
  // message lines that start with "#", and --allow-empty lets a commit without changes be amended.
  // The parts are joined with "&&", so the file is removed only after the commit succeeded.
  todo.text += fmt::format(
      "exec f=\"$(git rev-parse --git-path {})\" && "
      "git commit --amend --quiet --allow-empty --no-verify --cleanup=verbatim -F \"$f\" && rm -f -- \"$f\"\n",
      file);
}

// `pending` holds a reword's message until the commits folded into it are done. Reword A, squash
// B, pick C becomes pick A, fixup B, exec for file 1, pick C.
RebaseTodo write_rebase_todo(const std::vector<RebaseTodoItem>& items) {
  RebaseTodo todo;
  std::optional<std::string> pending;
  for (const auto& item : items) {
    const char* word = "pick";
    switch (item.action.kind) {
      case Kind::Squash:
        // The pending message will replace the combined one anyway, and a squash would make git
        // open an editor for it.
        word = pending ? "fixup" : "squash";
        break;
      case Kind::Fixup:
        word = "fixup";
        break;
      // A drop does not end the group: in reword A, drop B, fixup C, the fixup still goes into A,
      // so the message stays pending.
      case Kind::Drop:
        word = "drop";
        break;
      case Kind::Pick:
      case Kind::Reword:
      case Kind::Edit:
        // Must come before this item's own line is added, because the exec line amends whatever
        // commit is on top. The exchange empties `pending`, so a message is written once.
        reword_exec_line(todo, std::exchange(pending, std::nullopt));
        if (item.action.kind == Kind::Edit) word = "edit";
        if (item.action.kind == Kind::Reword) pending = item.action.message;
        break;
    }
    todo.text += fmt::format("{} {}\n", word, item.id.hex());
  }
  // A reword group at the end of the list has no later pick to close it.
  reword_exec_line(todo, std::move(pending));
  return todo;
}

std::expected<void, GitError> write_reword_messages(const std::filesystem::path& git_dir,
                                                    const std::vector<std::string>& messages) {
  std::filesystem::path folder = git_dir / kRewordFolder;
  std::error_code ec;
  // Done even without new messages, so that files of an earlier rebase do not linger.
  std::filesystem::remove_all(folder, ec);  // a link there is removed, never followed
  if (messages.empty()) return {};
  // create_directory returns false without an error code when the folder still exists; that is
  // reported as EEXIST, since old files could mix with the new ones.
  if (!std::filesystem::create_directory(folder, ec)) {
    return std::unexpected(GitError::Message{folder, zorv_base::io_error(ec ? ec.value() : EEXIST)});
  }
  for (size_t i = 0; i < messages.size(); ++i) {
    if (auto written = write_message_file(folder / std::to_string(i + 1), messages[i]); !written) return written;
  }
  return {};
}

void remove_reword_messages(const std::filesystem::path& work_tree) {
  // A stopped rebase still has exec lines to run that need these files.
  if (in_progress_at(work_tree) == InProgressOperation::Rebase) return;
  auto repo = GitRepo::open(work_tree);
  if (!repo) return;
  std::error_code ec;
  std::filesystem::remove_all(repo->git_dir() / kRewordFolder, ec);
}

OperationRequest interactive_rebase(const IntegrateTarget& target, const std::vector<RebaseTodoItem>& items) {
  RebaseTodo todo = write_rebase_todo(items);
  OperationRequest request("Interactive rebase onto " + target.label());
  request.steps.push_back(GitStep{{"rebase", "--interactive", "--", target.arg()}, std::move(todo.text)});
  request.env.emplace_back("GIT_SEQUENCE_EDITOR", "cat >");
  request.changes = ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE;
  // An edit makes git stop partway, so the history is not yet final when the command returns.
  bool edits = false;
  for (const auto& item : items) edits = edits || item.action.kind == Kind::Edit;
  request.undo_kind = UndoKind::of(edits ? UndoKind::Tag::NotUndoable : UndoKind::Tag::HistoryChange);
  request.plan = [messages = std::move(todo.messages)](
                     StepRunner& runner, const UndoRecord*) -> std::expected<std::vector<GitStep>, OperationErrorPtr> {
    // The messages of a rebase in progress stay; git refuses to start another one.
    if (in_progress_at(runner.work_tree()) == InProgressOperation::Rebase) return std::vector<GitStep>{};
    auto fail = [](GitError error) {
      return std::unexpected(std::make_shared<const OperationError>(OperationError::Repository{std::move(error)}));
    };
    auto repo = GitRepo::open(runner.work_tree());
    if (!repo) return fail(std::move(repo.error()));
    if (auto written = write_reword_messages(repo->git_dir(), messages); !written) {
      return fail(std::move(written.error()));
    }
    return std::vector<GitStep>{};
  };
  request.finish = [](StepRunner& runner, const UndoRecord*) -> std::expected<FinishValue, StepFailure> {
    remove_reword_messages(runner.work_tree());
    return FinishValue{};
  };
  return request;
}

// "+7\n" gives 7, while "-1", "1 2" and an empty file give nothing. 4294967296 does not fit 32
// bits, so from_chars reports an error and the result is nothing too.
std::optional<uint32_t> read_state_number(const std::filesystem::path& git_dir, std::string_view name) {
  // A number and white space: a longer file holds none, and is not read on.
  auto start = zorv_base::read_file_start(git_dir / name, 64);
  if (!start || start->cut) return std::nullopt;
  const std::string& bytes = start->bytes;
  if (!zorv_base::is_valid_utf8(bytes)) return std::nullopt;
  std::string_view text = zorv_base::trim(bytes);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<RebaseProgress> rebase_progress(const std::filesystem::path& work_tree) {
  auto repo = GitRepo::open(work_tree);
  if (!repo) return std::nullopt;
  const auto& git_dir = repo->git_dir();
  // Git's merge and apply backends keep their counters in different folders. Both numbers must
  // come from the same one, otherwise the next pair is tried.
  for (auto [step, total] :
       {std::pair{"rebase-merge/msgnum", "rebase-merge/end"}, std::pair{"rebase-apply/next", "rebase-apply/last"}}) {
    auto a = read_state_number(git_dir, step);
    auto b = read_state_number(git_dir, total);
    if (a && b) return RebaseProgress{*a, *b};
  }
  return std::nullopt;
}

}  // namespace zorv_git::operation::integrate
