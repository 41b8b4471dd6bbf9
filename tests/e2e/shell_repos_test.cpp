// Several repositories in one window: opening another from the palette, the mouse's back and
// forward buttons between them, and what a restart keeps of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace zorv_testing::e2e;
namespace fs = std::filesystem;

struct Repo : zorv_testing::GitRepo {
  explicit Repo(std::string_view file) { commit_file(file, "one\n", "First"); }
  std::string title() const { return path().filename().string(); }
};

TEST(ShellRepos, AnotherRepositoryFromThePaletteTheMouseButtonsBetweenThemAndARestart) {
  Repo a("a.txt");
  Repo b("b.txt");
  Desktop desk;
  zorv_testing::write_file(desk.config_dir() / "profiles" / "personal.toml",
                           "name = \"Personal\"\n\n[[repos]]\npath = \"" + a.path().string() +
                               "\"\n\n[[repos]]\npath = \"" + b.path().string() + "\"\n");
  {
    // No argument: the profile's first repository.
    Zorv app = desk.start();
    app.wait_for_title(a.title());
    app.wait_for_element("graph");
    app.run_from_palette("Open repository " + b.title());
    app.wait_for_title(b.title());
    app.wait_for_element("commits/commit:0");
    app.move({640, 400});
    app.back();
    app.wait_for_title(a.title());
    app.forward();
    app.wait_for_title(b.title());
    EXPECT_EQ(app.close(), 0) << app.log();
  }
  // Both stay loaded, the shown one first.
  std::string state = zorv_testing::read_file(desk.state_dir() / "state.toml");
  EXPECT_THAT(state, HasSubstr("loaded_repos = [\"" + b.path().string() + "\", \"" + a.path().string() + "\"]"));

  // A restart shows the one open last.
  Zorv again = desk.start();
  again.wait_for_title(b.title());
  again.run_from_palette("Open repository " + a.title());
  again.wait_for_title(a.title());
  again.move({640, 400});
  again.back();
  again.wait_for_title(b.title());
  EXPECT_EQ(again.close(), 0) << again.log();
}

// Every file under a folder with its bytes, by its path inside it.
std::map<std::string, std::string> files_under(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    out[name] = entry.is_regular_file() ? zorv_testing::read_file(entry.path()) : std::string("(folder)");
  }
  return out;
}

// A repository named on the command line is the one a start without a name reopens: one the
// profile lists, and one no profile lists, which the program's own state remembers while the
// repository is left exactly as it was: no profile's keys in its configuration, no new file.
TEST(ShellRepos, ARepositoryFromTheCommandLineIsReopenedByAPlainStart) {
  Repo a("a.txt");
  Repo b("b.txt");
  Repo outside("c.txt");
  outside.git({"config", "user.email", "by-hand@example.com"});
  Desktop desk;
  const fs::path profile = desk.config_dir() / "profiles" / "personal.toml";
  const std::string listing =
      "name = \"Personal\"\n\n[identity]\nemail = \"personal@example.com\"\n\n[[repos]]\npath = \"" +
      a.path().string() + "\"\n\n[[repos]]\npath = \"" + b.path().string() + "\"\n";
  zorv_testing::write_file(profile, listing);
  const fs::path state = desk.state_dir() / "state.toml";
  const auto untouched = files_under(outside.path() / ".git");
  struct Case {
    const Repo* named;
    std::string remembered;  // in state.toml
  };
  const Case cases[] = {
      {&b, "personal = \"" + b.path().string() + "\""},
      {&outside, "unlisted_repo = \"" + outside.path().string() + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named->title());
    {
      Zorv app = desk.start({c.named->path().string()});
      app.wait_for_title(c.named->title());
      app.wait_for_element("commits/commit:0");
      app.wait_for(
          [&](const Tree&) {
            return fs::exists(state) && zorv_testing::read_file(state).find(c.remembered) != std::string::npos;
          },
          "the repository remembered as the one open last");
      EXPECT_EQ(app.close(), 0) << app.log();
    }
    Zorv again = desk.start();
    again.wait_for_title(c.named->title());
    again.wait_for_element("commits/commit:0");
    EXPECT_EQ(again.close(), 0) << again.log();
  }
  EXPECT_EQ(zorv_testing::read_file(profile), listing) << "no profile took the repository in";
  EXPECT_EQ(files_under(outside.path() / ".git"), untouched);
  EXPECT_EQ(outside.out({"config", "user.email"}), "by-hand@example.com");

  // Opening a listed repository from the palette: it is the one open last again.
  Zorv later = desk.start();
  later.wait_for_title(outside.title());
  later.run_from_palette("Open repository " + a.title());
  later.wait_for_title(a.title());
  EXPECT_EQ(later.close(), 0) << later.log();
  EXPECT_THAT(zorv_testing::read_file(state), Not(HasSubstr("unlisted_repo")));
  Zorv last = desk.start();
  last.wait_for_title(a.title());
  EXPECT_EQ(last.close(), 0) << last.log();
}

}  // namespace
