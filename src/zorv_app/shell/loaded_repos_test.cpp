/*
 * Checks which saved repositories are reopened, which are written back, and when two lists count
 * as the same.
 */
#include "zorv_app/shell/loaded_repos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv_app::shell {
namespace {

namespace fs = std::filesystem;

// Paths /r/from up to but not including /r/to.
std::vector<fs::path> repos(int from, int to) {
  std::vector<fs::path> out;
  for (int i = from; i < to; ++i) out.push_back("/r/" + std::to_string(i));
  return out;
}

TEST(LoadedRepos, SevenSavedAndOneActiveGiveFourMore) {
  auto listed = [](const fs::path&) { return true; };
  auto exists = [](const fs::path& p) { return p != "/r/2"; };  // its folder was deleted
  std::vector<fs::path> saved = repos(0, 8);  // the shown /r/0 among them, written with a slash
  saved[0] = "/r/0/";
  auto restored = repos_to_restore(saved, {"/r/0"}, 5, listed, exists);
  // 0 is already held and 2 does not exist; 1, 3, 4 and 5 fill the list to five, so 6 and 7 are
  // not reached.
  EXPECT_EQ(restored, (std::vector<fs::path>{"/r/1", "/r/3", "/r/4", "/r/5"}));

  // Digit characters have codes of the same parity as the digit ('1' is 49). The path needs a
  // filename: "/r/0/" has an empty one, but is skipped as held before this test is called.
  auto only_odd = [](const fs::path& p) { return p.filename().string().back() % 2 == 1; };
  EXPECT_EQ(repos_to_restore(saved, {"/r/0"}, 5, only_odd, exists),
            (std::vector<fs::path>{"/r/1", "/r/3", "/r/5", "/r/7"}));
  EXPECT_TRUE(repos_to_restore(saved, repos(10, 15), 5, listed, exists).empty());
}

TEST(LoadedRepos, WhatIsSavedAndWhenItChanged) {
  auto listed = [](const fs::path& p) { return p != "/r/1"; };
  EXPECT_EQ(repos_to_save(repos(0, 3), listed), (std::vector<fs::path>{"/r/0", "/r/2"}));
  EXPECT_TRUE(same_paths({"/r/0", "/r/2/"}, {"/r/0", "/r/2"}));
  EXPECT_FALSE(same_paths({"/r/2", "/r/0"}, {"/r/0", "/r/2"}));
  EXPECT_FALSE(same_paths({"/r/0"}, {"/r/0", "/r/2"}));
}

}  // namespace
}  // namespace zorv_app::shell
