/*
 * Follows one guard through its life on a real repository: a read passes while the flag is clear,
 * fails once it is set, and succeeds again after the guard is gone.
 */
#include "zorv_git/diff/guarded_odb.h"

#include <gtest/gtest.h>

#include <atomic>

#include "testing/git_repo.h"
#include "zorv_git/diff/file_diff.h"
#include "zorv_git/repo.h"

namespace zorv_git::diff {
namespace {

TEST(OdbGuard, LookupsPassUntilCancelledAndTheDatabaseComesBack) {
  zorv_testing::GitRepo f;
  f.write("a", "one\n");
  f.write("b", "two\n");
  f.write("c", "three\n");
  f.commit("one");
  auto repo = GitRepo::open_local(f.path());
  ASSERT_TRUE(repo.has_value());
  auto id = [&](const char* path) { return *Oid::from_hex(f.out({"rev-parse", std::string("HEAD:") + path})); };

  std::atomic<bool> stop = false;
  {
    OdbGuard guard(repo->get(), [&] { return stop.load(); });
    ASSERT_TRUE(guard.installed());
    auto a = read_blob(repo->get(), id("a"), kReadLimit);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a->bytes(), "one\n");
    stop = true;
    // A blob not read before, so no copy of it held in libgit2's object cache can answer instead
    // of the database.
    auto b = read_blob(repo->get(), id("b"), kReadLimit);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().kind(), ContentError::Kind::Blob);
  }
  // `stop` is still true here, so this read works only because the guard's scope has ended.
  auto c = read_blob(repo->get(), id("c"), kReadLimit);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(*c->bytes(), "three\n");
}

}  // namespace
}  // namespace zorv_git::diff
