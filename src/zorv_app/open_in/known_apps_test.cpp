#include "zorv_app/open_in/known_apps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"
#include "zorv_app/open_in/open_in_testing.h"

namespace zorv_app::open_in {
namespace {

using testing::FakeEnv;
using testing::ScopedEnv;

void make_program(const std::filesystem::path& path, mode_t mode = 0755) {
  zorv_testing::write_file(path, "#!/bin/sh\nexit 0\n");
  ::chmod(path.c_str(), mode);
}

TEST(KnownApps, TheTableHoldsTwelveEditorsThenTwelveTerminals) {
  const auto& apps = known_apps();
  ASSERT_EQ(apps.size(), 24u);
  for (size_t i = 0; i < apps.size(); ++i) EXPECT_EQ(apps[i].terminal, i >= 12) << apps[i].id;
  EXPECT_EQ(apps[1].label, "Visual Studio Code");
  EXPECT_EQ(apps[22].label, "the default terminal");
}

TEST(FindOnPath, SearchesThePathThenTheFixedFoldersForExecutableFiles) {
  zorv_testing::TempDir dir;
  const auto a = dir / "a";
  const auto b = dir / "b";
  const auto home = dir / "home";
  std::filesystem::create_directories(a / "code");  // a folder named like the program
  make_program(b / "code");
  make_program(a / "kate", 0644);  // no execute bit
  make_program(b / "kate");
  make_program(dir / "real-tool");
  std::filesystem::create_symlink(dir / "real-tool", a / "linked");
  make_program(home / ".local/bin/only-home");
  make_program(dir / "script.sh");

  ScopedEnv path_var("PATH", (a.string() + ":" + b.string()).c_str());
  ScopedEnv home_var("HOME", home.c_str());
  struct Case {
    std::string command;
    std::optional<std::filesystem::path> found;
  } cases[] = {
      {"code", b / "code"},
      {"kate", b / "kate"},
      {"linked", a / "linked"},
      {"only-home", home / ".local/bin/only-home"},
      {"missing", std::nullopt},
      {(dir / "script.sh").string(), dir / "script.sh"},  // a path is tested as it is
      {(dir / "a/kate").string(), std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_on_path(c.command), c.found) << c.command;
}

// An empty or relative entry would find a program of that name in the folder the program
// works in (an opened repository): only absolute folders are searched.
TEST(FindOnPath, SearchFoldersLeaveOutEmptyAndRelativeEntries) {
  using P = std::vector<std::filesystem::path>;
  const P fixed = {"/opt/homebrew/bin", "/usr/local/bin", "/snap/bin"};
  auto with = [&](P head, P tail = {}) {
    head.insert(head.end(), fixed.begin(), fixed.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  EXPECT_EQ(search_folders("/a::/b", std::nullopt), with({"/a", "/b"}));
  EXPECT_EQ(search_folders(":.:bin:/a:", std::nullopt), with({"/a"}));
  EXPECT_EQ(search_folders(nullptr, std::filesystem::path("/h")), with({}, {"/h/.local/bin", "/h/bin"}));
  EXPECT_EQ(search_folders(nullptr, std::filesystem::path("h")), with({}));
  EXPECT_EQ(search_folders("", std::nullopt), with({}));

  // A program of the name in the current folder is not found through an empty entry.
  zorv_testing::TempDir dir;
  make_program(dir / "zorv-only-here");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    ScopedEnv path_var("PATH", ":.:/nowhere");
    EXPECT_EQ(find_on_path("zorv-only-here"), std::nullopt);
  }
  std::filesystem::current_path(before);
}

TEST(DetectInstalled, EditorsComeFirstAndOnlyFoundCommandsCount) {
  FakeEnv env;
  env.programs = {{"kitty", "/t/kitty"}, {"code", "/t/code"}, {"x-terminal-emulator", "/t/x"}};
  auto found = detect_installed(env);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].kind, OpenInKind::Editor);
  EXPECT_EQ(found[0].app->label, "Visual Studio Code");
  EXPECT_EQ(found[1].app->label, "kitty");
  EXPECT_EQ(found[2].app->label, "the default terminal");
  // Bundles decide nothing here, and rows without a command never show.
  env.programs.clear();
  env.macos = true;
  env.mac_apps = {"Xcode", "iTerm", "Terminal"};
  EXPECT_TRUE(detect_installed(env).empty());
}

}  // namespace
}  // namespace zorv_app::open_in
