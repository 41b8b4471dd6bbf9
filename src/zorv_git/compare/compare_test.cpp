#include "zorv_git/compare/compare.h"

#include <gtest/gtest.h>

#include <atomic>

#include "testing/git_repo.h"
#include "zorv_git/diff/test_support.h"
#include "zorv_git/loader/load.h"
#include "zorv_git/repo.h"

namespace zorv_git::compare {
namespace {

using coalesce::JobOutcome;
using coalesce::SupersedeToken;
using loader::RefKind;

CompareTarget ref(std::string name, RefKind kind) { return {CompareTarget::Ref{std::move(name), kind}}; }
CompareTarget commit(const std::string& hex) { return {CompareTarget::Commit{*Oid::from_hex(hex)}}; }

struct Compared {
  JobOutcome outcome;
  std::vector<std::shared_ptr<const CompareState>> published;
  const std::expected<Comparison, ContentError>& last() const { return published.back()->value().outcome; }
};

Compared compare(const std::filesystem::path& path, CompareTarget a, CompareTarget b, bool direct = false,
                 std::function<void(const CompareState&)> on_value = nullptr,
                 std::shared_ptr<std::atomic<uint64_t>> generations = std::make_shared<std::atomic<uint64_t>>(0)) {
  auto repo = GitRepo::open_local(path);
  auto [cell, reader] = coalesce::ResultCell<CompareState>::create(CompareState{});
  auto recorder = testing::Recorder<CompareState>::watch(reader, std::move(on_value));
  CompareRequest request{std::move(a), std::move(b), nullptr, direct};
  Compared c;
  c.outcome = compute(repo->get(), request, cell, SupersedeToken(generations, 0));
  c.published = recorder->take();
  return c;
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
  std::string base;
  ForkFixture() {
    repo.commit_file("shared.txt", "1\n", "root");
    base = repo.commit_file("shared.txt", "1\n2\n", "base");
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.commit_file("feature.txt", "f\n", "feature one");
    repo.commit_file("feature.txt", "f\nf2\nf3\n", "feature two");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("main.txt", "m\n", "main one");
    repo.git({"tag", "-a", "-m", "release", "v1", "feature"});
  }
};

TEST(Compare, SidesMergeBaseAndFiles) {
  ForkFixture f;
  Compared diverged = compare(f.repo.path(), ref("main", RefKind::LocalBranch), ref("feature", RefKind::LocalBranch));
  ASSERT_EQ(diverged.outcome, JobOutcome::Done);
  ASSERT_EQ(diverged.published.size(), 2u);
  const Comparison& first = *diverged.published[0]->value().outcome;
  EXPECT_FALSE(first.counts_done);
  EXPECT_FALSE(first.files[0].counts.has_value());
  const Comparison& c = *diverged.last();
  EXPECT_TRUE(c.counts_done);
  EXPECT_EQ(c.merge_base, *Oid::from_hex(f.base));
  EXPECT_EQ(c.base, *Oid::from_hex(f.base));
  EXPECT_EQ(subjects(c.only_a), std::vector<std::string>{"main one"});
  EXPECT_EQ(subjects(c.only_b), (std::vector<std::string>{"feature two", "feature one"}));
  EXPECT_EQ(paths(c.files), std::vector<std::string>{"feature.txt"});
  EXPECT_EQ(c.files[0].counts, (std::pair<uint32_t, uint32_t>{3, 0}));

  Compared direct = compare(f.repo.path(), ref("main", RefKind::LocalBranch), ref("v1", RefKind::Tag), true);
  EXPECT_EQ(direct.last()->base, direct.last()->a_id);
  EXPECT_EQ(paths(direct.last()->files), (std::vector<std::string>{"feature.txt", "main.txt"}));
  EXPECT_EQ(direct.last()->b_id, *Oid::from_hex(f.repo.out({"rev-parse", "feature"})));

  Compared ancestor = compare(f.repo.path(), commit(f.base), ref("ignored", RefKind::Head));
  EXPECT_TRUE(ancestor.last()->only_a.empty());
  EXPECT_EQ(subjects(ancestor.last()->only_b), std::vector<std::string>{"main one"});
  EXPECT_EQ(ancestor.last()->base, *Oid::from_hex(f.base));

  Compared self = compare(f.repo.path(), ref("main", RefKind::LocalBranch), ref("x", RefKind::Head));
  EXPECT_TRUE(self.last()->only_a.empty());
  EXPECT_TRUE(self.last()->only_b.empty());
  EXPECT_FALSE(self.last()->only_a_more || self.last()->only_b_more);
  EXPECT_TRUE(self.last()->files.empty());

  Compared missing = compare(f.repo.path(), ref("main", RefKind::LocalBranch), ref("nope", RefKind::LocalBranch));
  ASSERT_EQ(missing.published.size(), 1u);
  ASSERT_FALSE(missing.last().has_value());
  EXPECT_EQ(missing.last().error().message(), "could not find nope");

  // Superseded once the files are out: the counts are not published.
  auto generations = std::make_shared<std::atomic<uint64_t>>(0);
  Compared cut = compare(f.repo.path(), ref("main", RefKind::LocalBranch), ref("feature", RefKind::LocalBranch), false,
                         [&](const CompareState&) { generations->store(1); }, generations);
  EXPECT_EQ(cut.outcome, JobOutcome::Superseded);
  EXPECT_EQ(cut.published.size(), 1u);
}

TEST(Compare, ListsAtMost2000CommitsPerSide) {
  zorv_testing::TempDir dir;
  std::filesystem::path path = testing::long_history(dir, 2002);
  std::string root = zorv_testing::run({"git", "-C", path.string(), "rev-list", "--max-parents=0", "HEAD"}).out.substr(0, 40);
  std::string before_head = zorv_testing::run({"git", "-C", path.string(), "rev-parse", "HEAD~1"}).out.substr(0, 40);
  Compared exact = compare(path, commit(root), commit(before_head));
  ASSERT_TRUE(exact.last().has_value());
  EXPECT_EQ(exact.last()->only_b.size(), 2000u);
  EXPECT_FALSE(exact.last()->only_b_more);
  Compared cut = compare(path, commit(root), ref("main", RefKind::LocalBranch));
  EXPECT_EQ(cut.last()->only_b.size(), 2000u);
  EXPECT_TRUE(cut.last()->only_b_more);
  EXPECT_EQ(cut.last()->only_b.front().summary, "commit 2002");
}

TEST(CompareJob, AnswersOnThePoolAndClears) {
  ForkFixture f;
  CompareJob job = CompareJob::create(RepoWorkers::start(2));
  auto repo = GitRepo::open(f.repo.path());
  auto history = std::make_shared<const loader::History>(*loader::load_history(*repo, {}, [] { return false; }));
  job.request(CompareRequest{ref("main", RefKind::LocalBranch), ref("feature", RefKind::LocalBranch), history, false});
  std::shared_ptr<const CompareState> state;
  do {
    auto poll = job.reader().wait_newer(std::chrono::seconds(30));
    ASSERT_TRUE(poll.is_value());
    state = poll.value;
  } while (!*state || !(*state)->outcome->counts_done);
  EXPECT_EQ((*state)->a, ref("main", RefKind::LocalBranch));
  job.request(std::nullopt);
  auto poll = job.reader().wait_newer(std::chrono::seconds(30));
  ASSERT_TRUE(poll.is_value());
  EXPECT_FALSE(poll.value->has_value());
}

}  // namespace
}  // namespace zorv_git::compare
