#include "zorv_git/operation/view_jobs/view_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "testing/git_repo.h"
#include "zorv_git/conflict/conflict_testing.h"
#include "zorv_git/operation/integrate/continue_operation.h"
#include "zorv_git/operation/operation_testing.h"
#include "zorv_git/operation/staging/staging.h"
#include "zorv_git/operation/view_jobs/view_job.h"

namespace zorv_git::operation {
namespace {

using refs_view::PullRequestTarget;

struct CountingTarget : zorv_base::WakeTarget {
  std::atomic<int> wakes{0};
  void wake() override { ++wakes; }
};

TEST(ViewJob, HandsTheResultToTheWaitingTask) {
  auto [workers, receiver] = RepoWorkers::channel();
  auto target = std::make_shared<CountingTarget>();
  zorv_base::Waker waker(target);

  auto slot = start_view_job(workers, [] { return std::string("answer"); });
  EXPECT_EQ(slot->poll(waker), std::nullopt) << "not run yet";
  EXPECT_TRUE(receiver.run_one());
  EXPECT_EQ(target->wakes, 1);
  EXPECT_EQ(slot->poll(waker), std::optional<std::optional<std::string>>("answer"));
  EXPECT_EQ(slot->poll(waker), std::optional<std::optional<std::string>>(std::in_place, std::nullopt))
      << "the value was taken";
}

TEST(ViewJob, FinishesWithoutAValueWhenTheJobCannotEnd) {
  std::optional<ResultSlotPtr<int>> never_sent;
  {
    auto [workers, receiver] = RepoWorkers::channel();
    { auto gone = std::move(receiver); }
    never_sent = start_view_job(workers, [] { return 1; });
  }
  EXPECT_TRUE((*never_sent)->finished());
  EXPECT_EQ((*never_sent)->wait(), std::nullopt);

  auto [workers, receiver] = RepoWorkers::channel();
  auto torn = start_view_job(workers, []() -> int { throw std::runtime_error("torn down"); });
  EXPECT_THROW(receiver.run_one(), std::runtime_error);
  EXPECT_TRUE(torn->finished());
  EXPECT_EQ(torn->wait(), std::nullopt);
}

TEST(ViewJobs, ReadTheBannerOfTheOperationInProgress) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "base\n", "base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_file("a.txt", "side\n", "side");
  repo.commit_file("b.txt", "b\n", "more");
  repo.git({"checkout", "-q", "main"});
  repo.commit_file("a.txt", "main\n", "main");
  EXPECT_EQ(in_progress_banner(repo.path()), InProgressBanner{});

  zorv_testing::run({"git", "-C", repo.path().string(), "merge", "side"});
  EXPECT_EQ(in_progress_banner(repo.path()), (InProgressBanner{InProgressOperation::Merge, std::nullopt}));
  repo.git({"merge", "--abort"});

  zorv_testing::run({"git", "-C", repo.path().string(), "rebase", "main", "side"});
  EXPECT_EQ(in_progress_banner(repo.path()), (InProgressBanner{InProgressOperation::Rebase, {{1, 2}}}));
}

TEST(ViewJobs, LoadsTheConflictAndTheOperationBehindIt) {
  conflict::testing::ConflictRepo fixture;
  auto view = load_conflict_view(fixture.path(), "content.txt");
  ASSERT_TRUE(view.file && *view.file);
  EXPECT_TRUE((*view.file)->segments());
  EXPECT_EQ(view.in_progress, InProgressOperation::Merge);

  fixture.repo.git({"add", "content.txt"});
  auto resolved = load_conflict_view(fixture.path(), "content.txt");
  ASSERT_TRUE(resolved.file);
  EXPECT_EQ(*resolved.file, std::nullopt) << "resolved in a terminal meanwhile";
  EXPECT_EQ(resolved.in_progress, InProgressOperation::Merge);
}

TEST(ViewJobs, ChecksACloneBeforeMakingARunner) {
  auto [workers, receiver] = RepoWorkers::channel();
  auto log = CommandLog::create(10);
  zorv_testing::TempDir place;
  auto cloned = clone_checked("not a url", place / "dest", workers, log);
  ASSERT_FALSE(cloned);
  EXPECT_TRUE(cloned.error().as<CloneError::NotAUrl>());
  EXPECT_TRUE(log->records().empty());
}

TEST(PullRequest, RebuildsTheWebAddressOfRepositoriesOnTheSite) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://github.com/o/r", "https://github.com/o/r"},
      {"https://github.com/o/r.git", "https://github.com/o/r"},
      {"git@github.com:o/r.git", "https://github.com/o/r"},
      {"ssh://git@ssh.github.com:443/o/r", "https://github.com/o/r"},
      {"  https://GitHub.com/o/r/ \n", "https://github.com/o/r"},
      {"https://user:token@github.com/o/r", "https://github.com/o/r"},
      {"HTTPS://github.com/o/r", std::nullopt},
      {"ftp://github.com/o/r", std::nullopt},
      {"https://github.com/o", std::nullopt},
      {"https://github.com/o/r/x", std::nullopt},
      {"https://github.com/o w/r", std::nullopt},
      {"https://github.com/o/r?tab=1", std::nullopt},
      {"https://github.com.evil.example/o/r", std::nullopt},
      {"https://gitlab.com/o/r", std::nullopt},
      {"javascript:alert(1)//github.com/o/r", std::nullopt},
      {"https://github.com/o/r.git.git", std::nullopt},
      {"https://github.com/.name/.git", std::nullopt},
  };
  for (const auto& [url, web] : cases) {
    EXPECT_EQ(refs_view::repository_web_url(url), web) << url;
    // What is taken for a web address reads back as itself, and nothing else is taken for one.
    EXPECT_EQ(refs_view::is_repository_web_url(url), web && *web == url) << url;
    if (web) {
      EXPECT_EQ(refs_view::repository_web_url(*web), web) << url;
    }
  }

  PullRequestTarget target{"origin", "https://github.com/o/r", "feature/x y"};
  EXPECT_EQ(target.compare_url(std::nullopt), "https://github.com/o/r/compare/feature/x%20y?expand=1");
  EXPECT_EQ(target.compare_url("main"), "https://github.com/o/r/compare/main...feature/x%20y?expand=1");
  EXPECT_EQ(target.compare_url("feature/x y"), "https://github.com/o/r/compare/feature/x%20y?expand=1");
  EXPECT_EQ(refs_view::percent_encode("a-b.c/d_e~f&g#h%\xc3\xa9"), "a-b.c/d_e~f%26g%23h%25%C3%A9");
}

TEST(PullRequest, FindsTheTargetOfABranch) {
  using refs_view::BranchUpstream;
  using refs_view::RemoteUrl;
  const std::vector<BranchUpstream> branches = {{"main", "origin/main"},
                                                {"fork", "origin/fork/topic"},
                                                {"lonely", std::nullopt},
                                                {"elsewhere", "other/x"},
                                                {"nowhere", "gone/x"}};
  const std::vector<RemoteUrl> remotes = {{"origin", "git@github.com:o/r.git"},
                                          {"origin/fork", "https://github.com/me/r"},
                                          {"other", "https://example.com/o/r"}};
  auto target = [&](const char* name) { return refs_view::pull_request_target(branches, remotes, name); };
  EXPECT_EQ(*target("main"), (PullRequestTarget{"origin", "https://github.com/o/r", "main"}));
  EXPECT_EQ(*target("fork"), (PullRequestTarget{"origin/fork", "https://github.com/me/r", "topic"}))
      << "the longest remote name wins";
  EXPECT_EQ(target("missing").error().message(), "there is no local branch named missing");
  EXPECT_EQ(target("lonely").error().message(), "lonely has no upstream branch on a remote");
  EXPECT_EQ(target("nowhere").error().message(), "nowhere has no upstream branch on a remote");
  EXPECT_EQ(target("elsewhere").error().message(), "the remote other is not a repository on github.com");
}

class PullRequestJob : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string first = repo.commit_file("a.txt", "a\n", "first");
    repo.git({"update-ref", "refs/remotes/origin/main", first});
    repo.git({"update-ref", "refs/remotes/origin/topic", first});
    repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
  }
  PullRequestOutcome open(const PullRequestTarget& target, bool fail = false) {
    return open_pull_request(target, repo.path(),
                             [&](const std::string& url) -> std::expected<void, zorv_base::BoxedError> {
                               opened.push_back(url);
                               if (fail) return std::unexpected(zorv_base::error_text("xdg-open was not found"));
                               return {};
                             });
  }
  zorv_testing::GitRepo repo;
  std::vector<std::string> opened;
};

TEST_F(PullRequestJob, OpensTheComparePageAgainstTheDefaultBranch) {
  using Code = PullRequestOutcome::Code;
  EXPECT_EQ(open({"origin", "https://github.com/o/r", "main"}).code, Code::NothingToCompare);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(open({"origin", "https://github.com/o/r", "topic"}).code, Code::Opened);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://github.com/o/r/compare/main...topic?expand=1"}));
  auto failed = open({"origin", "https://github.com/o/r", "topic"}, true);
  EXPECT_EQ(failed.code, Code::Failed);
  EXPECT_EQ(failed.error->message(), "xdg-open was not found");
  EXPECT_EQ(refs_view::remote_default_branch("origin", repo.path()), "main");
  EXPECT_EQ(refs_view::remote_default_branch("upstream", repo.path()), std::nullopt);
}

TEST_F(PullRequestJob, RefusesAnyOtherAddress) {
  opened.clear();
  for (const char* url : {"http://github.com/o/r", "https://github.com/o/r/../../x", "https://evil.example/o/r",
                          "https://github.com/o/r --help", "file:///etc/passwd", "-x"}) {
    auto outcome = open({"origin", url, "topic"});
    EXPECT_EQ(outcome.code, PullRequestOutcome::Code::Failed) << url;
    EXPECT_EQ(outcome.error->message(),
              std::string("\u201c") + url + "\u201d is not a repository page on github.com, so it was not opened");
  }
  EXPECT_TRUE(opened.empty());
}

TEST(ContinueOperation, WritesTheEditedMessageWhereGitWillTakeIt) {
  testing::RunnerFixture fixture;
  auto& repo = fixture.repo;
  repo.commit_file("a.txt", "base\n", "base");
  repo.git({"checkout", "-q", "-b", "side"});
  std::string side = repo.commit_file("a.txt", "side\n", "side");
  repo.git({"checkout", "-q", "main"});
  std::string main_tip = repo.commit_file("a.txt", "main\n", "main");
  zorv_testing::run({"git", "-C", repo.path().string(), "cherry-pick", side});
  repo.write("a.txt", "both\n");
  repo.git({"add", "a.txt"});

  EXPECT_EQ(*integrate::continue_with_message(repo.path(), InProgressOperation::Bisect, "x"), std::nullopt);
  auto request = integrate::continue_with_message(repo.path(), InProgressOperation::CherryPick, "edited\n\nmessage\n");
  ASSERT_TRUE(request && *request);
  EXPECT_EQ((*request)->label, "Continue cherry-pick");
  EXPECT_EQ(zorv_testing::read_file(repo.path() / ".git/MERGE_MSG"), "edited\n\nmessage\n");
  ASSERT_TRUE(fixture.run(std::move(**request)));
  EXPECT_EQ(repo.out({"log", "-1", "--format=%B"}), "edited\n\nmessage");
  EXPECT_EQ(integrate::commits_left_behind(repo.path(), *Oid::from_hex(main_tip)), 1u);
  EXPECT_EQ(integrate::commits_left_behind(repo.path(), *Oid::from_hex(side)), 2u);

  zorv_testing::write_file(repo.path() / ".git/MERGE_MSG", "git's own\n");
  ASSERT_TRUE(integrate::continue_with_message(repo.path(), InProgressOperation::Merge, "merge message"));
  EXPECT_EQ(zorv_testing::read_file(repo.path() / ".git/MERGE_MSG"), "git's own\n") << "a merge takes only ours";
  EXPECT_EQ(zorv_testing::read_file(repo.path() / ".git/ZORV_MESSAGE"), "merge message");

  zorv_testing::TempDir nothing;
  auto unopened = integrate::continue_with_message(nothing.path(), InProgressOperation::Merge, "m");
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.error().kind(), GitError::Kind::Open);
  EXPECT_EQ(integrate::commits_left_behind(nothing.path(), *Oid::from_hex(side)), std::nullopt);
}

TEST(StageAll, StagesAndUnstagesEverything) {
  testing::RunnerFixture fixture;
  auto& repo = fixture.repo;
  auto [unstage, unstaged_text] = staging::all_changes(true);
  EXPECT_EQ(unstage.label, "Unstage all changes");
  EXPECT_EQ(unstaged_text, "Unstaged all changes");
  repo.write("new.txt", "n\n");
  auto [stage, staged_text] = staging::all_changes(false);
  EXPECT_EQ(staged_text, "Staged all changes");
  ASSERT_TRUE(fixture.run(std::move(stage)));
  EXPECT_EQ(repo.out({"diff", "--cached", "--name-only"}), "new.txt");
  ASSERT_TRUE(fixture.run(staging::unstage_all())) << "a branch without commits has its index emptied";
  EXPECT_EQ(repo.out({"diff", "--cached", "--name-only"}), "");

  repo.commit_file("a.txt", "a\n", "first");
  repo.write("a.txt", "changed\n");
  ASSERT_TRUE(fixture.run(staging::stage_all()));
  EXPECT_EQ(repo.out({"status", "--porcelain"}), "M  a.txt");
  ASSERT_TRUE(fixture.run(staging::unstage_all()));
  EXPECT_EQ(repo.out({"status", "--porcelain"}), " M a.txt");
}

}  // namespace
}  // namespace zorv_git::operation
