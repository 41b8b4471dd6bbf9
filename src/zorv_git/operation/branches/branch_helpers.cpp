/*
 * Answers questions about names, refs and history through libgit2, straight from the repository on
 * disk. Refs are first turned into object ids by resolve_ref and resolve_target; the ancestry test
 * and the rebase list then work on ids alone. Both of these open the repository from a path and
 * keep it just for the call, while checked_out_elsewhere works on the caller's handle and opens
 * the other work trees itself. Failures come back as an empty optional, CannotTell or false, not
 * as exceptions.
 */
#include "zorv_git/operation/branches/branch_helpers.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "zorv_base/utf8.h"
#include "zorv_git/git2.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation {

namespace {

bool is_valid_new_ref_name(std::string_view prefix, std::string_view name) {
  // The ref format alone would accept "refs/heads/-x", so the dash is refused here, before git
  // could read the name as an option. An empty name fails below, because "refs/heads/" ends in a
  // slash.
  if (name.starts_with("-")) return false;
  git2::ensure_init();
  std::string full = std::string(prefix) + std::string(name);
  int valid = 0;
  return git_reference_name_is_valid(&valid, full.c_str()) == 0 && valid != 0;
}

}  // namespace

bool is_valid_branch_name(std::string_view name) { return is_valid_new_ref_name("refs/heads/", name); }

bool is_valid_tag_name(std::string_view name) { return is_valid_new_ref_name("refs/tags/", name); }

std::optional<Oid> resolve_ref(git_repository* repo, const std::string& full_name) {
  int valid = 0;
  if (git_reference_name_is_valid(&valid, full_name.c_str()) != 0 || !valid) return std::nullopt;
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, repo, full_name.c_str()) != 0) return std::nullopt;
  git2::Reference ref(raw);
  git_object* peeled = nullptr;
  // GIT_OBJECT_ANY peels tags until something other than a tag is reached. That need not be a
  // commit: a tag on a tree gives the tree's id. An unborn symbolic ref fails here and gives
  // nothing.
  if (git_reference_peel(&peeled, ref.get(), GIT_OBJECT_ANY) != 0) return std::nullopt;
  git2::Object object(peeled);
  return Oid::from_raw(git_object_id(object.get())->id);
}

std::optional<Oid> resolve_target(git_repository* repo, const IntegrateTarget& target) {
  switch (target.kind) {
    case IntegrateTarget::Kind::Branch:
      return resolve_ref(repo, "refs/heads/" + target.name);
    case IntegrateTarget::Kind::RemoteBranch:
      return resolve_ref(repo, "refs/remotes/" + target.name);
    case IntegrateTarget::Kind::Commit:
      break;
  }
  // The id is returned without a lookup, so it may name an object that the repository does not
  // have.
  return target.id;
}

namespace {

git_oid raw_oid(const Oid& id) {
  git_oid out;
  git_oid_fromraw(&out, id.bytes.data());
  return out;
}

}  // namespace

Ancestry is_ancestor(const std::filesystem::path& work_tree, const IntegrateTarget& a, const IntegrateTarget& b) {
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return Ancestry::CannotTell;
  auto ida = resolve_target(repo->get(), a);
  auto idb = resolve_target(repo->get(), b);
  if (!ida || !idb) return Ancestry::CannotTell;
  // Equal ids are settled before the merge base is asked for, so this answer needs no commit to
  // exist.
  if (*ida == *idb) return Ancestry::Yes;
  git_oid base, ra = raw_oid(*ida), rb = raw_oid(*idb);
  // Unrelated histories have no merge base: a is then no ancestor.
  if (git_merge_base(&base, repo->get(), &ra, &rb) != 0) return Ancestry::No;
  // With history A <- B the merge base is A. Asked whether A is an ancestor of B, base equals a:
  // Yes. Asked the other way round, base A differs from B: No.
  return Oid::from_raw(base.id) == *ida ? Ancestry::Yes : Ancestry::No;
}

std::optional<RebaseCandidates> rebase_candidates(const std::filesystem::path& work_tree, const IntegrateTarget& target,
                                                  size_t limit) {
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return std::nullopt;
  auto target_id = resolve_target(repo->get(), target);
  if (!target_id) return std::nullopt;
  git_oid head;
  if (git_reference_name_to_id(&head, repo->get(), "HEAD") != 0) return std::nullopt;

  git_revwalk* raw_walk = nullptr;
  if (git_revwalk_new(&raw_walk, repo->get()) != 0) return std::nullopt;
  git2::RevWalk walk(raw_walk);
  // Parents after children, so that the reversed list replays in an order that applies.
  git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
  // Hiding the target also hides its ancestors, which leaves the commits of HEAD that the target
  // lacks.
  git_oid hidden = raw_oid(*target_id);
  if (git_revwalk_push(walk.get(), &head) != 0 || git_revwalk_hide(walk.get(), &hidden) != 0) return std::nullopt;

  RebaseCandidates out;
  git_oid next;
  while (true) {
    int rc = git_revwalk_next(&next, walk.get());
    if (rc == GIT_ITEROVER) break;
    if (rc != 0) return std::nullopt;
    git_commit* raw_commit = nullptr;
    if (git_commit_lookup(&raw_commit, repo->get(), &next) != 0) return std::nullopt;
    git2::Commit commit(raw_commit);
    if (git_commit_parentcount(commit.get()) > 1) {
      ++out.skipped_merges;
      continue;
    }
    // Checked before adding, so truncated means that one more non-merge commit really exists;
    // exactly `limit` commits leave it false. Merges beyond this point are not counted.
    if (out.commits.size() >= limit) {
      out.truncated = true;
      break;
    }
    const char* message = git_commit_message(commit.get());
    if (message == nullptr) return std::nullopt;
    std::string text = zorv_base::lossy_utf8(message);
    // Without a newline, find gives npos and the whole text is the summary. A CRLF message leaves
    // a '\r' at the end, dropped next.
    std::string summary = text.substr(0, text.find('\n'));
    if (summary.ends_with('\r')) summary.pop_back();
    out.commits.push_back({std::move(summary), std::move(text), Oid::from_raw(next.id)});
  }
  // The walk ran newest first, so a truncated list holds the newest commits, now turned oldest
  // first.
  std::reverse(out.commits.begin(), out.commits.end());
  return out;
}

namespace {

std::filesystem::path canonical_or_same(const std::filesystem::path& path) {
  // With a null buffer realpath allocates the result, which must go back through free. A path that
  // cannot be resolved is used as given.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::filesystem::path(real.get()) : path;
}

// By bytes, then by path components (a trailing separator does not count).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  auto normal = [](const std::filesystem::path& p) {
    std::filesystem::path n = p.lexically_normal();
    // "/a/b/" has an empty last component, and parent_path makes it "/a/b". The root is left as it
    // is.
    if (!n.has_filename() && n != n.root_path()) n = n.parent_path();
    return n;
  };
  return normal(a) == normal(b);
}

// True when the repository has a work tree other than `current` whose HEAD is `head`.
bool has_head_elsewhere(git_repository* repo, const std::filesystem::path& current, const refs_view::HeadState& head) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return false;
  if (same_folder(canonical_or_same(workdir), current)) return false;
  return refs_view::read_head(repo) == head;
}

}  // namespace

bool checked_out_elsewhere(git_repository* repo, const std::filesystem::path& current_work_tree,
                           const refs_view::HeadState& head) {
  std::filesystem::path current = canonical_or_same(current_work_tree);
  git_repository* raw = nullptr;
  // The common directory is shared by the linked worktrees, so opening it reaches the main work
  // tree even when `repo` is a linked one. The worktree list below does not include the main one.
  if (git_repository_open(&raw, git_repository_commondir(repo)) == 0) {
    git2::Repository main_repo(raw);
    if (has_head_elsewhere(main_repo.get(), current, head)) return true;
  }
  git_strarray names{};
  if (git_worktree_list(&names, repo) != 0) return false;
  std::unique_ptr<git_strarray, decltype(&git_strarray_dispose)> keep(&names, &git_strarray_dispose);
  for (size_t i = 0; i < names.count; ++i) {
    git_worktree* raw_worktree = nullptr;
    // A worktree that cannot be looked up or opened is passed over, and the search goes on with
    // the next.
    if (git_worktree_lookup(&raw_worktree, repo, names.strings[i]) != 0) continue;
    git2::Worktree worktree(raw_worktree);
    git_repository* raw_repo = nullptr;
    if (git_repository_open_from_worktree(&raw_repo, worktree.get()) != 0) continue;
    git2::Repository linked(raw_repo);
    if (has_head_elsewhere(linked.get(), current, head)) return true;
  }
  return false;
}

}  // namespace zorv_git::operation
