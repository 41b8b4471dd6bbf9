#pragma once

// Test helpers: histories loaded from small repositories made with the real git.

#include <gtest/gtest.h>

#include <memory>

#include "testing/git_repo.h"
#include "zorv_git/loader/load.h"

namespace zorv_app::graph::testing {

inline std::shared_ptr<const zorv_git::loader::History> load(const zorv_testing::GitRepo& fixture,
                                                             const zorv_git::loader::HistoryFilter& filter = {},
                                                             uint64_t generation = 1) {
  auto repo = zorv_git::GitRepo::open(fixture.path());
  EXPECT_TRUE(repo.has_value());
  if (!repo) return nullptr;
  auto history = zorv_git::loader::load_history(*repo, filter, [] { return false; });
  EXPECT_TRUE(history.has_value()) << history.error().message();
  if (!history) return nullptr;
  history->load_number = generation;
  return std::make_shared<const zorv_git::loader::History>(std::move(*history));
}

// A main line with a merged side branch:
//   m  merge of side into main (row 0)
//   s2, s1 on side; c1 on main; c0 the root.
struct MergedRepo {
  zorv_testing::GitRepo repo;
  std::string c0, c1, s1, s2, m;

  MergedRepo() {
    c0 = repo.commit_file("a.txt", "0", "root");
    repo.git({"checkout", "-q", "-b", "side"});
    s1 = repo.commit_file("s.txt", "1", "side one");
    s2 = repo.commit_file("s.txt", "2", "side two");
    repo.git({"checkout", "-q", "main"});
    c1 = repo.commit_file("a.txt", "1", "main one");
    repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"}, {});
    m = repo.out({"rev-parse", "HEAD"});
    repo.git({"branch", "-q", "-D", "side"});
  }
};

}  // namespace zorv_app::graph::testing
