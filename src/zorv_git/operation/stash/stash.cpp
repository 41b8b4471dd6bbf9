/*
 * Builds the requests for git's stash commands without running anything. Pushing and applying have
 * a fixed step, while stash_by_id leaves its step to a plan hook that runs once a StepRunner is
 * there.
 */
#include "zorv_git/operation/stash/stash.h"

#include "zorv_git/refs_view/stashes.h"
#include "zorv_git/unicode.h"

namespace zorv_git::operation {

OperationRequest stash_push(const std::optional<std::string>& message, bool include_untracked) {
  std::vector<std::string> args = {"stash", "push"};
  if (include_untracked) args.emplace_back("--include-untracked");
  // A missing message and a blank one both end as empty text, so " \n " adds no "--message" and
  // git words the entry itself.
  std::string_view text = message ? unicode::trim(*message) : std::string_view();
  if (!text.empty()) {
    args.emplace_back("--message");
    args.emplace_back(text);
  }
  OperationRequest request = OperationRequest("Stash").with_step(std::move(args)).snapshot_stash();
  request.undo_kind = UndoKind::of(UndoKind::Tag::StashPush);
  request.changes = ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE;
  return request;
}

OperationRequest stash_by_id(std::string label, std::string subcommand, const Oid& stash) {
  OperationRequest request = OperationRequest(std::move(label)).snapshot_stash();
  // Positions shift whenever an entry is pushed or dropped, so the lookup waits for the start of
  // the operation. The captures are copies because the hook outlives this call.
  request.plan = [subcommand = std::move(subcommand), stash](
                     StepRunner& runner, const UndoRecord*) -> std::expected<std::vector<GitStep>, OperationErrorPtr> {
    // An entry no longer in the list is named by its id, and git says what it makes of it.
    auto index = refs_view::find_stash(runner.work_tree(), stash);
    std::string entry = index ? "stash@{" + std::to_string(*index) + "}" : stash.hex();
    return std::vector<GitStep>{{{"stash", subcommand, std::move(entry)}, std::nullopt}};
  };
  return request;
}

OperationRequest stash_apply(const Oid& stash) {
  // "git stash apply" accepts a bare commit id, so no position is looked up.
  OperationRequest request = OperationRequest("Apply stash").with_step({"stash", "apply", stash.hex()});
  request.changes = ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE;
  return request;
}

}  // namespace zorv_git::operation
