/*
 * Checks the exact wording of the damage messages, and that the bar depends on the history's
 * damaged_graph pointer. The ref cases run through one table, with ids made by id_of so that refs
 * share a commit exactly when they use the same digit.
 */
#include "zorv_app/graph/damage.h"

#include <gtest/gtest.h>

namespace zorv_app::graph {
namespace {

using zorv_git::Oid;
using zorv_git::loader::UnreadableRef;

// The digit must be hexadecimal, because the parsed result is dereferenced unchecked. Repeating it
// makes the short id easy to predict: 'a' shows as aaaaaaa.
Oid id_of(char digit) { return *Oid::from_hex(std::string(40, digit)); }

TEST(DamageTexts, NameTheRefsWhoseCommitsAreGone) {
  struct Case {
    const char* what;
    std::vector<UnreadableRef> refs;
    std::string text;
  };
  // The last case has three entries but counts two: HEAD shares its id with main and drops out,
  // leaving main and "1 other ref", in the singular.
  const Case cases[] = {
      {"a branch",
       {{"refs/heads/main", id_of('a'), nullptr}},
       "Objects are missing from repo: main points at commit aaaaaaa, which cannot be read"},
      {"HEAD on that branch is not a second one",
       {{"refs/heads/main", id_of('a'), nullptr}, {"HEAD", id_of('a'), nullptr}},
       "Objects are missing from repo: main points at commit aaaaaaa, which cannot be read"},
      {"a detached HEAD",
       {{"HEAD", id_of('b'), nullptr}},
       "Objects are missing from repo: HEAD points at commit bbbbbbb, which cannot be read"},
      {"two more",
       {{"refs/remotes/origin/x", id_of('a'), nullptr},
        {"refs/tags/v1", id_of('b'), nullptr},
        {"refs/heads/y", id_of('c'), nullptr}},
       "Objects are missing from repo: origin/x and 2 other refs point at commits that cannot be read"},
      {"one more",
       {{"refs/heads/main", id_of('a'), nullptr}, {"refs/heads/y", id_of('c'), nullptr}, {"HEAD", id_of('a'), nullptr}},
       "Objects are missing from repo: main and 1 other ref point at commits that cannot be read"},
  };
  for (const Case& c : cases) EXPECT_EQ(unreadable_refs_text("repo", c.refs), c.text) << c.what;
  EXPECT_EQ(unreadable_commit_text("repo", id_of('d')), "Objects are missing from repo: commit ddddddd cannot be read");
}

TEST(DamageTexts, TheBarOverTheGraphShowsOnlyWhileTheCommitGraphIsPassedOver) {
  zorv_git::loader::History history;
  EXPECT_EQ(damaged_graph_bar(history), std::nullopt);
  // The aliasing constructor yields a non-null pointer that owns nothing, so no CommitGraph has to
  // be built and none is freed. This works only while damaged_graph_bar tests the pointer without
  // reading through it.
  history.damaged_graph = std::shared_ptr<const zorv_git::commit_graph::CommitGraph>(
      std::shared_ptr<int>(), reinterpret_cast<const zorv_git::commit_graph::CommitGraph*>(&history));
  auto bar = damaged_graph_bar(history);
  ASSERT_TRUE(bar.has_value());
  EXPECT_EQ(bar->title, "The commit-graph is damaged");
  EXPECT_EQ(bar->detail,
            "The history is read from the commits instead. git commit-graph write --reachable writes a new "
            "commit-graph.");
}

}  // namespace
}  // namespace zorv_app::graph
