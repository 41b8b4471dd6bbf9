/*
 * Pins the exact wording of the display and debug texts and the way causes are reached. The
 * sentences are checked from tables that pair an error with its expected text, while causes and
 * debug forms are checked one by one. Most cases use a made-up cause, whose text must not turn up
 * in message().
 */
#include "zorv_git/error.h"

#include <gtest/gtest.h>

namespace zorv_git {
namespace {

// Fills the id with one repeated byte, so its hex form is easy to write out: 0xab reads as "ab"
// over and over.
Oid id_of(uint8_t b) {
  Oid id;
  id.bytes.fill(b);
  return id;
}

// Covers both forms of a git failure, with and without an exit code, and a path holding the byte
// 0xFF, which has to come out as U+FFFD (EF BF BD in UTF-8).
TEST(GitError, DisplayTexts) {
  auto cause = zorv_base::error_text("boom");
  struct Case {
    GitError error;
    std::string text;
  };
  // The first nine entries stand in the order of GitError::Kind, and the check after the loop
  // relies on it. New entries belong after them.
  const Case cases[] = {
      {GitError::Open{"/r/a", cause}, "could not open the repository at /r/a"},
      {GitError::Refs{"/r", cause}, "could not read the refs of /r"},
      {GitError::Commit{id_of(0xab), cause}, "could not read commit abababababababababababababababababababab"},
      {GitError::CommitGraph{"/r/.git"}, "the commit-graph of /r/.git is corrupt"},
      {GitError::RowOutOfRange{12, 10}, "row 12 is outside the history of 10 commits"},
      {GitError::TooLarge{}, "the history is too large for 32-bit row indices"},
      {GitError::Layout{LayoutError::too_wide(3)}, "could not lay out the commit graph"},
      {GitError::GitNotStarted{"git status", zorv_base::io_error(ENOENT)}, "could not run `git status`"},
      {GitError::Git{"git push", 128, "fatal: no"}, "`git push` failed with exit code 128: fatal: no"},
      {GitError::Git{"git push", std::nullopt, "killed"}, "`git push` failed: killed"},
      {GitError::Watch{"/r", cause}, "could not watch /r for changes"},
      {GitError::Status{"/r/.git", cause}, "could not read the status of /r/.git"},
      {GitError::Message{"/r/.git/MERGE_MSG", cause}, "could not write the commit message to /r/.git/MERGE_MSG"},
      {GitError::Cancelled{}, "the job was cancelled"},
      {GitError::Open{std::filesystem::path("/r/\xFF"), cause}, "could not open the repository at /r/\xEF\xBF\xBD"},
  };
  // The debug form is added to a failure, since the expected sentence alone may not tell which
  // entry broke.
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text) << c.error.debug();
  // Entry 8 is the first Git case and Kind::Git has the value 8, so this catches the enum and the
  // variant list drifting apart at that point.
  EXPECT_EQ(static_cast<int>(cases[8].error.kind()), 8);
}

// Checks that the cause comes back as the very object that was put in, compared by address, and
// that variants without one give null.
TEST(GitError, CauseChain) {
  auto cause = zorv_base::error_text("library said no");
  EXPECT_EQ(GitError(GitError::Open{"/r", cause}).source(), cause.get());
  EXPECT_EQ(GitError(GitError::Git{"git x", 1, ""}).source(), nullptr);
  EXPECT_EQ(GitError(GitError::RowOutOfRange{1, 1}).source(), nullptr);
  // No cause is passed here: the default initializer of Layout boxes a copy of the layout error,
  // so source() has something to return. The debug form prints the error itself instead.
  GitError layout = GitError::Layout{LayoutError::bad_parent(4, 2)};
  ASSERT_NE(layout.source(), nullptr);
  EXPECT_EQ(layout.source()->message(), "row 4 lists row 2 as a parent, which is not a later row of the graph");
  EXPECT_EQ(layout.debug(), "Layout(BadParent { child: 4, parent: 2 })");
  // The chain puts the cause back after the sentence, joined by ": ", which is why message() must
  // not include it.
  EXPECT_EQ(zorv_base::message_chain(GitError(GitError::Open{"/r", cause})),
            "could not open the repository at /r: library said no");
}

TEST(GitError, DebugFormNamesTheVariantAndItsFields) {
  EXPECT_EQ(GitError(GitError::RowOutOfRange{3, 2}).debug(), "RowOutOfRange { row: 3, len: 2 }");
  // The line feed must appear as a backslash and an n, and the missing exit code as None.
  EXPECT_EQ(GitError(GitError::Git{"git x", std::nullopt, "e\n"}).debug(),
            "Git { command: \"git x\", code: None, stderr: \"e\\n\" }");
  EXPECT_EQ(GitError(GitError::Cancelled{}).debug(), "Cancelled");
}

TEST(ContentError, DisplayTexts) {
  auto cause = zorv_base::error_text("x");
  const std::string hex = id_of(0x01).hex();
  struct Case {
    ContentError error;
    std::string text;
  };
  // NotText and Walk come twice, as their optional field changes the sentence. The limit of 8 *
  // 1024 * 1024 bytes has to be shown as "8 MiB".
  const Case cases[] = {
      {ContentError::Commit{id_of(1), cause}, "could not read commit " + hex},
      {ContentError::Tree{id_of(1), cause}, "could not compare the files of commit " + hex},
      {ContentError::Blob{id_of(1), cause}, "could not read the file content " + hex},
      {ContentError::Index{cause}, "could not read the index or HEAD"},
      {ContentError::WorkTree{"a/b.txt", cause}, "could not read a/b.txt in the work tree"},
      {ContentError::Directory{"src"}, "src is a directory"},
      {ContentError::Revision{"main~3", cause}, "could not find main~3"},
      {ContentError::NotAFile{"src", id_of(1)}, "src is not a file in commit " + hex},
      {ContentError::NotText{"logo.png"}, "logo.png is not text that can be blamed"},
      {ContentError::NotText{"dump.sql", 8 * 1024 * 1024}, "dump.sql is too large to be blamed: the limit is 8 MiB"},
      {ContentError::Walk{"a.txt", cause}, "could not read the history of a.txt"},
      {ContentError::Walk{"a.txt", cause, ContentError::UnreadableObject{id_of(2), "old/a.txt", id_of(1)}},
       "could not read the history of a.txt: object " + id_of(2).hex() + " (old/a.txt in commit " + hex +
           ") cannot be read"},
      {ContentError::Damaged{id_of(1), "its chain of deltas never ends"},
       "object " + hex + " is damaged: its chain of deltas never ends"},
      {ContentError::Cancelled{}, "the request was superseded"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
  // ContentError declares no source() of its own, so these two lines check the inherited one: null
  // for a variant without a cause, the given object for one that has it.
  EXPECT_EQ(ContentError(ContentError::Directory{"d"}).source(), nullptr);
  EXPECT_EQ(ContentError(ContentError::Walk{"d", cause}).source(), cause.get());
}

}  // namespace
}  // namespace zorv_git
