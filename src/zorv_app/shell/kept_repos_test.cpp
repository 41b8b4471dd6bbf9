/*
 * Checks path equality and the recency order of the list, using ints as values so that each result
 * shows which entry moved or left.
 */
#include "zorv_app/shell/kept_repos.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv_app::shell {
namespace {

TEST(KeptRepos, PathsCompareByComponents) {
  // Components are compared as text: "/src/app/.." has three and "/src" has one, so they differ
  // although they lead to the same folder.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/src/app", "/src/app", true},  {"/src/app/", "/src/app", true}, {"/src//app", "/src/app", true},
      {"/src/app", "/src/apps", false}, {"src/app", "/src/app", false}, {"/src/app/..", "/src", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(KeptRepos, TheSixthDistinctPathDisplacesTheLeastRecent) {
  KeptRepos<int> list(5);
  // Each insert goes to the front, leaving 4, 3, 2, 1, 0; the value 0 is therefore last and the
  // next to go.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(list.insert("/r" + std::to_string(i), i).has_value());
  auto displaced = list.insert("/r5", 5);
  ASSERT_TRUE(displaced.has_value());
  EXPECT_EQ(*displaced, 0);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.front().value, 5);
  EXPECT_EQ(list[4].value, 1);
}

TEST(KeptRepos, AnEqualPathMovesToTheFrontAndGivesBackItsOldValue) {
  KeptRepos<int> list(5);
  list.insert("/a", 1);
  list.insert("/b", 2);
  list.insert("/c", 3);
  // Equal to "/a" by components, so 3, 2, 1 becomes 10, 3, 2 without the list being full.
  auto displaced = list.insert("/a/", 10);
  ASSERT_TRUE(displaced.has_value());
  EXPECT_EQ(*displaced, 1);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].value, 10);
  EXPECT_EQ(list[1].value, 3);
  EXPECT_EQ(list[2].value, 2);

  list.move_to_front(2);
  EXPECT_EQ(list[0].value, 2);
  EXPECT_EQ(list[1].value, 10);
  EXPECT_EQ(list[2].value, 3);
}

TEST(KeptRepos, LoadedKeepsTheGivenOrderAndPaths) {
  KeptRepos<int> list(5);
  list.insert("/a", 1);
  list.insert("/b", 2);
  EXPECT_TRUE(list.loaded({}).empty());
  // The result carries the path as given here, "/b/", not the stored "/b"; its entry pointers
  // refer into the list and hold only until the list changes.
  auto found = list.loaded({"/b/", "/elsewhere", "/a"});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].first, "/b/");
  EXPECT_EQ(found[0].second->value, 2);
  EXPECT_EQ(found[1].first, "/a");
  EXPECT_EQ(found[1].second->value, 1);
}

TEST(KeptRepos, RetainGivesBackWhatItDrops) {
  KeptRepos<int> list(5);
  // The list now reads 3, 2, 1, 0, which is why the removed values come out as 3, 1.
  for (int i = 0; i < 4; ++i) list.insert("/r" + std::to_string(i), i);
  auto removed = list.retain([](const auto& e) { return e.value % 2 == 0; });
  EXPECT_EQ(removed, (std::vector<int>{3, 1}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].value, 2);
  EXPECT_EQ(list[1].value, 0);
}

}  // namespace
}  // namespace zorv_app::shell
