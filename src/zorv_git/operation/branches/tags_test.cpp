/*
 * Checks tag requests twice: first as plain data, comparing steps, input and undo kind, then by
 * running them in a temporary repository and asking git what came of it. A last test covers which
 * tag names are accepted.
 */
#include "zorv_git/operation/branches/tags.h"

#include <gtest/gtest.h>

#include "zorv_git/operation/branches/branch_helpers.h"
#include "zorv_git/operation/operation_testing.h"

namespace zorv_git::operation {
namespace {

using testing::Args;

TEST(Tags, AnnotatedWhenTheMessageHasMoreThanWhiteSpace) {
  // Any well-formed id will do, as these requests are only inspected and never run.
  const Oid commit = *Oid::from_hex(std::string(40, 'c'));
  struct Case {
    OperationRequest request;
    Args steps;
    std::optional<std::string> annotation;
  };
  // The first message is all white space, including the non-ASCII U+3000, and so gives a
  // lightweight tag. The last loses its outer white space but keeps the blank line inside.
  const Case cases[] = {
      {create_tag("v1", std::nullopt, " \n\t\u3000"),
       {{"check-ref-format", "refs/tags/v1"}, {"tag", "--no-sign", "--", "v1"}},
       std::nullopt},
      {create_tag("v1", commit, std::nullopt),
       {{"check-ref-format", "refs/tags/v1"}, {"tag", "--no-sign", "--", "v1", commit.hex()}},
       std::nullopt},
      {create_tag("v1", commit, "\n  Release\n\nnotes \n"),
       {{"check-ref-format", "refs/tags/v1"},
        {"tag", "--annotate", "--cleanup=whitespace", "--file=-", "--", "v1", commit.hex()}},
       "Release\n\nnotes\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.request.label, "Create tag v1");
    Args steps;
    for (const auto& step : c.request.steps) steps.push_back(step.args);
    EXPECT_EQ(steps, c.steps);
    // Only the tag step may carry input; the name check before it gets none.
    EXPECT_EQ(c.request.steps.front().stdin_bytes, std::nullopt);
    EXPECT_EQ(c.request.steps.back().stdin_bytes, c.annotation);
    EXPECT_EQ(c.request.refs, std::vector<std::string>{"refs/tags/v1"});
    EXPECT_EQ(c.request.undo_kind, UndoKind::named(UndoKind::Tag::CreateTag, "v1"));
    EXPECT_EQ(c.request.changes, ChangeFlags::REFS);
  }
  auto deleting = delete_tag("v1");
  EXPECT_EQ(deleting.label, "Delete tag v1");
  EXPECT_EQ(deleting.steps.front().args, (std::vector<std::string>{"tag", "-d", "--", "v1"}));
  EXPECT_EQ(deleting.undo_kind, UndoKind::named(UndoKind::Tag::DeleteTag, "v1"));
}

TEST(Tags, CreateAndDeleteAsGitDoes) {
  testing::RunnerFixture fixture;
  auto& repo = fixture.repo;
  std::string first = repo.commit_file("a.txt", "a\n", "first");
  repo.commit_file("a.txt", "b\n", "second");
  ASSERT_TRUE(fixture.run(create_tag("v1", *Oid::from_hex(first), "Release one")));
  // An annotated tag is an object of its own, so its type is "tag"; the lightweight one below
  // points straight at the commit.
  EXPECT_EQ(repo.out({"cat-file", "-t", "refs/tags/v1"}), "tag");
  EXPECT_EQ(repo.out({"rev-parse", "v1^{commit}"}), first);
  EXPECT_EQ(repo.out({"tag", "-l", "--format=%(contents)", "v1"}), "Release one");
  ASSERT_TRUE(fixture.run(create_tag("light", std::nullopt, std::nullopt)));
  EXPECT_EQ(repo.out({"cat-file", "-t", "refs/tags/light"}), "commit");
  ASSERT_TRUE(fixture.run(delete_tag("v1")));
  EXPECT_EQ(repo.out({"tag", "-l"}), "light");

  // Clears the commands recorded so far, so that the comparison below sees only those of the
  // refused request.
  fixture.forget_commands();
  // Git does not allow a ref name ending in .lock, so the first step fails and the tag step must
  // not follow.
  auto refused = fixture.run(create_tag("x.lock", std::nullopt, "m"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(fixture.commands(), (Args{{"check-ref-format", "refs/tags/x.lock"}})) << "nothing else ran";
}

TEST(Tags, ValidNamesAreThoseGitTakes) {
  for (const char* name : {"1.0", "release/2", "v1-rc", "@", "caf\xc3\xa9"})
    EXPECT_TRUE(is_valid_tag_name(name)) << name;
  // Besides names that break git's ref rules, this has "-x", which could be taken for an option.
  for (const char* name :
       {"", "-x", "a..b", "a b", "x.lock", "a:b", "a~1", "a^", "a?", "a*", "a[b", "a\\b", "/a", "a/", "a@{b", "a//b"}) {
    EXPECT_FALSE(is_valid_tag_name(name)) << name;
  }
}

}  // namespace
}  // namespace zorv_git::operation
