#include "zorv_git/operation/rebase_plan.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "zorv_base/text.h"
#include "zorv_base/utf8.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation::integrate {

using Kind = RebaseAction::Kind;

std::string RebasePlanError::message() const {
  switch (kind_) {
    case Kind::AllDropped:
      return "every commit is dropped: nothing would be rebased";
    case Kind::SquashFirst:
      break;
  }
  return "the first commit has nothing before it to squash into";
}

std::string RebasePlanError::debug() const { return kind_ == Kind::AllDropped ? "AllDropped" : "SquashFirst"; }

std::optional<RebasePlanError> check_rebase_plan(const std::vector<RebaseTodoItem>& items) {
  for (const auto& item : items) {
    switch (item.action.kind) {
      case Kind::Drop:
        continue;
      case Kind::Squash:
      case Kind::Fixup:
        return RebasePlanError(RebasePlanError::Kind::SquashFirst);
      default:
        return std::nullopt;
    }
  }
  return RebasePlanError(RebasePlanError::Kind::AllDropped);
}

void reword_exec_line(std::string& todo, const std::optional<std::string>& message) {
  if (!message) return;
  todo += "exec printf '%b' '";
  for (char c : *message) {
    switch (c) {
      case '\'':
        todo += "'\\''";
        break;
      case '\\':
        todo += "\\\\";
        break;
      case '\n':
        todo += "\\n";
        break;
      case '\r':
        break;
      default:
        todo += c;
    }
  }
  todo += "' | git commit --amend --quiet --allow-empty --no-verify -F -\n";
}

std::string write_rebase_todo(const std::vector<RebaseTodoItem>& items) {
  std::string todo;
  std::optional<std::string> pending;
  for (const auto& item : items) {
    const char* word = "pick";
    switch (item.action.kind) {
      case Kind::Squash:
        word = pending ? "fixup" : "squash";
        break;
      case Kind::Fixup:
        word = "fixup";
        break;
      case Kind::Drop:
        word = "drop";
        break;
      case Kind::Pick:
      case Kind::Reword:
      case Kind::Edit:
        reword_exec_line(todo, pending);
        pending.reset();
        if (item.action.kind == Kind::Edit) word = "edit";
        if (item.action.kind == Kind::Reword) pending = item.action.message;
        break;
    }
    todo += word;
    todo += ' ';
    todo += item.id.hex();
    todo += '\n';
  }
  reword_exec_line(todo, pending);
  return todo;
}

OperationRequest interactive_rebase(const IntegrateTarget& target, const std::vector<RebaseTodoItem>& items) {
  OperationRequest request("Interactive rebase onto " + target.label());
  request.steps.push_back(GitStep{{"rebase", "--interactive", "--", target.arg()}, write_rebase_todo(items)});
  request.env.emplace_back("GIT_SEQUENCE_EDITOR", "cat >");
  request.changes = ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE;
  bool edits = false;
  for (const auto& item : items) edits = edits || item.action.kind == Kind::Edit;
  request.undo_kind = UndoKind::of(edits ? UndoKind::Tag::NotUndoable : UndoKind::Tag::HistoryChange);
  return request;
}

std::optional<uint32_t> read_state_number(const std::filesystem::path& git_dir, std::string_view name) {
  std::ifstream in(git_dir / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || !zorv_base::is_valid_utf8(bytes)) return std::nullopt;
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
  for (auto [step, total] :
       {std::pair{"rebase-merge/msgnum", "rebase-merge/end"}, std::pair{"rebase-apply/next", "rebase-apply/last"}}) {
    auto a = read_state_number(git_dir, step);
    auto b = read_state_number(git_dir, total);
    if (a && b) return RebaseProgress{*a, *b};
  }
  return std::nullopt;
}

}  // namespace zorv_git::operation::integrate
