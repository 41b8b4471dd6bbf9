#pragma once

// The undo journal: a photograph of the repository before and after each operation, kept as
// the runner's one record, and the rules that say whether that operation can be taken back.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorv_git/oid.h"
#include "zorv_git/operation/undo/ref_target.h"
#include "zorv_git/refs_view/head.h"

namespace zorv_git::operation {

struct FinishValue;
struct GitStep;
struct OperationRequest;
struct StepFailure;
class StepRunner;

// How an operation can be undone. The numbers order the kinds.
struct UndoKind {
  enum class Tag : uint8_t {
    None = 0,
    Remote,
    NotUndoable,
    Undo,
    Commit,
    CreateBranch,
    DeleteBranch,
    RenameBranch,
    Upstream,
    CreateTag,
    DeleteTag,
    CreateAndCheckout,
    Checkout,
    HistoryChange,
    Reset,
    StashPush,
    StashDrop,
  };
  enum class ResetMode : uint8_t { Soft = 0, Mixed, Hard };

  Tag tag = Tag::None;
  std::string name;      // the branch or tag; RenameBranch: the old name
  std::string new_name;  // RenameBranch
  ResetMode reset_mode = ResetMode::Soft;
  Oid stash;  // StashDrop

  static UndoKind of(Tag tag) { return UndoKind{tag, {}, {}, ResetMode::Soft, {}}; }
  static UndoKind named(Tag tag, std::string name) { return UndoKind{tag, std::move(name), {}, ResetMode::Soft, {}}; }
  static UndoKind rename_branch(std::string old_name, std::string new_name) {
    return UndoKind{Tag::RenameBranch, std::move(old_name), std::move(new_name), ResetMode::Soft, {}};
  }
  static UndoKind reset(ResetMode mode) { return UndoKind{Tag::Reset, {}, {}, mode, {}}; }
  static UndoKind stash_drop(Oid stash) { return UndoKind{Tag::StashDrop, {}, {}, ResetMode::Soft, stash}; }

  uint8_t number() const { return static_cast<uint8_t>(tag); }
  // Kinds from Commit on are taken back by a planned undo.
  bool reversible() const { return number() >= static_cast<uint8_t>(Tag::Commit); }
  bool restores_branch_config() const { return tag == Tag::DeleteBranch || tag == Tag::Upstream; }

  // The tags with their payloads.
  bool operator==(const UndoKind& other) const;
  std::string debug() const;
};

// One photograph of the repository.
struct UndoSnapshot {
  std::vector<RefTarget> refs;  // the names asked for, in that order
  refs_view::HeadState head;
  std::optional<Oid> head_commit;
  std::optional<Oid> index_tree;  // only when the runner asked git for it

  // Nothing when the repository cannot be opened or HEAD cannot be read.
  static std::optional<UndoSnapshot> capture(const std::filesystem::path& work_tree,
                                             const std::vector<std::string>& ref_names);

  // Entry by entry: the same names and targets. The caller compares the lengths first.
  static bool same_refs(const std::vector<RefTarget>& a, const std::vector<RefTarget>& b);
};

// What a checkout's automatic stash came to.
struct AutostashOutcome {
  enum class Kind : uint8_t { NothingNeeded = 0, Reapplied, Conflicted };
  Kind kind = Kind::NothingNeeded;
  bool index_kept = false;         // Reapplied
  std::vector<std::string> paths;  // Conflicted: the conflicted paths, work-tree relative
  Oid stash;                       // Conflicted: the stash commit left in the list
  uint64_t fingerprint = 0;        // Conflicted: added by the runner

  bool operator==(const AutostashOutcome&) const = default;
};

// Why the last operation cannot be undone now.
struct UndoRefusal {
  enum class Kind : uint8_t {
    Remote = 0,
    NotUndoable,
    AlreadyUndone,
    NotFinished,
    NothingChanged,
    HeadMoved,
    RefChanged,
    StagedChanged,
    ConflictsTouched,
    Unreadable,
  };
  Kind kind = Kind::NotUndoable;
  std::string ref_name;  // RefChanged: the full ref name

  static UndoRefusal of(Kind kind) { return {kind, {}}; }

  // A fixed sentence, capitalised and without a final full stop.
  std::string message() const;
  std::string debug() const;
  bool operator==(const UndoRefusal&) const = default;
};

using BranchConfig = std::vector<std::pair<std::string, std::string>>;

// The journal of one operation.
struct UndoRecord {
  std::vector<RefTarget> refs_before;
  std::string label;
  BranchConfig saved_config;  // DeleteBranch and Upstream: the branch's settings before
  std::optional<UndoSnapshot> after;
  std::optional<AutostashOutcome> autostash;
  UndoKind kind;
  refs_view::HeadState head_before;
  std::optional<Oid> head_commit_before;
  std::optional<Oid> index_tree_before;
  bool finished = false;

  // Begins a record from the "before" photograph.
  static UndoRecord begin(UndoSnapshot before, std::string label, UndoKind kind);

  std::vector<std::string> ref_names() const;
  // The "before" photograph.
  UndoSnapshot before() const;
  // Whether HEAD, its commit, a listed ref or the index tree differs between before and
  // after. False without an after photograph.
  bool changed_something() const;

  // The refusal that holds whatever the repository looks like now.
  std::optional<UndoRefusal> refusal() const;
  // How the repository moved on since the operation, compared with `current`.
  std::optional<UndoRefusal> moved_since(const UndoSnapshot& current, bool check_staged) const;
  // What the undo entry shows: the record's refusal, else how the repository moved on.
  std::optional<UndoRefusal> check_now(const std::filesystem::path& work_tree) const;

  // "Undo {}": no steps of its own; its plan hook works out the commands when it starts.
  std::expected<OperationRequest, UndoRefusal> undo_request() const;
  // The commands that take the operation back, given the undo's own "before" photograph
  // (nothing when it could not be taken).
  std::expected<std::vector<GitStep>, UndoRefusal> plan_undo(const std::filesystem::path& work_tree,
                                                             const UndoSnapshot* current) const;
  // The finish hook of a checkout's undo: the old HEAD checked out again, local changes
  // carried, branches the checkout moved or made put back.
  std::expected<FinishValue, StepFailure> undo_checkout(StepRunner& runner) const;
  // HEAD's commit before, as 40 hexadecimal digits.
  std::expected<std::string, UndoRefusal> old_head_hex() const;
};

// The set values of "branch.<branch>.remote", "merge", "pushRemote" and "rebase", keyed by
// the last word; empty when the repository cannot be opened.
BranchConfig read_branch_config(const std::filesystem::path& work_tree, std::string_view branch);

// The summary of a stash commit's message (its first paragraph on one line); nothing when it
// cannot be read.
std::optional<std::string> read_stash_message(const std::filesystem::path& work_tree, const Oid& stash);

// The paths of the untracked files a stash commit keeps (its third parent's tree); empty
// when there are none or it cannot be read.
std::vector<std::string> stash_untracked_paths(const std::filesystem::path& work_tree, const Oid& stash);

}  // namespace zorv_git::operation
