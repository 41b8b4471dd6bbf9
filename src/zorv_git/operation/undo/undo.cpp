/*
 * Decides from photographs of HEAD and the refs whether an operation may be taken back.
 * UndoRecord::begin() stores the "before" photograph, and `after` and `finished` have to be filled
 * in later for an undo to be allowed. refusal() judges the record alone, moved_since() compares
 * `after` with a current photograph, and check_now() runs the first and then the second. Ref lists
 * are paired by index, so a later photograph must be captured with ref_names().
 */
#include "zorv_git/operation/undo/undo.h"

#include <fmt/format.h>

#include "zorv_base/log.h"
#include "zorv_base/utf8.h"
#include "zorv_git/git2.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation {

using Tag = UndoKind::Tag;

namespace {

enum class Payload : uint8_t { None, Name, Rename, Mode, Stash };

// Names the fields that carry meaning for a tag, so that comparing and printing agree on them. A
// new tag with a payload must be added here, or it falls to None and its fields are ignored by
// both.
Payload payload_of(Tag tag) {
  switch (tag) {
    case Tag::CreateBranch:
    case Tag::DeleteBranch:
    case Tag::Upstream:
    case Tag::CreateTag:
    case Tag::DeleteTag:
      return Payload::Name;
    case Tag::RenameBranch:
      return Payload::Rename;
    case Tag::Reset:
      return Payload::Mode;
    case Tag::StashDrop:
      return Payload::Stash;
    default:
      return Payload::None;
  }
}

}  // namespace

// Fields the tag does not use are left out: two Checkout kinds are equal even if their `name`
// differs.
bool UndoKind::operator==(const UndoKind& other) const {
  if (tag != other.tag) return false;
  switch (payload_of(tag)) {
    case Payload::Name:
      return name == other.name;
    case Payload::Rename:
      return name == other.name && new_name == other.new_name;
    case Payload::Mode:
      return reset_mode == other.reset_mode;
    case Payload::Stash:
      return stash == other.stash;
    case Payload::None:
      break;
  }
  return true;
}

std::string UndoKind::debug() const {
  // Indexed by the tag's number, so the order must follow the Tag enum exactly; Reset is 14 and
  // finds "Reset" at place 14.
  static constexpr const char* kNames[] = {
      "None",         "Remote",        "NotUndoable", "Undo",      "Commit",    "CreateBranch",
      "DeleteBranch", "RenameBranch",  "Upstream",    "CreateTag", "DeleteTag", "CreateAndCheckout",
      "Checkout",     "HistoryChange", "Reset",       "StashPush", "StashDrop"};
  std::string out = kNames[number()];
  using zorv_base::log::debug_form;
  switch (payload_of(tag)) {
    case Payload::Name:
      return fmt::format("{}({})", out, debug_form(name));
    case Payload::Rename:
      return fmt::format("{}({}, {})", out, debug_form(name), debug_form(new_name));
    case Payload::Mode:
      return fmt::format("{}({})", out, static_cast<int>(reset_mode));
    case Payload::Stash:
      return fmt::format("{}({})", out, stash.hex());
    case Payload::None:
      break;
  }
  return out;
}

std::optional<UndoSnapshot> UndoSnapshot::capture(const std::filesystem::path& work_tree,
                                                  const std::vector<std::string>& ref_names) {
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return std::nullopt;
  UndoSnapshot snapshot;
  snapshot.head = refs_view::read_head(repo->get());
  if (snapshot.head.kind == refs_view::HeadState::Kind::Unreadable) return std::nullopt;
  git_oid id;
  // On a branch without commits HEAD resolves to nothing. That is no failure: head_commit just
  // stays empty.
  if (git_reference_name_to_id(&id, repo->get(), "HEAD") == 0) snapshot.head_commit = Oid::from_raw(id.id);
  for (const auto& name : ref_names) {
    // The entry is added even when the name is invalid or missing, because later comparisons pair
    // the lists by position.
    RefTarget entry{name, std::nullopt};
    int valid = 0;
    if (git_reference_name_is_valid(&valid, name.c_str()) == 0 && valid &&
        git_reference_name_to_id(&id, repo->get(), name.c_str()) == 0) {
      entry.target = Oid::from_raw(id.id);
    }
    snapshot.refs.push_back(std::move(entry));
  }
  return snapshot;
}

// Stops at the shorter list, so lists of different length can pass as equal; changed_something()
// compares the sizes before it calls this.
bool UndoSnapshot::same_refs(const std::vector<RefTarget>& a, const std::vector<RefTarget>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::string UndoRefusal::message() const {
  switch (kind) {
    case Kind::Remote:
      return "It exchanged commits with a remote, which cannot be taken back";
    case Kind::NotUndoable:
      return "This operation cannot be undone";
    case Kind::AlreadyUndone:
      return "Already undone: only the last operation can be undone";
    case Kind::NotFinished:
      return "It did not finish, so there is nothing to go back from";
    case Kind::NothingChanged:
      return "It changed nothing";
    case Kind::HeadMoved:
      return "HEAD has moved since";
    case Kind::RefChanged:
      return fmt::format("{} has changed since", ref_name);
    case Kind::StagedChanged:
      return "The staged changes have changed since";
    case Kind::ConflictsTouched:
      return "Resolving the conflicts has started since";
    case Kind::Unreadable:
      return "The repository cannot be read";
  }
  return "This operation cannot be undone";
}

std::string UndoRefusal::debug() const {
  if (kind == Kind::RefChanged) return fmt::format("RefChanged({})", zorv_base::log::debug_form(ref_name));
  return fmt::format("UndoRefusal({})", static_cast<int>(kind));
}

UndoRecord UndoRecord::begin(UndoSnapshot before, std::string label, UndoKind kind) {
  UndoRecord record;
  record.refs_before = std::move(before.refs);
  record.label = std::move(label);
  record.kind = std::move(kind);
  record.head_before = std::move(before.head);
  record.head_commit_before = before.head_commit;
  record.index_tree_before = before.index_tree;
  return record;
}

std::vector<std::string> UndoRecord::ref_names() const {
  std::vector<std::string> names;
  names.reserve(refs_before.size());
  for (const auto& r : refs_before) names.push_back(r.name);
  return names;
}

UndoSnapshot UndoRecord::before() const {
  return UndoSnapshot{refs_before, head_before, head_commit_before, index_tree_before};
}

// Two empty optionals compare equal, so an index tree that was taken neither before nor after does
// not count as a change.
bool UndoRecord::changed_something() const {
  if (!after) return false;
  return !(head_before == after->head) || head_commit_before != after->head_commit ||
         refs_before.size() != after->refs.size() || !UndoSnapshot::same_refs(refs_before, after->refs) ||
         index_tree_before != after->index_tree;
}

namespace {

bool had_target(const std::vector<RefTarget>& refs, const std::string& full_name) {
  for (const auto& r : refs) {
    if (r.name == full_name) return r.target.has_value();
  }
  return false;
}

}  // namespace

// The order of the checks decides which reason is given. Kinds that can never be undone answer
// first, then an unfinished record, and only then is `after` used.
std::optional<UndoRefusal> UndoRecord::refusal() const {
  using K = UndoRefusal::Kind;
  switch (kind.tag) {
    case Tag::None:
    case Tag::NotUndoable:
      return UndoRefusal::of(K::NotUndoable);
    case Tag::Remote:
      return UndoRefusal::of(K::Remote);
    case Tag::Undo:
      return UndoRefusal::of(K::AlreadyUndone);
    default:
      break;
  }
  if (!finished) return UndoRefusal::of(K::NotFinished);
  if (!after) return UndoRefusal::of(K::Unreadable);
  // Upstream alters only the configuration, and dropping stash@{1} leaves refs/stash where it was.
  // Neither shows in the photographs, so an unchanged pair proves nothing for these two kinds.
  if (!changed_something() && kind.tag != Tag::Upstream && kind.tag != Tag::StashDrop) {
    return UndoRefusal::of(K::NothingChanged);
  }
  switch (kind.tag) {
    case Tag::DeleteBranch:
      // Without the old object id there is nothing to create the branch from again.
      if (!had_target(refs_before, "refs/heads/" + kind.name)) return UndoRefusal::of(K::NotUndoable);
      break;
    case Tag::DeleteTag:
      if (!had_target(refs_before, "refs/tags/" + kind.name)) return UndoRefusal::of(K::NotUndoable);
      break;
    case Tag::CreateAndCheckout:
    case Tag::Checkout:
      // An unborn HEAD has no commit that could be checked out again.
      if (head_before.is_unborn()) return UndoRefusal::of(K::NotUndoable);
      break;
    case Tag::HistoryChange:
    case Tag::Reset:
      if (!head_commit_before) return UndoRefusal::of(K::NotUndoable);
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<UndoRefusal> UndoRecord::moved_since(const UndoSnapshot& current, bool check_staged) const {
  using K = UndoRefusal::Kind;
  if (!after) return UndoRefusal::of(K::Unreadable);
  if (!(current.head == after->head) || current.head_commit != after->head_commit) return UndoRefusal::of(K::HeadMoved);
  // Only targets are compared, place by place, which relies on both lists coming from the same
  // names. The first difference is the one reported.
  for (size_t i = 0; i < current.refs.size() && i < after->refs.size(); ++i) {
    if (current.refs[i].target != after->refs[i].target) return UndoRefusal{K::RefChanged, after->refs[i].name};
  }
  if (check_staged) {
    // Only undoing these kinds depends on the index still being as the operation left it; a soft
    // reset leaves the index alone in both directions.
    bool index_kind =
        kind.tag == Tag::HistoryChange || (kind.tag == Tag::Reset && kind.reset_mode != UndoKind::ResetMode::Soft);
    // Skipped when no index tree was recorded afterwards. If one was recorded but `current` has
    // none, that counts as changed.
    if (index_kind && after->index_tree && current.index_tree != after->index_tree) {
      return UndoRefusal::of(K::StagedChanged);
    }
  }
  return std::nullopt;
}

std::optional<UndoRefusal> UndoRecord::check_now(const std::filesystem::path& work_tree) const {
  if (auto refused = refusal()) return refused;
  auto current = UndoSnapshot::capture(work_tree, ref_names());
  if (!current) return UndoRefusal::of(UndoRefusal::Kind::Unreadable);
  // capture() does not fill index_tree, so checking the staged changes here would refuse each
  // history change that recorded one.
  return moved_since(*current, false);
}

BranchConfig read_branch_config(const std::filesystem::path& work_tree, std::string_view branch) {
  BranchConfig out;
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return out;
  git_config* raw = nullptr;
  // A snapshot keeps the four reads consistent even if the configuration is written meanwhile.
  if (git_repository_config_snapshot(&raw, repo->get()) != 0) return out;
  git2::Config config(raw);
  for (const char* key : {"remote", "merge", "pushRemote", "rebase"}) {
    std::string full = fmt::format("branch.{}.{}", branch, key);
    git_buf value = GIT_BUF_INIT;
    // A key that is not set is left out and not stored as empty, so that an undo can tell "unset"
    // from "set to nothing".
    if (git_config_get_string_buf(&value, config.get(), full.c_str()) == 0) {
      out.emplace_back(key, zorv_base::lossy_utf8(std::string_view(value.ptr, value.size)));
    }
    git_buf_dispose(&value);
  }
  return out;
}

}  // namespace zorv_git::operation
