/*
 * Checks composing, splitting and counting on literal strings. Some samples are written as UTF-8
 * bytes, which lets the tests tell characters from bytes and covers white space beyond ASCII. The
 * last test commits to a repository and reads HEAD's message back, which ties compose_message to
 * split_message.
 */
#include "zorv_app/commit_box/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorv_git/operation/staging/commit.h"
#include "zorv_git/operation/operation_testing.h"
#include "zorv_git/repo.h"

namespace zorv_app::commit_box {
namespace {

TEST(CommitMessage, ComposesSummaryAndDescription) {
  struct Case {
    std::string summary, description, message;
  };
  // The escaped bytes are Unicode white space, and the expected messages show them trimmed like
  // ASCII blanks. Indentation on a description's first line survives.
  const std::vector<Case> cases{
      {"  Fix it  ", "", "Fix it\n"},
      {"Fix it", " \n\t \xe3\x80\x80", "Fix it\n"},
      {" Fix it\xc2\xa0", "  indented first\nsecond  \n\n  \n", "Fix it\n\n  indented first\nsecond\n"},
      {"Fix", "body\xe2\x80\xa8", "Fix\n\nbody\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(compose_message(c.summary, c.description), c.message) << c.summary;
}

TEST(CommitMessage, SplitsALoadedMessage) {
  struct Case {
    std::string message;
    MessageTexts split;
  };
  // In the fourth row the skipping stops at the carriage return. The fifth has a single line once
  // its end is trimmed, so its indentation stays.
  const std::vector<Case> cases{
      {"Subject\n\nBody line\n", {"Subject", "Body line"}},
      {"  Subject  \nsecond\n", {"Subject", "second"}},
      {"Subject\n\n\n\n  indented\n\n", {"Subject", "  indented"}},
      {"Subject\n\r\nafter", {"Subject", "\r\nafter"}},
      {"   one line  \n\n", {"   one line", ""}},
      {"", {"", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_message(c.message), c.split) << c.message;
}

TEST(CommitMessage, FieldsAreUntouchedWhenBlankOrAsPlaced) {
  const MessageTexts placed{"Merge branch 'x'", "details"};
  EXPECT_TRUE(fields_untouched({" ", "\n"}, std::nullopt));
  EXPECT_TRUE(fields_untouched(placed, placed));
  // One trailing space in the summary is the whole difference.
  EXPECT_FALSE(fields_untouched({"Merge branch 'x' ", "details"}, placed));
  EXPECT_FALSE(fields_untouched(placed, std::nullopt));
}

TEST(CommitMessage, CountsAndLabelsInCharacters) {
  const std::string fifty(50, 'a');
  EXPECT_EQ(summary_counter(char_count(fifty)), std::nullopt);
  // Fifty letters and one two-byte character make 52 bytes but 51 characters.
  EXPECT_EQ(summary_counter(char_count(fifty + "\xc3\xa9")), "51/50");
  const std::string line72(72, 'x');
  EXPECT_EQ(longest_line(line72 + "\r\nshort"), 72u);
  EXPECT_EQ(longest_line_label(longest_line(line72 + "\r\nshort")), std::nullopt);
  // The 72 letters and one three-byte character count as 73.
  EXPECT_EQ(longest_line_label(longest_line("a\n" + line72 + "\xe2\x82\xac")), "longest line 73/72");
  EXPECT_EQ(longest_line(""), 0u);
  // No line feed follows, so the carriage return counts as a character of the line.
  EXPECT_EQ(longest_line("ab\r"), 3u);
}

TEST(CommitMessage, FailureDetailIsTheFirstLineWithText) {
  EXPECT_EQ(failure_detail("\n  \n\x1b[31m  hook refused \x1b[0m\nmore"), "hook refused");
  // Once the colour codes are gone, no line has text left.
  EXPECT_EQ(failure_detail(" \n\t\n\x1b[31m\x1b[0m"), std::nullopt);
}

// What the box commits is what amend loads back into its fields.
TEST(CommitMessage, AComposedMessageComesBackFromGitSplitTheSameWay) {
  zorv_git::operation::testing::RunnerFixture fixture;
  fixture.repo.write("a.txt", "a\n");
  fixture.repo.git({"add", "a.txt"});
  const MessageTexts typed{"  Cap the retry backoff ", "  Indented first line\nsecond\n\n  "};
  auto done = fixture.run(zorv_git::operation::commit(compose_message(typed.summary, typed.description), false));
  ASSERT_TRUE(done) << done.error()->message();
  auto head = zorv_git::GitRepo::head_message(fixture.repo.path());
  // Both the call's result and the message inside it must be present before the double dereference
  // below.
  ASSERT_TRUE(head && *head);
  // The summary's outer spaces and the description's blank end are gone, while the indentation of
  // its first line has survived the round trip.
  EXPECT_EQ(split_message(**head), (MessageTexts{"Cap the retry backoff", "  Indented first line\nsecond"}));
}

}  // namespace
}  // namespace zorv_app::commit_box
