/*
 * Sets up a repository for each state HEAD can be in and checks what read_head returns. A case's
 * arrange function both prepares the repository and returns the expected state, because the
 * detached id is known only once the commit exists.
 */
#include "zorv_git/refs_view/head.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/git_repo.h"
#include "zorv_git/repo.h"

namespace zorv_git::refs_view {
namespace {

TEST(ReadHead, TellsEachStateOfHead) {
  struct Case {
    const char* name;
    std::function<HeadState(zorv_testing::GitRepo&)> arrange;  // returns the expected state
  };
  const Case cases[] = {
      {"on a branch",
       [](zorv_testing::GitRepo& r) {
         r.commit_file("a", "1\n", "c");
         r.git({"checkout", "-q", "-b", "topic/x"});
         return HeadState::branch("topic/x");
       }},
      {"detached",
       [](zorv_testing::GitRepo& r) {
         r.commit_file("a", "1\n", "c");
         r.git({"checkout", "-q", "--detach"});
         return HeadState::detached(*Oid::from_hex(r.out({"rev-parse", "HEAD"})));
       }},
      {"unborn", [](zorv_testing::GitRepo&) { return HeadState::unborn("main"); }},
      {"orphan branch",
       [](zorv_testing::GitRepo& r) {
         r.commit_file("a", "1\n", "c");
         // The repository has a commit but the new branch has none, so its reference does not
         // exist yet.
         r.git({"checkout", "-q", "--orphan", "fresh"});
         return HeadState::unborn("fresh");
       }},
      {"unreadable",
       [](zorv_testing::GitRepo& r) {
         r.commit_file("a", "1\n", "c");
         // Git forbids ".." in a reference name, so this must come out as unreadable and not as an
         // unborn branch.
         zorv_testing::write_file(r.path() / ".git" / "HEAD", "ref: refs/heads/../../nowhere\n");
         return HeadState::unreadable();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zorv_testing::GitRepo repo;
    HeadState expected = c.arrange(repo);
    auto local = GitRepo::open(repo.path())->local();
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(read_head(local->get()), expected) << read_head(local->get()).debug();
  }
}

}  // namespace
}  // namespace zorv_git::refs_view
