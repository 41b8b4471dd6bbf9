// Several repositories in one window: opening another from the palette, the mouse's back and
// forward buttons between them, and what a restart keeps of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"

namespace {

using ::testing::HasSubstr;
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

// A repository named on the command line is the one a start without a name reopens: one the
// profile lists, and one no profile listed, which joins the profile.
TEST(ShellRepos, ARepositoryFromTheCommandLineIsReopenedByAPlainStart) {
  Repo a("a.txt");
  Repo b("b.txt");
  Repo outside("c.txt");
  Desktop desk;
  const fs::path profile = desk.config_dir() / "profiles" / "personal.toml";
  zorv_testing::write_file(profile, "name = \"Personal\"\n\n[[repos]]\npath = \"" + a.path().string() +
                                        "\"\n\n[[repos]]\npath = \"" + b.path().string() + "\"\n");
  for (const Repo* named : {&b, &outside}) {
    SCOPED_TRACE(named->title());
    {
      Zorv app = desk.start({named->path().string()});
      app.wait_for_title(named->title());
      app.wait_for_element("commits/commit:0");
      const fs::path state = desk.state_dir() / "state.toml";
      const std::string open = "personal = \"" + named->path().string() + "\"";
      app.wait_for(
          [&](const Tree&) {
            return zorv_testing::read_file(profile).find(named->path().string()) != std::string::npos && fs::exists(state) &&
                   zorv_testing::read_file(state).find(open) != std::string::npos;
          },
          "the repository in the profile, and open in it");
      EXPECT_EQ(app.close(), 0) << app.log();
    }
    Zorv again = desk.start();
    again.wait_for_title(named->title());
    again.wait_for_element("commits/commit:0");
    EXPECT_EQ(again.close(), 0) << again.log();
  }
  // Added to the list, not in place of what it held.
  const std::string listed = zorv_testing::read_file(profile);
  EXPECT_THAT(listed, HasSubstr(a.path().string()));
  EXPECT_THAT(listed, HasSubstr(b.path().string()));
}

}  // namespace
