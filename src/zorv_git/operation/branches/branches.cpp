/*
 * Builds the requests for work on local branches, and holds the finish hook that fast-forwards a
 * branch while checking it out. Most builders start from branch_request and add git steps. The two
 * checkout builders add no steps: their finish hook runs git once the operation gets there, since
 * what to run depends on the state found then. fast_forward_and_checkout reads ids and counts
 * through libgit2, lets the repository go, and then picks between doing nothing, a plain checkout,
 * a merge, and moving the ref before the checkout.
 */
#include "zorv_git/operation/branches/branches.h"

#include <fmt/format.h>

#include <limits>

#include "zorv_git/git2.h"
#include "zorv_git/operation/branches/branch_helpers.h"
#include "zorv_git/operation/branches/carry.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation {

using refs_view::HeadState;

namespace {

// For operations that move HEAD and so may rewrite the index and the files too.
constexpr uint8_t kEverything = ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE;

// Names the one branch ref and reports a change of refs alone. A builder that touches more must
// add the ref or widen `changes` afterwards.
OperationRequest branch_request(std::string label, const std::string& name, UndoKind kind) {
  OperationRequest request(std::move(label));
  request.refs.push_back("refs/heads/" + name);
  request.undo_kind = std::move(kind);
  request.changes = ChangeFlags::REFS;
  return request;
}

OperationRequest delete_request(const std::string& name, const char* flag) {
  return branch_request("Delete branch " + name, name, UndoKind::named(UndoKind::Tag::DeleteBranch, name))
      .with_step({"branch", flag, "--", name});
}

// A finish hook's value from carrying local changes across a command.
std::expected<FinishValue, StepFailure> carried(std::expected<AutostashOutcome, StepFailure> outcome,
                                                std::optional<std::pair<uint32_t, uint32_t>> counts = std::nullopt) {
  // A failure passes through unchanged, and the counts are then dropped.
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return FinishValue{std::move(*outcome), counts};
}

}  // namespace

OperationRequest create_branch(const std::string& name, const std::optional<Oid>& commit) {
  // "--" keeps a name with a leading dash from being read as an option. The format check runs as a
  // step of its own before this one, and when it fails the branch command does not run.
  std::vector<std::string> args = {"branch", "--", name};
  if (commit) args.push_back(commit->hex());
  return branch_request("Create branch " + name, name, UndoKind::named(UndoKind::Tag::CreateBranch, name))
      .with_step({"check-ref-format", "--branch", name})
      .with_step(std::move(args));
}

OperationRequest create_and_checkout_branch(const std::string& name, const std::optional<Oid>& commit) {
  std::vector<std::string> args = {"checkout", "--progress", "-b", name};
  if (commit) {
    args.push_back(commit->hex());
    // With a start commit, "--" tells git that the hash is a revision and not a path.
    args.emplace_back("--");
  }
  OperationRequest request =
      branch_request("Create and checkout branch " + name, name, UndoKind::of(UndoKind::Tag::CreateAndCheckout))
          .with_step({"check-ref-format", "--branch", name})
          .with_step(std::move(args));
  request.changes = kEverything;
  return request;
}

// -d leaves the merge check to git, which refuses with a failed step; -D skips that check.
OperationRequest delete_branch(const std::string& name) { return delete_request(name, "-d"); }

OperationRequest force_delete_branch(const std::string& name) { return delete_request(name, "-D"); }

OperationRequest rename_branch(const std::string& old_name, const std::string& new_name) {
  OperationRequest request = branch_request(fmt::format("Rename branch {} to {}", old_name, new_name), old_name,
                                            UndoKind::rename_branch(old_name, new_name))
                                 .with_step({"check-ref-format", "--branch", new_name})
                                 .with_step({"branch", "-m", "--", old_name, new_name});
  // branch_request listed just the old name, but a rename writes both refs.
  request.refs.push_back("refs/heads/" + new_name);
  return request;
}

OperationRequest set_upstream(const std::string& branch, const std::string& remote, const std::string& remote_branch) {
  return branch_request(fmt::format("Set upstream of {} to {}/{}", branch, remote, remote_branch), branch,
                        UndoKind::named(UndoKind::Tag::Upstream, branch))
      .with_step({"branch", fmt::format("--set-upstream-to=refs/remotes/{}/{}", remote, remote_branch), "--", branch});
}

OperationRequest unset_upstream(const std::string& branch) {
  return branch_request("Unset upstream of " + branch, branch, UndoKind::named(UndoKind::Tag::Upstream, branch))
      .with_step({"branch", "--unset-upstream", "--", branch});
}

OperationRequest checkout(const CheckoutTarget& target) {
  OperationRequest request = OperationRequest("Checkout " + target.label()).snapshot_stash();
  // Checking out a remote branch creates a local one of the same name, so that ref is listed as
  // well.
  if (target.kind == CheckoutTarget::Kind::Remote) request.refs.push_back("refs/heads/" + target.name);
  // Makes git take pathspecs literally, so that a file name such as "a[1].txt" matches itself and
  // is not a pattern.
  request.env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
  request.undo_kind = UndoKind::of(UndoKind::Tag::Checkout);
  request.changes = kEverything;
  // The arguments are computed now and held by the hook, since `target` is a reference that may be
  // gone when it runs. Without a journal the hook passes on no earlier HEAD.
  request.finish = [args = target.checkout_args()](StepRunner& runner, const UndoRecord* journal) {
    std::optional<HeadState> head_before;
    if (journal) head_before = journal->head_before;
    return carried(carry_local_changes(runner, args, head_before));
  };
  return request;
}

OperationRequest checkout_and_update(const std::string& branch, const std::string& remote,
                                     const std::string& remote_branch) {
  UpdateTarget target{branch, "refs/heads/" + branch, fmt::format("refs/remotes/{}/{}", remote, remote_branch),
                      fmt::format("{}/{}", remote, remote_branch)};
  OperationRequest request("Checkout and update " + branch);
  // Must come before the hook is built, because `target` is moved into it.
  request.refs.push_back(target.branch_ref);
  request = std::move(request).snapshot_stash();
  request.env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
  request.undo_kind = UndoKind::of(UndoKind::Tag::Checkout);
  request.changes = kEverything;
  request.finish = [target = std::move(target)](StepRunner& runner, const UndoRecord* journal) {
    std::optional<HeadState> head_before;
    if (journal) head_before = journal->head_before;
    return fast_forward_and_checkout(target, runner, head_before);
  };
  return request;
}

// Walks from a with b and its ancestors hidden. For base <- one <- two, a = two and b = base give
// 2; swapped they give 0.
std::optional<uint32_t> count_commits_missing(git_repository* repo, const Oid& a, const Oid& b) {
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, repo) != 0) return std::nullopt;
  git2::RevWalk walk(raw);
  git_oid from, hidden, next;
  git_oid_fromraw(&from, a.bytes.data());
  git_oid_fromraw(&hidden, b.bytes.data());
  if (git_revwalk_push(walk.get(), &from) != 0 || git_revwalk_hide(walk.get(), &hidden) != 0) return std::nullopt;
  uint32_t count = 0;
  while (true) {
    int rc = git_revwalk_next(&next, walk.get());
    if (rc == GIT_ITEROVER) return count;
    if (rc != 0) return std::nullopt;
    // Stops at the largest value instead of wrapping round to 0.
    if (count < std::numeric_limits<uint32_t>::max()) ++count;
  }
}

std::expected<FinishValue, StepFailure> fast_forward_and_checkout(const UpdateTarget& target, StepRunner& runner,
                                                                  const std::optional<HeadState>& head_before) {
  // Without a known HEAD the branch counts as not current, and the paths below then go through a
  // checkout.
  const bool current = head_before && head_before->is_branch() && head_before->name == target.branch;
  const std::vector<std::string> checkout_args = {"checkout", "--progress", target.branch, "--"};
  auto carry = [&](const std::vector<std::string>& args) { return carry_local_changes(runner, args, head_before); };

  std::optional<std::pair<uint32_t, uint32_t>> counts;
  Oid local, remote;
  bool elsewhere = false;
  if (auto repo = GitRepo::open_local(runner.work_tree())) {
    auto local_id = resolve_ref(repo->get(), target.branch_ref);
    auto remote_id = resolve_ref(repo->get(), target.remote_ref);
    // Both refs must resolve, or the counts stay empty and nothing is fast-forwarded.
    if (local_id && remote_id) {
      local = *local_id;
      remote = *remote_id;
      std::optional<uint32_t> ahead = 0, behind = 0;
      // Equal ids keep the zeros and need no walk.
      if (local != remote) {
        ahead = count_commits_missing(repo->get(), local, remote);
        behind = count_commits_missing(repo->get(), remote, local);
      }
      if (ahead && behind) {
        counts = {*ahead, *behind};
        std::error_code ec;
        // The error_code overload does not throw; on failure the path is used as the runner gave
        // it.
        std::filesystem::path ours = std::filesystem::canonical(runner.work_tree(), ec);
        if (ec) ours = runner.work_tree();
        elsewhere = checked_out_elsewhere(repo->get(), ours, HeadState::branch(target.branch));
      }
    }
  }  // the repository is let go before git runs

  if (!counts) {
    if (current) return FinishValue{};
    return carried(carry(checkout_args));
  }
  auto [ahead, behind] = *counts;
  // Ahead 1, behind 1 has diverged and 0, 0 is level, so neither moves the ref; 0, 1 goes on.
  // Moving a ref that is HEAD elsewhere would leave that work tree's files behind its HEAD, so
  // such a branch is left to git's own checkout rules.
  if (ahead > 0 || behind == 0 || (elsewhere && !current)) {
    // Nothing to fast-forward, or the branch is another work tree's HEAD: only checked out.
    if (current) return FinishValue{std::nullopt, counts};
    return carried(carry(checkout_args), counts);
  }
  // For the branch under HEAD the files must move with the ref. A merge does both, while
  // update-ref would move the ref alone.
  if (current) return carried(carry({"merge", "--ff-only", "--progress", target.remote_ref}), counts);

  // Move the branch first, then check it out; git refuses when it moved meanwhile.
  auto moved = runner.run({"update-ref", "-m",
                           fmt::format("lorvandel: fast-forward {} to {}", target.branch, target.remote_name),
                           target.branch_ref, remote.hex(), local.hex()});
  // The old id passed to update-ref makes git compare before writing, so a failure here has
  // changed nothing and there is nothing to put back.
  if (!moved) return std::unexpected(std::move(moved.error()));
  auto checked_out = carry(checkout_args);
  if (checked_out) return carried(std::move(checked_out), counts);
  // HEAD is read again because a failure can also come after the switch. If HEAD is on the branch
  // by now, putting the ref back would pull it from under the checked-out files. Otherwise the ref
  // returns to `local`, provided it still holds `remote`.
  HeadState head = head_at(runner.work_tree());
  if (!(head.is_branch() && head.name == target.branch)) {
    (void)runner.run({"update-ref", "-m", "lorvandel: put " + target.branch + " back", target.branch_ref, local.hex(),
                      remote.hex()});
  }
  // The checkout's failure is what gets reported; the result of putting the ref back is ignored.
  return std::unexpected(std::move(checked_out.error()));
}

}  // namespace zorv_git::operation
