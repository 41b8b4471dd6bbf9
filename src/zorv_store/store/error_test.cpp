/*
 * Pins the wording of StoreError and FieldError and the way StoreProblem::from_error takes an
 * error apart. The DisplayTexts tests build one value per case and compare message() with a
 * literal. The StoreProblem tests then check that an I/O or invalid-profile error gives up its
 * path separately, with just the cause as the message, and that equality looks at more than the
 * text.
 */
#include "zorv_store/store/error.h"

#include <gtest/gtest.h>

namespace zorv_store::store {
namespace {

using gitconfig::GitConfigError;

std::error_code os(int e) { return {e, std::generic_category()}; }

TEST(StoreError, DisplayTexts) {
  // The literal is split after \xff because a hex escape swallows every hex digit that follows,
  // and "b" is one. The byte 0xFF never occurs in UTF-8, so this path cannot be shown as it
  // stands.
  const std::filesystem::path bad("/tmp/a\xff" "b.toml");
  struct Case {
    StoreError error;
    const char* text;
  };
  // In the I/O rows message() leaves out the system's reason: neither EAGAIN nor ENOSPC shows in
  // the text. The bad byte appears as EF BF BD, the UTF-8 form of U+FFFD. Of the two Failed rows,
  // {true, 5} prints an exit code, while {false, 0} prints none and ends after the colon because
  // its error output is empty.
  const Case cases[] = {
      {StoreError::HomeMissing{}, "could not find the home directory"},
      {StoreError::io("/p/profiles", "start the store thread for", os(EAGAIN)),
       "could not start the store thread for /p/profiles"},
      {StoreError::io(bad, "write", os(ENOSPC)), "could not write /tmp/a\xEF\xBF\xBD" "b.toml"},
      {StoreError::invalid_profile("/p/w.toml", FieldError::Missing{"name"}), "/p/w.toml is not a valid profile: `name` is missing"},
      {StoreError::InvalidKeymap{"/c/keymap.toml", "line 1, column 3: oops"},
       "/c/keymap.toml is not a valid keymap: line 1, column 3: oops"},
      {StoreError::NoProfile{"work"}, "there is no profile \"work\""},
      {StoreError::NotListed{"work", "/src/app"}, "the profile \"work\" does not list /src/app"},
      {StoreError::NotUtf8{bad}, "/tmp/a\xEF\xBF\xBD" "b.toml is not valid UTF-8 and cannot be saved in a profile"},
      {StoreError::GitConfig{GitConfigError::Spawn{"git -C /r config --null --list", os(ENOENT)}},
       "could not run `git -C /r config --null --list`"},
      {StoreError::GitConfig{GitConfigError::Failed{"git -C /r config --local k v", "error: bad", true, 5}},
       "`git -C /r config --local k v` failed with exit code 5: error: bad"},
      {StoreError::GitConfig{GitConfigError::Failed{"git -C /r x", "", false, 0}}, "`git -C /r x` failed: "},
      {StoreError::Disconnected{}, "the store has shut down"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.text);
  // The error keeps the exact bytes of the path.
  EXPECT_EQ(StoreError::NotUtf8{bad}.path, bad);
}

TEST(FieldError, DisplayTexts) {
  EXPECT_EQ(FieldError(FieldError::Syntax{"line 1, column 2: bad"}).message(), "line 1, column 2: bad");
  EXPECT_EQ(FieldError(FieldError::Missing{"repos[2].path"}).message(), "`repos[2].path` is missing");
  EXPECT_EQ(FieldError(FieldError::WrongKind{"identity", "a table"}).message(), "`identity` must be a table");
  EXPECT_EQ(FieldError(FieldError::NotAllowed{"accent", "red", "a colour like #0A84FF"}).message(),
            "`accent` is \"red\", but it must be a colour like #0A84FF");
  EXPECT_EQ(FieldError(FieldError::Repeated{"repos[1].path", "~/a"}).message(), "`repos[1].path` lists \"~/a\" a second time");
}

TEST(StoreProblem, FromErrorSplitsPathAndMessage) {
  auto io = StoreProblem::from_error(StoreError::io("/s/state.toml", "write", os(ENOSPC)), ProblemSource::StateFile);
  EXPECT_EQ(io.path, "/s/state.toml");
  // The reason that message() leaves out becomes the problem's message here; ENOSPC is 28 on
  // Linux.
  EXPECT_EQ(io.message, "No space left on device (os error 28)");
  EXPECT_EQ(io.source, ProblemSource::StateFile);
  EXPECT_FALSE(io.profile.has_value());

  auto invalid = StoreProblem::from_error(StoreError::invalid_profile("/p/w.toml", FieldError::Missing{"name"}),
                                          ProblemSource::ProfileFiles);
  EXPECT_EQ(invalid.path, "/p/w.toml");
  EXPECT_EQ(invalid.message, "`name` is missing");

  auto other = StoreProblem::from_error(StoreError::NoProfile{"x"}, ProblemSource::RepoIdentity);
  // NoProfile has no path to split off, so the whole text stays in the message.
  EXPECT_TRUE(other.path.empty());
  EXPECT_EQ(other.message, "there is no profile \"x\"");

  auto short_write = StoreProblem::from_error(StoreError::io("/f", "write", make_error_code(IoErrc::WriteZero)),
                                              ProblemSource::SettingsFile);
  // WriteZero is an IoErrc and not an errno value, so no "(os error N)" follows the text.
  EXPECT_EQ(short_write.message, "failed to write whole buffer");
}

TEST(StoreProblem, EqualityComparesPathsAsPaths) {
  // A plain std::filesystem::path comparison would tell these two apart, since the trailing slash
  // adds an empty last element.
  StoreProblem a{"/s/repo/", "m", "work", ProblemSource::RepoIdentity};
  StoreProblem b{"/s//repo", "m", "work", ProblemSource::RepoIdentity};
  EXPECT_EQ(a, b);
  b.profile.reset();
  EXPECT_NE(a, b);
  // Starting again from a copy of `a` leaves the source as the one difference.
  b = a;
  b.source = ProblemSource::StateFile;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zorv_store::store
