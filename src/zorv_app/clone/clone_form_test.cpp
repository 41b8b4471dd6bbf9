#include "zorv_app/clone/clone_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace zorv_app::clone {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zorv_git::operation::OperationProgress;
using zorv_git::operation::Phase;

TEST(CloneForm, TheFolderFollowsTheUrl) {
  const std::filesystem::path parent = "/home/u/src";
  struct Case {
    const char* url;
    const char* folder;
  } cases[] = {
      {"https://example.com/team/app.git", "/home/u/src/app"},
      {"https://example.com/team/tool.git", "/home/u/src/tool"},
      {"git@example.com:team/app.git", "/home/u/src/app"},
      {"", "/home/u/src/"},
      {"not a url", "/home/u/src/"},
      {"-upload-pack=x", "/home/u/src/"},
  };
  for (const auto& c : cases) EXPECT_EQ(followed_folder(c.url, parent), c.folder) << c.url;
  EXPECT_EQ(parent_text("/home/u/src/"), "/home/u/src/");
  EXPECT_EQ(parent_text("/"), "/");
}

TEST(CloneForm, ValidatesTheUrlThenTheFolder) {
  struct Case {
    const char* url;
    const char* folder;
    FormCheck check;
  } cases[] = {
      {"", "/x", {std::nullopt, false}},
      {"has space/x.git", "/x", {std::string(kNotAUrl), false}},
      {"-x", "/x", {std::string(kNotAUrl), false}},
      {"https://example.com/a.git", "src/app", {std::string(kNotFullPath), false}},
      {"https://example.com/a.git", "", {std::string(kNotFullPath), false}},
      {"https://example.com/a.git", "  /home/u/app", {std::nullopt, true}},
      {"file:///srv/a.git", "/x", {std::nullopt, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(validate(c.url, c.folder), c.check) << c.url << " " << c.folder;
}

TEST(CloneForm, ProgressTexts) {
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  auto phase = [](uint64_t done, std::optional<uint64_t> total) {
    Phase p;
    p.phase = "Receiving objects";
    p.current = done;
    p.total = total;
    return OperationProgress::of(p);
  };
  struct Case {
    OperationProgress progress;
    const char* text;
  } cases[] = {
      {phase(150, 300), "Receiving objects 50%"},
      {phase(0, 0), "Receiving objects 100%"},
      {phase(500, 300), "Receiving objects 100%"},
      {phase(max, max), "Receiving objects 100%"},
      {phase(max - 1, max), "Receiving objects 99%"},
      {phase(max, std::nullopt), "Receiving objects 18446744073709551615"},
      {OperationProgress::of(OperationProgress::Kind::WaitingForLock), "Waiting for another Git process…"},
      {OperationProgress::of(OperationProgress::Kind::Running), "Cloning…"},
      {OperationProgress::of(OperationProgress::Kind::Queued), "Cloning…"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_text(c.progress), c.text);
}

TEST(CloneForm, GitFailureShowsTheLastEightLinesWithoutCredentials) {
  std::string err;
  for (int i = 1; i <= 10; ++i) err += "line " + std::to_string(i) + "\n\n";
  EXPECT_EQ(git_failure_text(err, "https://example.com/x.git"),
            "line 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9\nline 10");
  EXPECT_EQ(git_failure_text("\tfatal: x\n", ""), "    fatal: x");
  // git and ssh echo the address in several forms.
  const char* url = "ssh://user:secret@127.0.0.1/x.git";
  std::string shown = git_failure_text(
      "Cloning into '/d'...\nssh args: -p 22 user:secret@127.0.0.1 git-upload-pack '/x.git'\n"
      "fatal: could not read from ssh://user:secret@127.0.0.1/x.git\r\n",
      url);
  EXPECT_THAT(shown, Not(HasSubstr("secret")));
  EXPECT_THAT(shown, HasSubstr("127.0.0.1"));
  shown = git_failure_text("fatal: unable to access 'http://user:secret@127.0.0.1:1/x.git/'", "http://user:secret@127.0.0.1:1/x.git");
  EXPECT_THAT(shown, Not(HasSubstr("secret")));
}

}  // namespace
}  // namespace zorv_app::clone
