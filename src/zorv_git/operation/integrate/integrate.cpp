/*
 * Turns an integration choice into an OperationRequest that describes git commands; nothing is run
 * here. Builders whose work is one step on the index and work tree go through history_change,
 * while merge_into and fast_forward_branch fill in their requests themselves. A target appears in
 * labels through label() and in commands through arg(), except that the fetch needs the full name
 * from source_ref(). Builders that name a branch also list its ref in the request.
 */
#include "zorv_git/operation/integrate/integrate.h"

#include <fmt/format.h>

namespace zorv_git::operation::integrate {

namespace {

constexpr uint8_t kEverything = ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE;

// Leaves refs empty, so a builder that acts on a named branch has to add that ref itself.
OperationRequest history_change(std::string label, std::vector<std::string> args, UndoKind kind) {
  OperationRequest request = OperationRequest(std::move(label)).with_step(std::move(args));
  request.changes = kEverything;
  request.undo_kind = std::move(kind);
  return request;
}

// Keeps the caller's order, which is the order git applies the commits in, and passes full ids
// because short ones could be ambiguous.
std::vector<std::string> with_ids(std::vector<std::string> args, const std::vector<Oid>& commits) {
  for (const Oid& id : commits) args.push_back(id.hex());
  return args;
}

}  // namespace

std::string commits_label(const std::vector<Oid>& commits) {
  if (commits.size() == 1) return commits.front().short_hex();
  return fmt::format("{} commits", commits.size());
}

OperationRequest merge_into(const IntegrateTarget& target, const std::string& branch) {
  // Git merges into HEAD only, so the checkout has to come first. The "--" after the branch stops
  // git from taking the name for a path.
  OperationRequest request = OperationRequest(fmt::format("Merge {} into {}", target.label(), branch))
                                 .with_step({"checkout", branch, "--"})
                                 .with_step({"merge", "--progress", "--", target.arg()});
  request.refs.push_back("refs/heads/" + branch);
  request.changes = kEverything;
  request.undo_kind = UndoKind::of(UndoKind::Tag::NotUndoable);
  return request;
}

OperationRequest merge(const IntegrateTarget& target, bool no_fast_forward) {
  std::vector<std::string> args = {"merge", "--progress"};
  // Options must be added before "--", since git reads what follows it as commits.
  if (no_fast_forward) args.emplace_back("--no-ff");
  args.emplace_back("--");
  args.push_back(target.arg());
  return history_change("Merge " + target.label(), std::move(args), UndoKind::of(UndoKind::Tag::HistoryChange));
}

OperationRequest fast_forward_to(const IntegrateTarget& target) {
  return history_change("Fast-forward to " + target.label(), {"merge", "--ff-only", "--progress", "--", target.arg()},
                        UndoKind::of(UndoKind::Tag::HistoryChange));
}

OperationRequest fast_forward_branch(const IntegrateTarget& target, const std::string& branch) {
  // The refspec has no leading "+", and that is what makes git refuse a move that is not a
  // fast-forward. Only the ref changes, hence the narrower change flags below.
  OperationRequest request =
      OperationRequest(fmt::format("Fast-forward {} to {}", branch, target.label()))
          .with_step({"fetch", ".", fmt::format("{}:refs/heads/{}", target.source_ref(), branch)});
  request.refs.push_back("refs/heads/" + branch);
  request.changes = ChangeFlags::REFS;
  request.undo_kind = UndoKind::of(UndoKind::Tag::NotUndoable);
  return request;
}

OperationRequest rebase_onto(const IntegrateTarget& target) {
  return history_change("Rebase onto " + target.label(), {"rebase", "--", target.arg()},
                        UndoKind::of(UndoKind::Tag::HistoryChange));
}

OperationRequest rebase_branch_onto(const std::string& branch, const IntegrateTarget& target) {
  // Given a second argument, git rebase checks that branch out first, so HEAD is on it afterwards.
  OperationRequest request =
      history_change(fmt::format("Rebase {} onto {}", branch, target.label()), {"rebase", "--", target.arg(), branch},
                     UndoKind::of(UndoKind::Tag::NotUndoable));
  request.refs.push_back("refs/heads/" + branch);
  return request;
}

OperationRequest cherry_pick(const std::vector<Oid>& commits) {
  return history_change("Cherry-pick " + commits_label(commits), with_ids({"cherry-pick"}, commits),
                        UndoKind::of(UndoKind::Tag::HistoryChange));
}

OperationRequest revert(const std::vector<Oid>& commits) {
  return history_change("Revert " + commits_label(commits), with_ids({"revert", "--no-edit"}, commits),
                        UndoKind::of(UndoKind::Tag::HistoryChange));
}

OperationRequest reset(const Oid& commit, UndoKind::ResetMode mode) {
  // Indexed by the numeric value of the mode, so the words must stay in the order of the ResetMode
  // enumerators.
  static constexpr const char* kWords[] = {"soft", "mixed", "hard"};
  const char* word = kWords[static_cast<int>(mode)];
  return history_change(fmt::format("Reset ({}) to {}", word, commit.short_hex()),
                        {"reset", std::string("--") + word, commit.hex(), "--"}, UndoKind::reset(mode));
}

}  // namespace zorv_git::operation::integrate
