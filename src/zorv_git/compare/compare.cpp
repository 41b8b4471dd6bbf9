// GCC 12 reports the payload of the empty optionals that start the cell as maybe-uninitialized
// when it inlines their moves (a false positive of -O1 with sanitizers).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "zorv_git/compare/compare.h"


#include "zorv_git/diff/guarded_odb.h"
#include "zorv_git/diff/git_oid.h"
#include "zorv_git/git2.h"

namespace zorv_git::compare {

namespace {

using diff::git_id;

using refresh::JobOutcome;

// Turns a target into a commit id. Peeling follows an annotated tag to its commit, and a revision
// that names something with no commit behind it, such as a blob, ends in a Revision error.
std::expected<Oid, ContentError> resolve(git_repository* repo, const CompareTarget& target) {
  git_object* raw = nullptr;
  if (int rc = git_revparse_single(&raw, repo, target.revision().c_str()); rc != 0)
    return std::unexpected(ContentError::Revision{target.what(), git2::last_error(rc)});
  git2::Object object(raw);
  git_object* peeled = nullptr;
  if (int rc = git_object_peel(&peeled, object.get(), GIT_OBJECT_COMMIT); rc != 0)
    return std::unexpected(ContentError::Revision{target.what(), git2::last_error(rc)});
  // The id is copied out before the peeled object that holds it is freed.
  Oid id = Oid::from_raw(git_object_id(peeled)->id);
  git_object_free(peeled);
  return id;
}

// The commits reachable from `from` and not from `hidden`, newest first, at most kSideLimit.
// Nothing when superseded.
std::optional<std::expected<void, ContentError>> only_on(git_repository* repo, const Oid& from, const Oid& hidden,
                                                         std::vector<diff::CommitSummary>& out, bool& more,
                                                         const refresh::SupersedeToken& token) {
  // A commit hides itself and all its ancestors, so equal ends leave nothing to list and the walk
  // can be skipped.
  if (from == hidden) return std::expected<void, ContentError>();
  auto walk_error = [](int rc) {
    return std::expected<void, ContentError>(
        std::unexpect, ContentError::Walk{"the commits compared", git2::last_error(rc)});
  };
  git_revwalk* raw = nullptr;
  if (int rc = git_revwalk_new(&raw, repo); rc != 0) return walk_error(rc);
  git2::RevWalk walk(raw);
  git_revwalk_sorting(walk.get(), GIT_SORT_TIME);
  git_oid push = git_id(from), hide = git_id(hidden);
  if (int rc = git_revwalk_push(walk.get(), &push); rc != 0) return walk_error(rc);
  if (int rc = git_revwalk_hide(walk.get(), &hide); rc != 0) return walk_error(rc);
  for (;;) {
    git_oid next;
    int rc = git_revwalk_next(&next, walk.get());
    if (rc == GIT_ITEROVER) break;
    if (rc != 0) return walk_error(rc);
    if (token.is_superseded()) return std::nullopt;
    // Tested only after the walk has produced another commit, so `more` means that at least one
    // was left out. A side with exactly kSideLimit commits ends through GIT_ITEROVER and leaves it
    // false.
    if (out.size() == kSideLimit) {
      more = true;
      break;
    }
    auto summary = diff::CommitSummary::load(repo, Oid::from_raw(next.id));
    if (!summary) return std::expected<void, ContentError>(std::unexpect, std::move(summary.error()));
    out.push_back(std::move(*summary));
  }
  return std::expected<void, ContentError>();
}

std::expected<git2::Tree, ContentError> tree_of(git_repository* repo, const Oid& commit) {
  git_oid oid = git_id(commit);
  git_commit* raw = nullptr;
  if (int rc = git_commit_lookup(&raw, repo, &oid); rc != 0)
    return std::unexpected(ContentError::Tree{commit, git2::last_error(rc)});
  // Frees the commit on return; the tree is an object of its own and stays valid for the caller.
  git2::Commit owned(raw);
  git_tree* tree = nullptr;
  if (int rc = git_commit_tree(&tree, raw); rc != 0) return std::unexpected(ContentError::Tree{commit, git2::last_error(rc)});
  return git2::Tree(tree);
}

}  // namespace

// Refs are spelled out in full so that a branch and a tag of the same name stay apart: the local
// branch "main" becomes "refs/heads/main". Named text goes to git unchanged.
std::string CompareTarget::revision() const {
  if (auto* c = std::get_if<Commit>(&value)) return c->id.hex();
  if (auto* n = std::get_if<Named>(&value)) return n->text;
  const Ref& r = std::get<Ref>(value);
  switch (r.kind) {
    case loader::RefKind::LocalBranch: return "refs/heads/" + r.name;
    case loader::RefKind::RemoteBranch: return "refs/remotes/" + r.name;
    case loader::RefKind::Tag: return "refs/tags/" + r.name;
    case loader::RefKind::Head: break;
  }
  return "HEAD";
}

// The label used in error messages, so a ref gives its plain name without the prefix that
// revision() adds.
std::string CompareTarget::what() const {
  if (auto* c = std::get_if<Commit>(&value)) return c->id.hex();
  if (auto* n = std::get_if<Named>(&value)) return n->text;
  return std::get<Ref>(value).name;
}

// Resolves both ends, lists the commits on each side, then compares trees. A success is published
// twice, first with the changed files and again once their lines are counted, so readers can show
// the files early. An error is published as the outcome and counts as Done, whereas a superseded
// run returns without publishing anything further.
JobOutcome compute(git_repository* repo, const CompareRequest& request, refresh::ResultCell<CompareState>& cell,
                   const refresh::SupersedeToken& token) {
  auto publish = [&](std::expected<Comparison, ContentError> outcome) {
    // The request's ends and mode travel with the outcome, so a reader can tell which comparison
    // it belongs to.
    cell.publish(std::make_shared<const CompareState>(std::in_place, request.a, request.b, request.direct,
                                                      std::move(outcome)));
  };
  auto fail = [&](ContentError error) {
    publish(std::unexpected(std::move(error)));
    return JobOutcome::Done;
  };
  Comparison c;
  auto a = resolve(repo, request.a);
  if (!a) return fail(std::move(a.error()));
  auto b = resolve(repo, request.b);
  if (!b) return fail(std::move(b.error()));
  c.a_id = *a;
  c.b_id = *b;
  git_oid a_oid = git_id(c.a_id), b_oid = git_id(c.b_id), base_oid;
  // Failing to find a merge base, as with unrelated histories, is not an error; merge_base stays
  // empty and the choice of base below falls back to a.
  if (git_merge_base(&base_oid, repo, &a_oid, &b_oid) == 0) c.merge_base = Oid::from_raw(base_oid.id);
  if (token.is_superseded()) return JobOutcome::Superseded;

  for (int side = 0; side < 2; ++side) {
    auto listed = side == 0 ? only_on(repo, c.a_id, c.b_id, c.only_a, c.only_a_more, token)
                            : only_on(repo, c.b_id, c.a_id, c.only_b, c.only_b_more, token);
    // The outer optional is empty only for a superseded walk; a git error sits in the inner value
    // and is published.
    if (!listed) return JobOutcome::Superseded;
    if (!*listed) return fail(std::move(listed->error()));
  }

  // If a and b forked at M, the files are those that differ between M and b, so work done only on
  // a does not appear. A direct request compares a with b itself, where a's own changes show up
  // reversed.
  c.base = request.direct || !c.merge_base ? c.a_id : *c.merge_base;
  auto base_tree = tree_of(repo, c.base);
  if (!base_tree) return fail(std::move(base_tree.error()));
  auto b_tree = tree_of(repo, c.b_id);
  if (!b_tree) return fail(std::move(b_tree.error()));
  if (token.is_superseded()) return JobOutcome::Superseded;
  std::expected<std::vector<diff::ChangedFile>, zorv_base::BoxedError> files;
  {
    // The guard covers only the tree comparison, which is why `files` is declared outside this
    // block.
    diff::OdbGuard guard(repo, token.as_function());
    files = diff::tree_changes(repo, base_tree->get(), b_tree->get());
  }
  // Checked before the result, so that an error from a run that is no longer wanted is not
  // published.
  if (token.is_superseded()) return JobOutcome::Superseded;
  if (!files) return fail(ContentError::Tree{c.base, files.error()});
  c.files = std::move(*files);
  // Publishes a copy, because the counting below goes on changing c.files while readers may
  // already hold this state.
  publish(c);

  // When superseded here, the state published above stays in the cell with counts_done unset.
  if (!diff::count_changed_lines(repo, c.files, token.as_function())) return JobOutcome::Superseded;
  c.counts_done = true;
  publish(std::move(c));
  return JobOutcome::Done;
}

CompareJob CompareJob::create(const RepoWorkers& workers) {
  using J = refresh::Job<std::optional<CompareRequest>, CompareState>;
  // The cell starts with an empty state, meaning no comparison yet. The two small functions turn
  // failures that arrive as a GitError or as plain text into a result shaped like compute's, with
  // the same ends and mode; the first is reported under a's name.
  return CompareJob(J::create(workers, CompareState{}, [](refresh::ResultCell<CompareState> cell) {
    return history::history_handler<CompareRequest, CompareResult>(
        std::move(cell), compute,
        [](const CompareRequest& r, GitError e) {
          return CompareResult{r.a, r.b, r.direct,
                               std::unexpected(ContentError::Revision{r.a.what(), zorv_base::box_error(std::move(e))})};
        },
        [](const CompareRequest& r, const std::string& why) {
          return CompareResult{
              r.a, r.b, r.direct,
              std::unexpected(ContentError::Failed{"the comparison of " + r.a.what() + " with " + r.b.what(), why})};
        });
  }));
}

}  // namespace zorv_git::compare
