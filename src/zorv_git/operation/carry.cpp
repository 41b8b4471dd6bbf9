/*
 * Runs a git command that local changes may block: first as it stands, and only when git refuses
 * because of those changes, again with them stashed and popped afterwards. carry_local_changes
 * drives this and recognises its own stash by comparing the newest entry's id before and after the
 * push; from then on the entry is followed by id, because its position can shift. When a later
 * step fails, the origin is checked out again and the stash is popped there, but only once HEAD is
 * seen to match. Listing the files of a commit or tree is separate and shares no state with the
 * carrying.
 */
#include "zorv_git/operation/carry.h"

#include <dirent.h>
#include <sys/stat.h>

#include <deque>
#include <memory>

#include "zorv_base/utf8.h"
#include "zorv_git/cli/redact.h"
#include "zorv_git/conflict/model.h"
#include "zorv_git/git2.h"
#include "zorv_git/status/working_status.h"
#include "zorv_git/refs_view/stashes.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation {

using refs_view::HeadState;

namespace {

// Serves both as the cap for reading the status and as the point where a path list is given up:
// 100000 changes still give a list, 100001 do not.
constexpr size_t kStatusLimit = 100000;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Matches git's own English wording. A failure worded differently is handed back to the caller and
// nothing is stashed.
bool refused_for_local_changes(const StepFailure& failure) {
  const std::string& err = failure.output.stderr_text;
  return contains(err, "would be overwritten by checkout") || contains(err, "would be overwritten by merge") ||
         contains(err, "not uptodate. Cannot merge.");
}

// The stash itself and the note added by returned() both take their text from here, so the user
// can find the entry by the quoted name. A branch "main" gives "Changes carried from main"; a
// detached HEAD gives the short hash.
std::string stash_message(const std::optional<HeadState>& origin) {
  std::string from;
  if (origin) {
    switch (origin->kind) {
      case HeadState::Kind::Branch:
      case HeadState::Kind::Unborn:
        from = origin->name;
        break;
      case HeadState::Kind::Detached:
        from = origin->id.short_hex();
        break;
      case HeadState::Kind::Unreadable:
        break;
    }
  }
  return "Changes carried from " + from;
}

// The changed paths of the work tree (both sides of renames, files below untracked
// folders), each followed by NUL; nothing when there is no change or more than the limit.
std::optional<std::string> changed_path_list(const std::filesystem::path& work_tree) {
  auto status = status::WorkingStatus::read(work_tree, kStatusLimit);
  if (!status) return std::nullopt;
  uint64_t count = status->staged + status->unstaged + status->untracked + status->conflicted;
  // Without a list the caller still stashes, only with no pathspec to narrow it.
  if (count == 0 || count > kStatusLimit) return std::nullopt;
  std::string list;
  auto add = [&](const std::string& path) {
    if (path.ends_with('/')) {
      untracked_folder_files(work_tree, path, list);
      return;
    }
    list += path;
    list += '\0';
  };
  for (const status::StatusEntry& entry : status->entries) {
    add(entry.file_path());
    // Both sides of a rename have to be listed, or the stash would take the new file and leave the
    // removal of the old one behind. The comparison keeps one path from being listed twice.
    if (entry.source_path && *entry.file_source_path() != entry.file_path()) add(*entry.file_source_path());
  }
  return list;
}

std::string decoded_stdout(const cli::GitOutput& output) { return zorv_base::lossy_utf8(output.stdout_bytes); }

// After a failure midway: goes back to the origin and, when the stash could not be put
// back, says where the changes are.
StepFailure returned(StepRunner& runner, const std::optional<HeadState>& origin, const Oid& stash,
                     StepFailure failure) {
  return_and_restore(runner, origin, stash);
  // A successful pop drops the entry, so finding it after the attempt above means that the changes
  // are still stashed. The order matters: asked earlier, the check would find the entry each time.
  if (failure.kind == StepFailure::Kind::Failed && refs_view::find_stash(runner.work_tree(), stash)) {
    if (!failure.output.stderr_text.empty()) failure.output.stderr_text += '\n';
    failure.output.stderr_text +=
        "the local changes were kept in the stash list as \u201c" + stash_message(origin) + "\u201d";
  }
  return failure;
}

}  // namespace

std::expected<CarryOutcome, StepFailure> carry_local_changes(StepRunner& runner, const std::vector<std::string>& args,
                                                             const std::optional<HeadState>& origin) {
  using Kind = CarryOutcome::Kind;
  // The plain attempt comes first so that changes which are not in the way stay untouched, along
  // with their staged state.
  auto first = runner.run(args);
  if (first) return CarryOutcome{};
  if (first.error().kind != StepFailure::Kind::Failed || !refused_for_local_changes(first.error())) {
    return std::unexpected(std::move(first.error()));
  }

  const std::filesystem::path& work_tree = runner.work_tree();
  // Has to be read before the push, as it is the only measure of whether the push made an entry.
  std::optional<Oid> before = newest_stash(work_tree);
  std::optional<std::string> paths = changed_path_list(work_tree);
  // The listed names are paths, never patterns: "*", "[", ":(exclude)" stay what they are.
  std::vector<std::string> stash = {"--literal-pathspecs", "stash",     "push",
                                    "--include-untracked", "--message", stash_message(origin)};
  if (paths) {
    // The paths go through standard input, each ended by NUL, so neither their number nor a
    // newline in a name matters to the command line.
    stash.push_back("--pathspec-from-file=-");
    stash.push_back("--pathspec-file-nul");
  }
  auto stashed = paths ? runner.run(stash, *paths) : runner.run(stash);
  if (!stashed) {
    // A push can record its entry and still fail afterwards. A new id here means that the changes
    // may already have left the work tree, so they are put back before the failure is reported.
    std::optional<Oid> made = newest_stash(work_tree);
    if (made && made != before) return_and_restore(runner, origin, *made);
    return std::unexpected(std::move(stashed.error()));
  }
  // Git exits with success when there is nothing to stash. Without this case the check below would
  // take the unchanged stash list for an unreadable entry.
  if (contains(stashed->stderr_text, "No local changes to save") ||
      contains(decoded_stdout(*stashed), "No local changes to save")) {
    auto again = runner.run(args);
    if (!again) return std::unexpected(std::move(again.error()));
    return CarryOutcome{};
  }

  std::optional<Oid> made = newest_stash(work_tree);
  if (!made || made == before) {
    // Reporting success here would hide where the changes went.
    StepFailure failure;
    failure.kind = StepFailure::Kind::Failed;
    failure.command = cli::command_text(stash);
    failure.output = *stashed;
    // The push itself succeeded, so its exit code would contradict the failure built here.
    failure.output.code.reset();
    failure.output.stderr_text =
        "the local changes were stashed, but the new stash entry cannot be read, so nothing was checked out";
    return std::unexpected(std::move(failure));
  }

  auto second = runner.run(args);
  if (!second) return std::unexpected(returned(runner, origin, *made, std::move(second.error())));

  auto restored = restore_stash(runner, *made);
  // The flag from restore_stash is passed on: true when the staged state came back as well.
  if (restored) return CarryOutcome{Kind::Reapplied, *restored, {}, {}, 0};
  if (restored.error().kind != StepFailure::Kind::Failed) return std::unexpected(std::move(restored.error()));
  // Conflicts count as an outcome, not an error: HEAD stays at the new place, and the conflicted
  // paths go to the caller with the id of the stash.
  if (stash_pop_conflicted(restored.error().output)) {
    return CarryOutcome{Kind::Conflicted, false, conflict::conflicted_paths(work_tree), *made, 0};
  }
  return std::unexpected(returned(runner, origin, *made, std::move(restored.error())));
}

// Gives true when the index was restored too, and false when only the files were.
std::expected<bool, StepFailure> restore_stash(StepRunner& runner, const Oid& stash) {
  auto index = refs_view::find_stash(runner.work_tree(), stash);
  // Pop wants a position, which is looked up anew by id: an entry made at stash@{0} sits at
  // stash@{1} after another push. If the id is not listed, its full hash is passed, so no other
  // entry is popped in its place.
  std::string ref = index ? "stash@{" + std::to_string(*index) + "}" : stash.hex();
  auto with_index = runner.run({"stash", "pop", "--index", ref});
  if (with_index) return true;
  // Only git's advice to try again without --index leads to the second pop, which gives up the
  // staged state to get the changes back.
  if (with_index.error().kind != StepFailure::Kind::Failed ||
      !contains(with_index.error().output.stderr_text, "without --index")) {
    return std::unexpected(std::move(with_index.error()));
  }
  auto plain = runner.run({"stash", "pop", ref});
  if (!plain) return std::unexpected(std::move(plain.error()));
  return false;
}

// Works as a best effort and drops the results of its steps; returned() learns from the stash list
// how it went. Popping anywhere but at the origin would mix the changes into another commit's
// files.
void return_and_restore(StepRunner& runner, const std::optional<HeadState>& origin, const Oid& stash) {
  const std::filesystem::path& work_tree = runner.work_tree();
  // Needs no checkout when HEAD never moved. This also serves an unborn origin, for which there
  // are no checkout arguments.
  if (origin && head_at(work_tree) == *origin) {
    (void)restore_stash(runner, stash);
    return;
  }
  auto args = checkout_origin_args(origin);
  if (!args) return;
  (void)runner.run(*args);
  // Arguments exist only for a set origin, so it can be dereferenced here. HEAD decides, not the
  // result of the checkout.
  if (head_at(work_tree) == *origin) (void)restore_stash(runner, stash);
}

bool stash_pop_conflicted(const cli::GitOutput& output) {
  return contains(output.stderr_text, "stash entry is kept") ||
         contains(output.stderr_text, "could not restore untracked files") ||
         contains(decoded_stdout(output), "CONFLICT");
}

// Appends to the list and calls itself for subfolders. The folder must end in a slash, since names
// are joined straight onto it; one that cannot be opened adds nothing.
void untracked_folder_files(const std::filesystem::path& work_tree, const std::string& folder, std::string& list) {
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir((work_tree / folder).c_str()));
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !zorv_base::is_valid_utf8(name)) continue;
    std::string relative = folder + std::string(name);
    bool is_folder = entry->d_type == DT_DIR;
    // Some file systems leave the type unknown. lstat does not follow links, so a link to a folder
    // is listed as a file and never walked into.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      is_folder = ::lstat((work_tree / relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_folder) {
      untracked_folder_files(work_tree, relative + "/", list);
    } else {
      list += relative;
      list += '\0';
    }
  }
}

std::optional<Oid> newest_stash(const std::filesystem::path& work_tree) {
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return std::nullopt;
  auto stashes = refs_view::read_stashes(repo->get());
  if (stashes.empty()) return std::nullopt;
  return stashes.front().id;
}

HeadState head_at(const std::filesystem::path& work_tree) {
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return HeadState::unreadable();
  return refs_view::read_head(repo->get());
}

std::optional<std::vector<std::string>> checkout_origin_args(const std::optional<HeadState>& origin) {
  if (!origin) return std::nullopt;
  switch (origin->kind) {
    case HeadState::Kind::Branch:
      // The closing "--" makes git take the name as a branch and not as a path.
      return std::vector<std::string>{"checkout", "--progress", origin->name, "--"};
    case HeadState::Kind::Detached:
      return std::vector<std::string>{"checkout", "--progress", "--detach", origin->id.hex()};
    default:
      return std::nullopt;
  }
}

// Takes the id of anything that peels to a tree, such as a commit or a tag. An id that cannot be
// resolved gives an empty list, as an empty tree does.
std::vector<std::string> tree_file_paths(const std::filesystem::path& work_tree, const Oid& id) {
  std::vector<std::string> out;
  // Git knows the empty tree by this fixed id even when the repository holds no such object, so it
  // is answered without a lookup.
  static const Oid kEmptyTree = *Oid::from_hex("4b825dc642cb6eb9a060e54bf8d69288fbee4904");
  if (id == kEmptyTree) return out;
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return out;
  git_oid raw_id;
  git_oid_fromraw(&raw_id, id.bytes.data());
  git_object* raw_object = nullptr;
  if (git_object_lookup(&raw_object, repo->get(), &raw_id, GIT_OBJECT_ANY) != 0) return out;
  git2::Object object(raw_object);
  git_object* raw_tree = nullptr;
  if (git_object_peel(&raw_tree, object.get(), GIT_OBJECT_TREE) != 0) return out;

  // Breadth first: each folder's entries, then the folders below it.
  std::deque<std::pair<std::string, git2::Tree>> queue;
  queue.emplace_back(std::string(), git2::Tree(reinterpret_cast<git_tree*>(raw_tree)));
  // With a/x.txt and b.txt in the tree, b.txt comes out first and a/x.txt after it.
  while (!queue.empty()) {
    auto [prefix, tree] = std::move(queue.front());
    queue.pop_front();
    size_t count = git_tree_entrycount(tree.get());
    for (size_t i = 0; i < count; ++i) {
      const git_tree_entry* entry = git_tree_entry_byindex(tree.get(), i);
      std::string path = prefix + zorv_base::lossy_utf8(git_tree_entry_name(entry));
      if (git_tree_entry_type(entry) != GIT_OBJECT_TREE) {
        out.push_back(std::move(path));
        continue;
      }
      git_tree* raw_sub = nullptr;
      // Drops what was gathered so far, so a caller never takes a partial list for a complete one.
      if (git_tree_lookup(&raw_sub, repo->get(), git_tree_entry_id(entry)) != 0) return {};
      queue.emplace_back(path + "/", git2::Tree(raw_sub));
    }
  }
  return out;
}

}  // namespace zorv_git::operation
