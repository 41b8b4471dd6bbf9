/*
 * Turns commits into plain data for display, reading them through libgit2. The main path looks the
 * commit up, decodes its header, compares its tree with the chosen parent's tree and then counts
 * changed lines. One CommitChanges value grows along that path, and a snapshot of it goes into the
 * result cell after each stage, so a reader can show the header while the slower stages run. A
 * failure at any stage before the counts replaces the snapshot with an error. A separate, shorter
 * path builds the one-line record used by commit lists.
 */
#include "zorv_git/diff/commit_changes.h"


#include "zorv_base/text.h"
#include "zorv_base/utf8.h"
#include "zorv_git/diff/guarded_odb.h"
#include "zorv_git/diff/git_oid.h"
#include "zorv_git/git2.h"

namespace zorv_git::diff {

namespace {

std::expected<git2::Commit, zorv_base::BoxedError> lookup_commit(git_repository* repo, const Oid& id) {
  git_oid oid = git_id(id);
  git_commit* raw = nullptr;
  if (int rc = git_commit_lookup(&raw, repo, &oid); rc != 0) return std::unexpected(git2::last_error(rc));
  return git2::Commit(raw);
}

// Works on the raw header line and decodes it with the history helpers. A field that is absent and
// a line that does not split both give nullopt, so callers cannot tell the two apart.
std::optional<history::Signature> header_signature(git_commit* commit, const char* field) {
  git_buf value = GIT_BUF_INIT;
  if (git_commit_header_field(&value, commit, field) != 0) {
    git_buf_dispose(&value);
    return std::nullopt;
  }
  // The line is copied out first because disposing the buffer frees the memory behind value.ptr.
  std::string line(value.ptr, value.size);
  git_buf_dispose(&value);
  auto raw = history::split_signature(line);
  if (!raw) return std::nullopt;
  return history::decode_signature(*raw);
}

std::expected<git2::Tree, zorv_base::BoxedError> tree_of(git_commit* commit) {
  git_tree* raw = nullptr;
  if (int rc = git_commit_tree(&raw, commit); rc != 0) return std::unexpected(git2::last_error(rc));
  return git2::Tree(raw);
}

}  // namespace

std::expected<CommitChanges, ContentError> CommitChanges::load_header(git_repository* repo, const Oid& id,
                                                                      uint32_t requested_parent) {
  auto commit = lookup_commit(repo, id);
  if (!commit) return std::unexpected(ContentError::Commit{id, commit.error()});
  auto author = header_signature(commit->get(), "author");
  auto committer = header_signature(commit->get(), "committer");
  if (!author || !committer)
    return std::unexpected(ContentError::Commit{id, zorv_base::error_text("the commit's signatures are malformed")});
  CommitChanges out;
  const char* summary = git_commit_summary(commit->get());
  const char* body = git_commit_body(commit->get());
  out.summary = zorv_base::lossy_utf8(summary ? summary : "");
  out.body = zorv_base::lossy_utf8(zorv_base::trim_end(body ? body : ""));
  out.author = std::move(*author);
  out.committer = std::move(*committer);
  unsigned count = git_commit_parentcount(commit->get());
  for (unsigned i = 0; i < count; ++i) out.parents.push_back(Oid::from_raw(git_commit_parent_id(commit->get(), i)->id));
  out.id = id;
  // With two parents a request for index 5 becomes min(5, 1) = 1. A root commit gets 0 while
  // parents stays empty, so test parents before indexing with this value.
  out.parent = count == 0 ? 0 : std::min<uint32_t>(requested_parent, count - 1);
  return out;
}

refresh::JobOutcome load_commit_changes(git_repository* repo, const Oid& id, uint32_t parent,
                                         refresh::ResultCell<CommitDiffState>& cell,
                                         const refresh::SupersedeToken& token) {
  using refresh::JobOutcome;
  // The record carries the parent index as requested, not the clamped one, so it still matches the
  // request it answers; the clamped index is inside the outcome.
  auto publish = [&](std::expected<CommitChanges, ContentError> outcome) {
    cell.publish(std::make_shared<const CommitDiffState>(std::in_place, id, parent, std::move(outcome)));
  };
  auto header = CommitChanges::load_header(repo, id, parent);
  if (!header) {
    publish(std::unexpected(std::move(header.error())));
    return JobOutcome::Done;
  }
  CommitChanges work = std::move(*header);
  // Publishes a copy, because work is filled further below; the last publication can move it
  // instead.
  publish(work);

  auto tree_error = [&](const Oid& of, zorv_base::BoxedError cause) {
    publish(std::unexpected(ContentError::Tree{of, std::move(cause)}));
    return JobOutcome::Done;
  };
  auto commit = lookup_commit(repo, id);
  if (!commit) return tree_error(id, commit.error());
  auto tree = tree_of(commit->get());
  if (!tree) return tree_error(id, tree.error());
  // Stays null for a root commit, which makes the comparison run against an empty tree and lists
  // its files as added.
  git2::Tree parent_tree;
  if (!work.parents.empty()) {
    const Oid& parent_id = work.parents[work.parent];
    auto parent_commit = lookup_commit(repo, parent_id);
    if (!parent_commit) return tree_error(parent_id, parent_commit.error());
    auto t = tree_of(parent_commit->get());
    if (!t) return tree_error(parent_id, t.error());
    parent_tree = std::move(*t);
  }
  if (token.is_superseded()) return JobOutcome::Superseded;
  std::expected<std::vector<ChangedFile>, zorv_base::BoxedError> changes;
  {
    OdbGuard guard(repo, token.as_function());
    changes = tree_changes(repo, parent_tree.get(), tree->get());
  }
  // Tested before the result is looked at, so an error from a superseded run is dropped and not
  // published.
  if (token.is_superseded()) return JobOutcome::Superseded;
  if (!changes) return tree_error(id, changes.error());
  work.changes = std::move(*changes);
  work.changes_ready = true;
  publish(work);

  if (!count_changed_lines(repo, work.changes, token.as_function())) return JobOutcome::Superseded;
  work.counts_ready = true;
  publish(std::move(work));
  return JobOutcome::Done;
}

std::expected<CommitSummary, ContentError> CommitSummary::load(git_repository* repo, const Oid& id) {
  auto commit = lookup_commit(repo, id);
  if (!commit) return std::unexpected(ContentError::Commit{id, commit.error()});
  // The committer line is not read here, so a commit with a malformed one still gets a summary
  // although load_header refuses it.
  auto author = header_signature(commit->get(), "author");
  if (!author) return std::unexpected(ContentError::Commit{id, zorv_base::error_text("the author line is malformed")});
  const char* summary = git_commit_summary(commit->get());
  return CommitSummary{zorv_base::lossy_utf8(summary ? summary : ""), std::move(author->name), author->seconds, id};
}

}  // namespace zorv_git::diff
