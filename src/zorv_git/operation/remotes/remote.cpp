#include "zorv_git/operation/remotes/remote.h"

#include <fmt/format.h>

namespace zorv_git::operation {

namespace {

OperationRequest exchange(std::string label, std::vector<std::string> args, uint8_t changes) {
  OperationRequest request = OperationRequest(std::move(label)).with_step(std::move(args));
  request.undo_kind = UndoKind::of(UndoKind::Tag::Remote);
  request.changes = changes;
  return request;
}

}  // namespace

OperationRequest add_remote(const std::string& remote, const std::string& url) {
  OperationRequest request = OperationRequest("Add remote " + remote).with_step({"remote", "add", "--", remote, url});
  request.undo_kind = UndoKind::of(UndoKind::Tag::NotUndoable);
  request.changes = ChangeFlags::REFS;
  return request;
}

OperationRequest fetch_all() { return exchange("Fetch", {"fetch", "--all", "--progress"}, ChangeFlags::REFS); }

OperationRequest pull() {
  return exchange("Pull", {"pull", "--progress"}, ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE);
}

OperationRequest push(const BranchPush& push, bool force) {
  std::vector<std::string> args = {"push", "--progress"};
  if (force) args.emplace_back("--force-with-lease");
  if (!push.has_upstream) args.emplace_back("--set-upstream");
  args.emplace_back("--");
  args.push_back(push.remote);
  if (!push.has_upstream) args.push_back(fmt::format("refs/heads/{0}:refs/heads/{0}", push.branch));
  return exchange(fmt::format("{} {} to {}", force ? "Force push" : "Push", push.branch, push.remote), std::move(args),
                  ChangeFlags::REFS);
}

OperationRequest delete_remote_branch(const std::string& remote, const std::string& branch) {
  OperationRequest request =
      exchange(fmt::format("Delete {}/{}", remote, branch),
               {"push", "--progress", remote, "--delete", "refs/heads/" + branch}, ChangeFlags::REFS);
  request.refs.push_back(fmt::format("refs/remotes/{}/{}", remote, branch));
  return request;
}

OperationRequest push_tag(const std::string& remote, const std::string& tag) {
  return OperationRequest(fmt::format("Push tag {} to {}", tag, remote))
      .with_step({"push", "--progress", "--", remote, fmt::format("refs/tags/{0}:refs/tags/{0}", tag)});
}

OperationRequest delete_remote_tag(const std::string& remote, const std::string& tag) {
  return OperationRequest(fmt::format("Delete tag {} from {}", tag, remote))
      .with_step({"push", "--progress", remote, "--delete", "refs/tags/" + tag});
}

}  // namespace zorv_git::operation
