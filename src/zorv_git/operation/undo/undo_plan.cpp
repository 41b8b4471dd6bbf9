// The undo of the last operation: the request built from its record, the commands its plan
// hook works out when it starts, and the finish hook that takes a checkout back.

#include <fmt/format.h>

#include "zorv_base/utf8.h"
#include "zorv_git/git2.h"
#include "zorv_git/operation/branches/carry.h"
#include "zorv_git/operation/undo/fingerprint.h"
#include "zorv_git/operation/runner/request.h"
#include "zorv_git/operation/undo/undo.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation {

using Tag = UndoKind::Tag;
using K = UndoRefusal::Kind;

namespace {

constexpr std::string_view kHeads = "refs/heads/";

GitStep step(std::vector<std::string> args) { return GitStep{std::move(args), std::nullopt}; }

// Gives nothing both for a name that is not listed and for one that had no target; callers treat
// the two alike.
std::optional<Oid> target_of(const std::vector<RefTarget>& refs, const std::string& full_name) {
  for (const auto& r : refs) {
    if (r.name == full_name) return r.target;
  }
  return std::nullopt;
}

// The short names of the branches that did not exist before and did after.
std::vector<std::string> created_branches(const UndoRecord& record) {
  std::vector<std::string> out;
  if (!record.after) return out;
  const auto& after = record.after->refs;
  // The two lists hold the same names in the same order, so equal positions mean the same ref.
  for (size_t i = 0; i < record.refs_before.size() && i < after.size(); ++i) {
    const RefTarget& before = record.refs_before[i];
    if (before.name.starts_with(kHeads) && !before.target && after[i].target) {
      out.push_back(before.name.substr(kHeads.size()));
    }
  }
  return out;
}

// Both ids are kept: the old one is where the branch returns to, the new one is what git must
// still find there before it is moved.
struct MovedBranch {
  std::string name;
  Oid old_id;
  Oid new_id;
};

// The branches that existed before and after and point elsewhere now.
std::vector<MovedBranch> moved_branches(const UndoRecord& record) {
  std::vector<MovedBranch> out;
  if (!record.after) return out;
  const auto& after = record.after->refs;
  for (size_t i = 0; i < record.refs_before.size() && i < after.size(); ++i) {
    const RefTarget& before = record.refs_before[i];
    if (before.name.starts_with(kHeads) && before.target && after[i].target && before.target != after[i].target) {
      out.push_back({before.name.substr(kHeads.size()), *before.target, *after[i].target});
    }
  }
  return out;
}

// Compares the saved settings with the present ones and writes only the differences. With "remote"
// saved as "origin" and now "fork", and "rebase" set only now, the steps are one "config" that
// writes "origin" and one "config --unset" for "rebase". No difference gives no steps.
std::vector<GitStep> upstream_plan(const UndoRecord& record, const std::filesystem::path& work_tree) {
  BranchConfig now = read_branch_config(work_tree, record.kind.name);
  auto value_in = [](const BranchConfig& config, std::string_view key) -> const std::string* {
    for (const auto& [k, v] : config) {
      if (k == key) return &v;
    }
    return nullptr;
  };
  std::vector<GitStep> steps;
  for (const char* key : {"remote", "merge", "pushRemote", "rebase"}) {
    std::string full = fmt::format("branch.{}.{}", record.kind.name, key);
    const std::string* saved = value_in(record.saved_config, key);
    // Points into `now`, which therefore has to stay alive and unchanged for the whole loop.
    const std::string* current = value_in(now, key);
    if (saved && (!current || *current != *saved)) {
      steps.push_back(step({"config", full, *saved}));
    } else if (!saved && current) {
      steps.push_back(step({"config", "--unset", full}));
    }
  }
  return steps;
}

}  // namespace

std::expected<std::string, UndoRefusal> UndoRecord::old_head_hex() const {
  if (!head_commit_before) return std::unexpected(UndoRefusal::of(K::NotUndoable));
  return head_commit_before->hex();
}

// Refuses at once what the record alone rules out; whether the repository has moved on is checked
// later, in the plan hook. Both hooks hold their own copy of the record, so the request stays
// valid after this one is gone.
std::expected<OperationRequest, UndoRefusal> UndoRecord::undo_request() const {
  if (auto refused = refusal()) return std::unexpected(std::move(*refused));
  OperationRequest request("Undo " + label);
  // The undo's own photograph must list the same refs in the same order, since moved_since() pairs
  // them by position.
  request.refs = ref_names();
  uint8_t number = kind.number();
  // Relies on the numbering of Tag: CreateBranch (5) to DeleteTag (10) touch refs or branch
  // settings only. A tag inserted between them would be taken for one of these.
  bool refs_only = number >= static_cast<uint8_t>(Tag::CreateBranch) && number <= static_cast<uint8_t>(Tag::DeleteTag);
  request.changes = refs_only ? ChangeFlags::REFS : ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE;
  request.undo_kind = UndoKind::of(Tag::Undo);
  request.plan = [record = *this](StepRunner& runner,
                                  const UndoRecord* journal) -> std::expected<std::vector<GitStep>, OperationErrorPtr> {
    std::optional<UndoSnapshot> current;
    // `journal` is the undo's own record, so its "before" is the repository as it stands just
    // before the undo.
    if (journal) current = journal->before();
    auto planned = record.plan_undo(runner.work_tree(), current ? &*current : nullptr);
    if (!planned) return std::unexpected(std::make_shared<const OperationError>(OperationError::Undo{planned.error()}));
    return std::move(*planned);
  };
  // Checking out and carrying local changes takes several dependent commands, so it runs in the
  // finish hook, after the planned steps.
  if (kind.tag == Tag::Checkout) {
    request.finish = [record = *this](StepRunner& runner, const UndoRecord*) { return record.undo_checkout(runner); };
  }
  return request;
}

// Turns the record into git commands without running them. The photograph is checked first, this
// time with the staged changes, because time may have passed since the undo was offered.
std::expected<std::vector<GitStep>, UndoRefusal> UndoRecord::plan_undo(const std::filesystem::path& work_tree,
                                                                       const UndoSnapshot* current) const {
  if (!current) return std::unexpected(UndoRefusal::of(K::Unreadable));
  if (auto moved = moved_since(*current, true)) return std::unexpected(std::move(*moved));
  if (!after) return std::unexpected(UndoRefusal::of(K::Unreadable));

  const std::string& name = kind.name;
  switch (kind.tag) {
    case Tag::Commit:
      // "--soft" moves only the branch, so what the commit contained is staged again and the work
      // tree stays untouched.
      if (head_commit_before) return std::vector{step({"reset", "--soft", head_commit_before->hex(), "--"})};
      // The commit was the branch's first: the branch goes back to having none.
      return std::vector{step({"update-ref", "-d", "HEAD"})};
    case Tag::CreateBranch:
      // "-D" and not "-d", as git would refuse to delete a branch with unmerged commits.
      return std::vector{step({"branch", "-D", "--", name})};
    case Tag::DeleteBranch: {
      auto id = target_of(refs_before, std::string(kHeads) + name);
      if (!id) return std::unexpected(UndoRefusal::of(K::NotUndoable));
      // "--no-track" keeps git from setting up an upstream of its own; the settings the branch had
      // are written back by the steps that follow.
      std::vector steps{step({"branch", "--no-track", "--", name, id->hex()})};
      for (const auto& [key, value] : saved_config) {
        steps.push_back(step({"config", fmt::format("branch.{}.{}", name, key), value}));
      }
      return steps;
    }
    case Tag::RenameBranch:
      return std::vector{step({"branch", "-m", "--", kind.new_name, name})};
    case Tag::Upstream:
      return upstream_plan(*this, work_tree);
    case Tag::CreateTag:
      return std::vector{step({"tag", "-d", "--", name})};
    case Tag::DeleteTag: {
      auto id = target_of(refs_before, "refs/tags/" + name);
      if (!id) return std::unexpected(UndoRefusal::of(K::NotUndoable));
      // The empty old value makes git refuse when the tag exists again.
      return std::vector{step({"update-ref", "refs/tags/" + name, id->hex(), ""})};
    }
    case Tag::CreateAndCheckout: {
      auto args = checkout_origin_args(head_before);
      if (!args) return std::unexpected(UndoRefusal::of(K::NotUndoable));
      // The checkout has to come first, because git does not delete the branch that HEAD is on.
      std::vector steps{step(std::move(*args))};
      for (auto& branch : created_branches(*this)) steps.push_back(step({"branch", "-D", "--", std::move(branch)}));
      return steps;
    }
    case Tag::Checkout: {
      // Without conflicts there is nothing to clear, so the plan is empty and the finish hook does
      // all the work.
      if (!autostash || autostash->kind != AutostashOutcome::Kind::Conflicted) return std::vector<GitStep>{};
      // The re-applied stash stopped in conflicts; they go, the stash entry stays for the
      // finish hook to pop on the old HEAD. Only while nobody has started on them.
      if (worktree_fingerprint(work_tree, autostash->paths) != autostash->fingerprint) {
        return std::unexpected(UndoRefusal::of(K::ConflictsTouched));
      }
      std::vector steps{step({"reset", "--hard", "--quiet", "HEAD", "--"})};
      // The hard reset leaves untracked files alone, so those the stash brought back are removed
      // by name. Left in place, they would block restoring the same stash later.
      auto untracked = stash_untracked_paths(work_tree, autostash->stash);
      // "git clean" without paths would cover every untracked file, so the step is added only when
      // there are paths to name.
      if (!untracked.empty()) {
        std::vector<std::string> clean = {"clean", "-f", "-q", "--"};
        clean.insert(clean.end(), untracked.begin(), untracked.end());
        steps.push_back(step(std::move(clean)));
      }
      return steps;
    }
    case Tag::HistoryChange: {
      auto old = old_head_hex();
      if (!old) return std::unexpected(old.error());
      return std::vector{step({"reset", "--keep", *old, "--"})};
    }
    case Tag::Reset: {
      auto old = old_head_hex();
      if (!old) return std::unexpected(old.error());
      switch (kind.reset_mode) {
        case UndoKind::ResetMode::Soft:
          return std::vector{step({"reset", "--soft", *old, "--"})};
        case UndoKind::ResetMode::Mixed: {
          // The soft reset moves the branch alone, then "read-tree" loads the index as it was
          // before; work-tree files are not written by either. Without a recorded tree the index
          // stays as it is.
          std::vector steps{step({"reset", "--soft", *old, "--"})};
          if (index_tree_before) steps.push_back(step({"read-tree", index_tree_before->hex()}));
          return steps;
        }
        case UndoKind::ResetMode::Hard:
          break;
      }
      // "--keep" rather than "--hard": work-tree changes made since are not thrown away.
      return std::vector{step({"reset", "--keep", *old, "--"})};
    }
    case Tag::StashPush:
      // Pops the newest entry, which is the one pushed, since refs/stash was part of the
      // photograph and has been found unmoved. "--index" also brings back what was staged.
      return std::vector{step({"stash", "pop", "--index"})};
    case Tag::StashDrop: {
      auto message = read_stash_message(work_tree, kind.stash);
      if (!message) return std::unexpected(UndoRefusal::of(K::Unreadable));
      // The dropped commit still exists as an object until git prunes it, so storing its id makes
      // it an entry again. It comes back at the top of the list, whatever its place was.
      return std::vector{step({"stash", "store", "-m", std::move(*message), kind.stash.hex()})};
    }
    default:
      break;
  }
  return std::unexpected(UndoRefusal::of(K::NotUndoable));
}

// Runs in a fixed order: return to the old HEAD, restore the stash, delete created branches, put
// moved ones back. The first failure ends it, and the steps already done are not reversed.
std::expected<FinishValue, StepFailure> UndoRecord::undo_checkout(StepRunner& runner) const {
  auto checkout = checkout_origin_args(head_before);
  if (!checkout) return FinishValue{};
  std::vector<MovedBranch> moved = moved_branches(*this);
  std::optional<refs_view::HeadState> head_after;
  if (after) head_after = after->head;

  // The checkout ended on the branch it started from, but the branch itself moved. A checked-out
  // branch is moved with "reset --keep", so that index and files follow; "update-ref" would leave
  // them at the newer commit.
  if (head_before.is_branch() && head_after && head_after->is_branch() && head_after->name == head_before.name) {
    for (const auto& branch : moved) {
      if (branch.name != head_before.name) continue;
      auto reset = carry_local_changes(runner, {"reset", "--keep", branch.old_id.hex(), "--"}, head_after);
      if (!reset) return std::unexpected(std::move(reset.error()));
    }
  }
  if (auto checked_out = carry_local_changes(runner, *checkout, head_after); !checked_out) {
    return std::unexpected(std::move(checked_out.error()));
  }
  // Comes after the checkout because the stashed changes were made on the old HEAD. The plan has
  // already cleared the conflicts.
  if (autostash && autostash->kind == AutostashOutcome::Kind::Conflicted) {
    if (auto restored = restore_stash(runner, autostash->stash); !restored) {
      return std::unexpected(std::move(restored.error()));
    }
  }
  // HEAD has left these branches by now, so git agrees to delete them.
  for (const auto& branch : created_branches(*this)) {
    if (auto deleted = runner.run({"branch", "-D", "--", branch}); !deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
  }
  for (const auto& branch : moved) {
    // The old HEAD's branch is checked out again here, and moving its ref alone would make the
    // index and files look changed.
    if (head_before.is_branch() && branch.name == head_before.name) continue;
    // The expected new value makes git refuse when the branch moved since.
    auto put_back = runner.run({"update-ref", "-m", "lorvandel: undo fast-forward of " + branch.name,
                                std::string(kHeads) + branch.name, branch.old_id.hex(), branch.new_id.hex()});
    if (!put_back) return std::unexpected(std::move(put_back.error()));
  }
  return FinishValue{};
}

namespace {

std::optional<git2::Commit> lookup_commit(git_repository* repo, const Oid& id) {
  git_oid raw;
  git_oid_fromraw(&raw, id.bytes.data());
  git_commit* commit = nullptr;
  if (git_commit_lookup(&commit, repo, &raw) != 0) return std::nullopt;
  return git2::Commit(commit);
}

}  // namespace

std::optional<std::string> read_stash_message(const std::filesystem::path& work_tree, const Oid& stash) {
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return std::nullopt;
  auto commit = lookup_commit(repo->get(), stash);
  if (!commit) return std::nullopt;
  const char* summary = git_commit_summary(commit->get());
  if (summary == nullptr) return std::nullopt;
  return zorv_base::lossy_utf8(summary);
}

std::vector<std::string> stash_untracked_paths(const std::filesystem::path& work_tree, const Oid& stash) {
  // Only the id is carried out of the block. libgit2's pointer to a parent id belongs to the
  // commit, so it is copied before the commit is released.
  Oid untracked;
  {
    auto repo = GitRepo::open_local(work_tree);
    if (!repo) return {};
    auto commit = lookup_commit(repo->get(), stash);
    // A stash made with untracked files keeps them in a third parent.
    if (!commit || git_commit_parentcount(commit->get()) < 3) return {};
    // Parents count from 0, so 2 is the third; a stash without untracked files has just two and
    // returned above.
    untracked = Oid::from_raw(git_commit_parent_id(commit->get(), 2)->id);
  }
  return tree_file_paths(work_tree, untracked);
}

}  // namespace zorv_git::operation
