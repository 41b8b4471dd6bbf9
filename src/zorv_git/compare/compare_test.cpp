/*
 * Builds small git repositories on disk, runs comparisons on them and checks each published state,
 * not just the last one. Most tests go through compare, which calls compute directly and records
 * its publications, so a test can see the files arrive first and the line counts second. The last
 * test sends its request through a CompareJob on worker threads instead, and so has to wait for
 * results. Expected ids come from git itself or from the fixture, which remembers the commit where
 * its branches fork.
 */
#include "zorv_git/compare/compare.h"

#include <gtest/gtest.h>

#include <atomic>

#include "testing/git_repo.h"
#include "zorv_git/diff/diff_testing.h"
#include "zorv_git/repo.h"

namespace zorv_git::compare {
namespace {

using refresh::JobOutcome;
using refresh::SupersedeToken;
using loader::RefKind;

CompareTarget ref(std::string name, RefKind kind) { return {CompareTarget::Ref{std::move(name), kind}}; }
// The hex must be an id that from_hex accepts, as its result is dereferenced unchecked.
CompareTarget commit(const std::string& hex) { return {CompareTarget::Commit{*Oid::from_hex(hex)}}; }

using Compared = testing::Recorded<CompareState>;

// Needs at least one publication, and c must outlive the returned reference, which points into a
// state that c holds.
const std::expected<Comparison, ContentError>& last(const Compared& c) { return c.published.back()->value().outcome; }

// The request carries a null history, so these runs cover compute without a loaded one.
Compared compare(const std::filesystem::path& path, CompareTarget a, CompareTarget b, bool direct = false,
                 testing::Supersede supersede = testing::Supersede::Never) {
  auto repo = GitRepo::open_local(path);
  CompareRequest request{std::move(a), std::move(b), nullptr, direct};
  return testing::record<CompareState>(
      [&](auto& cell, const auto& token) { return compute(repo->get(), request, cell, token); }, supersede);
}

std::vector<std::string> subjects(const std::vector<diff::CommitSummary>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.summary);
  return out;
}

std::vector<std::string> paths(const std::vector<diff::ChangedFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path);
  return out;
}

// main and feature fork after "base"; each then changes its own file.
struct ForkFixture {
  zorv_testing::GitRepo repo;
  // Id of the fork commit, which is the merge base the tests expect.
  std::string base;
  ForkFixture() {
    repo.commit_file("shared.txt", "1\n", "root");
    base = repo.commit_file("shared.txt", "1\n2\n", "base");
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.commit_file("feature.txt", "f\n", "feature one");
    repo.commit_file("feature.txt", "f\nf2\nf3\n", "feature two");
    // Going back before the next commit makes the branches diverge. It also leaves HEAD on main,
    // which the tests using RefKind::Head rely on.
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("main.txt", "m\n", "main one");
    // An annotated tag is an object with its own id, so a comparison with v1 has to follow it to
    // the commit that feature points at.
    repo.git({"tag", "-a", "-m", "release", "v1", "feature"});
  }
};

TEST(Compare, SidesMergeBaseAndFiles) {
  ForkFixture f;
  Compared diverged = compare(f.repo.path(), ref("main", RefKind::LocalBranch), ref("feature", RefKind::LocalBranch));
  ASSERT_EQ(diverged.outcome, JobOutcome::Done);
  // The first publication has the files without counts, the second adds the counts.
  ASSERT_EQ(diverged.published.size(), 2u);
  const Comparison& first = *diverged.published[0]->value().outcome;
  EXPECT_FALSE(first.counts_done);
  EXPECT_FALSE(first.files[0].counts.has_value());
  const Comparison& c = *last(diverged);
  EXPECT_TRUE(c.counts_done);
  EXPECT_EQ(c.merge_base, *Oid::from_hex(f.base));
  EXPECT_EQ(c.base, *Oid::from_hex(f.base));
  EXPECT_EQ(subjects(c.only_a), std::vector<std::string>{"main one"});
  // Commits are listed newest first.
  EXPECT_EQ(subjects(c.only_b), (std::vector<std::string>{"feature two", "feature one"}));
  EXPECT_EQ(paths(c.files), std::vector<std::string>{"feature.txt"});
  // The merge base has no feature.txt and feature ends with three lines in it, so 3 lines are
  // added and 0 removed.
  EXPECT_EQ(c.files[0].counts, (std::pair<uint32_t, uint32_t>{3, 0}));

  // A direct comparison starts from main itself, so main.txt, which feature lacks, is listed too.
  // From the merge base only feature.txt was.
  Compared direct = compare(f.repo.path(), ref("main", RefKind::LocalBranch), ref("v1", RefKind::Tag), true);
  EXPECT_EQ(last(direct)->base, last(direct)->a_id);
  EXPECT_EQ(paths(last(direct)->files), (std::vector<std::string>{"feature.txt", "main.txt"}));
  EXPECT_EQ(last(direct)->b_id, *Oid::from_hex(f.repo.out({"rev-parse", "feature"})));

  // The first side is an ancestor of HEAD, so it is its own merge base and has no commits that the
  // other side lacks.
  Compared ancestor = compare(f.repo.path(), commit(f.base), ref("ignored", RefKind::Head));
  EXPECT_TRUE(last(ancestor)->only_a.empty());
  EXPECT_EQ(subjects(last(ancestor)->only_b), std::vector<std::string>{"main one"});
  EXPECT_EQ(last(ancestor)->base, *Oid::from_hex(f.base));

  // Both sides resolve to the same commit, which gives an empty but successful comparison.
  Compared self = compare(f.repo.path(), ref("main", RefKind::LocalBranch), ref("x", RefKind::Head));
  EXPECT_TRUE(last(self)->only_a.empty());
  EXPECT_TRUE(last(self)->only_b.empty());
  EXPECT_FALSE(last(self)->only_a_more || last(self)->only_b_more);
  EXPECT_TRUE(last(self)->files.empty());

  Compared missing = compare(f.repo.path(), ref("main", RefKind::LocalBranch), ref("nope", RefKind::LocalBranch));
  // A side that does not resolve is published once, as a failed outcome naming that side.
  ASSERT_EQ(missing.published.size(), 1u);
  ASSERT_FALSE(last(missing).has_value());
  EXPECT_EQ(last(missing).error().message(), "could not find nope");

  // Sides named by text resolve as git reads them: a tag, a short commit id; an unknown name fails.
  auto named = [](std::string text) { return CompareTarget{CompareTarget::Named{std::move(text)}}; };
  Compared by_text = compare(f.repo.path(), named(f.base.substr(0, 7)), named("v1"));
  ASSERT_TRUE(last(by_text).has_value());
  EXPECT_EQ(last(by_text)->a_id, *Oid::from_hex(f.base));
  EXPECT_EQ(subjects(last(by_text)->only_b), (std::vector<std::string>{"feature two", "feature one"}));
  Compared unknown = compare(f.repo.path(), named("main"), named("no-such-thing"));
  ASSERT_FALSE(last(unknown).has_value());
  EXPECT_EQ(last(unknown).error().message(), "could not find no-such-thing");

  // Superseded once the files are out: the counts are not published.
  Compared cut = compare(f.repo.path(), ref("main", RefKind::LocalBranch), ref("feature", RefKind::LocalBranch), false,
                         testing::Supersede::AtFirstPublication);
  EXPECT_EQ(cut.outcome, JobOutcome::Superseded);
  EXPECT_EQ(cut.published.size(), 1u);
}

TEST(Compare, ListsAtMost2000CommitsPerSide) {
  zorv_testing::TempDir dir;
  std::filesystem::path path = testing::long_history(dir, 2002);
  // Taking 40 characters drops the newline that git prints after the id.
  std::string root = zorv_testing::run({"git", "-C", path.string(), "rev-list", "--max-parents=0", "HEAD"}).out.substr(0, 40);
  std::string before_head = zorv_testing::run({"git", "-C", path.string(), "rev-parse", "HEAD~1"}).out.substr(0, 40);
  // With 2002 commits, the root is number 1 and HEAD~1 is number 2001. Numbers 2 to 2001 are only
  // on the second side: exactly 2000, so the list is full but nothing is left out.
  Compared exact = compare(path, commit(root), commit(before_head));
  ASSERT_TRUE(last(exact).has_value());
  EXPECT_EQ(last(exact)->only_b.size(), 2000u);
  EXPECT_FALSE(last(exact)->only_b_more);
  // Going up to main adds commit 2002, which makes 2001 commits, one over the limit. The newest
  // stays at the front of the list.
  Compared cut = compare(path, commit(root), ref("main", RefKind::LocalBranch));
  EXPECT_EQ(last(cut)->only_b.size(), 2000u);
  EXPECT_TRUE(last(cut)->only_b_more);
  EXPECT_EQ(last(cut)->only_b.front().summary, "commit 2002");
}

TEST(CompareJob, AnswersOnThePoolAndClears) {
  ForkFixture f;
  CompareJob job = CompareJob::create(RepoWorkers::start(2));
  auto history = testing::load_history(f.repo.path());
  job.request(CompareRequest{ref("main", RefKind::LocalBranch), ref("feature", RefKind::LocalBranch), history, false});
  // Waits for the counts, because the state published before them already holds a value.
  auto state = testing::wait_until(job.reader(), [](const CompareState& s) { return s && s->outcome->counts_done; });
  ASSERT_NE(state, nullptr);
  EXPECT_EQ((*state)->a, ref("main", RefKind::LocalBranch));
  // An empty request is answered with an empty state, which reaches the reader as a new
  // publication.
  job.request(std::nullopt);
  auto poll = job.reader().wait_newer(std::chrono::seconds(30));
  ASSERT_TRUE(poll.is_value());
  EXPECT_FALSE(poll.value->has_value());
}

}  // namespace
}  // namespace zorv_git::compare
