#include "zorv_update/install/install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_update/update_testing.h"

namespace zorv_update::install {
namespace {

using ::testing::StartsWith;

namespace fs = std::filesystem;
using zorv_testing::read_file;
using zorv_testing::write_file;

TEST(AppBundle, OnlyAnExecutableInsideABundleHasOne) {
  EXPECT_EQ(app_bundle(), std::nullopt);

  zorv_testing::TempDir dir;
  write_file(dir / "Lorvandel.app/Contents/MacOS/lorvandel", "");
  write_file(dir / "Plain/Contents/MacOS/lorvandel", "");
  write_file(dir / ".app/Contents/MacOS/lorvandel", "");
  write_file(dir / "Lorvandel.app/Contents/bin/lorvandel", "");
  fs::create_symlink(dir / "Lorvandel.app/Contents/MacOS/lorvandel", dir / "link");

  EXPECT_EQ(bundle_of(dir / "Lorvandel.app/Contents/MacOS/lorvandel"), fs::canonical(dir / "Lorvandel.app"));
  EXPECT_EQ(bundle_of(dir / "link"), fs::canonical(dir / "Lorvandel.app"));
  EXPECT_EQ(bundle_of(dir / "Plain/Contents/MacOS/lorvandel"), std::nullopt);
  EXPECT_EQ(bundle_of(dir / ".app/Contents/MacOS/lorvandel"), std::nullopt);
  EXPECT_EQ(bundle_of(dir / "Lorvandel.app/Contents/bin/lorvandel"), std::nullopt);
  EXPECT_EQ(bundle_of(dir / "missing"), std::nullopt);
}

using testing::make_app;
using testing::StandInTools;

class PrepareUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    make_app(dir_ / "Installed.app", "TEAM1", "0.11.0");
    ASSERT_TRUE(server_.running());
  }

  // Packs the image's folder into the served download and describes it in a feed.
  UpdateFeed publish(const fs::path& contents) {
    fs::path image = dir_ / "site/releases/Lorvandel-0.12.0.dmg";
    fs::create_directories(image.parent_path());
    EXPECT_TRUE(zorv_testing::run({"tar", "-cf", image.string(), "-C", contents.string(), "."}).ok());
    UpdateFeed feed;
    feed.url = server_.url("releases/Lorvandel-0.12.0.dmg");
    feed.size = fs::file_size(image);
    feed.sha256 = *parse_sha256(testing::sha256_hex(image));
    feed.version = Version{0, 12, 0};
    return feed;
  }

  fs::path updates() const { return dir_ / "state/updates"; }
  fs::path version_folder() const { return updates() / "0.12.0"; }
  fs::path bundle() const { return dir_ / "Installed.app"; }

  zorv_testing::TempDir dir_;
  StandInTools stand_ins_;
  testing::LocalHttpServer server_{dir_ / "site"};
};

TEST_F(PrepareUpdate, DownloadsChecksAndUnpacksTheRelease) {
  make_app(dir_ / "image/Lorvandel.app", "TEAM1", "0.12.0");
  write_file(dir_ / "image/Read me.txt", "");
  UpdateFeed feed = publish(dir_ / "image");

  auto prepared = prepare_update(feed, updates(), bundle(), stand_ins_.tools());
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(*prepared, version_folder() / "Lorvandel.app");
  EXPECT_EQ(read_file(*prepared / "Contents/MacOS/lorvandel"), "new");
  EXPECT_EQ(download_matches(version_folder() / "Lorvandel.dmg", feed), true);
  EXPECT_EQ(stand_ins_.hdiutil_log(), "attach\ndetach\n");

  // A second preparation uses the verified image again: the address is never asked.
  write_file(*prepared / "stale", "");
  feed.url = "http://127.0.0.1:9/releases/gone.dmg";
  prepared = prepare_update(feed, updates(), bundle(), stand_ins_.tools());
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_FALSE(fs::exists(*prepared / "stale"));  // a fresh copy
}

TEST_F(PrepareUpdate, RefusesWhatDoesNotHold) {
  struct Case {
    std::string name;
    std::string team = "TEAM1";     // of the new app
    std::string version = "0.12.0";  // of the new app
    bool app_in_image = true;
    bool is_signed = true;
    std::string running_team = "TEAM1";
    std::function<void(UpdateFeed&)> change_feed = [](UpdateFeed&) {};
    std::string expected;
    bool image_stays = true;
    bool app_stays = false;
  };
  const Case cases[] = {
      {.name = "unsigned running app", .running_team = "", .expected = "the running app is not signed by a Developer ID team",
       .image_stays = false},
      {.name = "404",
       .change_feed = [this](UpdateFeed& f) { f.url = server_.url("releases/missing.dmg"); },
       .expected = "the download answered 404",
       .image_stays = false},
      {.name = "wrong checksum",
       .change_feed = [](UpdateFeed& f) { f.sha256[0] ^= 1; },
       .expected = "the download does not match the feed's size and checksum",
       .image_stays = false},
      {.name = "wrong size",
       .change_feed = [](UpdateFeed& f) { f.size += 1; },
       .expected = "the download does not match the feed's size and checksum",
       .image_stays = false},
      {.name = "no app in the image", .app_in_image = false, .expected = "the disk image holds no app"},
      {.name = "broken signature", .is_signed = false,
       .expected = "the new app's signature does not hold: " + (dir_ / "state/updates/0.12.0/Lorvandel.app").string() +
                   ": a sealed resource is missing",
       .app_stays = true},
      {.name = "another team", .team = "TEAM2", .expected = "the new app is not signed by the same team"},
      {.name = "no team", .team = "", .expected = "the new app is not signed by the same team"},
      {.name = "another version", .version = "0.12.1", .expected = "the new app is not version 0.12.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "image");
    fs::remove_all(updates());
    fs::remove(bundle() / "team");
    if (!c.running_team.empty()) write_file(bundle() / "team", c.running_team);
    write_file(dir_ / "image/.background", "");
    if (c.app_in_image) make_app(dir_ / "image/Lorvandel.app", c.team, c.version);
    if (!c.is_signed) write_file(dir_ / "image/Lorvandel.app/unsigned", "");
    UpdateFeed feed = publish(dir_ / "image");
    c.change_feed(feed);
    std::string log_before = stand_ins_.hdiutil_log();

    auto prepared = prepare_update(feed, updates(), bundle(), stand_ins_.tools());
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error(), c.expected);
    EXPECT_EQ(fs::exists(version_folder() / "Lorvandel.dmg"), c.image_stays);
    EXPECT_EQ(fs::exists(version_folder() / "Lorvandel.app"), c.app_stays);
    // Whenever the image was attached it was detached again before the answer.
    std::string calls = stand_ins_.hdiutil_log().substr(log_before.size());
    EXPECT_TRUE(calls.empty() || calls == "attach\ndetach\n") << calls;
  }
}

TEST_F(PrepareUpdate, ReportsACurlFailureAndAFolderThatCannotBeMade) {
  make_app(dir_ / "image/Lorvandel.app", "TEAM1", "0.12.0");
  UpdateFeed feed = publish(dir_ / "image");
  feed.url = "http://127.0.0.1:9/releases/Lorvandel-0.12.0.dmg";
  auto prepared = prepare_update(feed, updates(), bundle(), stand_ins_.tools());
  ASSERT_FALSE(prepared.has_value());
  EXPECT_THAT(prepared.error(), StartsWith("the server could not be reached: curl: (7)"));

  write_file(dir_ / "blocked", "");
  prepared = prepare_update(feed, dir_ / "blocked/updates", bundle(), stand_ins_.tools());
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error(), (dir_ / "blocked/updates/0.12.0").string() + ": Not a directory");
}

TEST(InstallScript, IsWrittenAndStartedWithItsArguments) {
  zorv_testing::TempDir dir;
  // A shell that records how it was started.
  testing::write_script(dir / "sh", "for a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
                                    "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
  Tools tools;
  tools.shell = (dir / "sh").string();
  write_file(dir / "updates/install.sh", "an earlier script");

  auto started = start_install_script("/Applications/Lorvandel.app", dir / "updates/0.12.0/Lorvandel.app",
                                      dir / "updates", true, tools);
  ASSERT_TRUE(started.has_value()) << started.error().message();
  EXPECT_EQ(read_file(dir / "updates/install.sh"), install_script_text());
  for (int i = 0; i < 1000 && !fs::exists(dir / "args"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(dir / "args"), fmt::format("{}\n{}\n/Applications/Lorvandel.app\n{}\n1\n{}\n",
                                                 (dir / "updates/install.sh").string(), ::getpid(),
                                                 (dir / "updates/0.12.0/Lorvandel.app").string(),
                                                 (dir / "updates/0.12.0").string()));

  tools.shell = (dir / "missing-sh").string();
  EXPECT_FALSE(start_install_script("/a.app", dir / "updates/0.12.0/b.app", dir / "updates", false, tools));
  EXPECT_FALSE(start_install_script("/a.app", dir / "b.app", dir / "no/such/folder", false, tools));
}

// Runs install.sh for real on folders of a temporary directory, with stand-in ditto and open.
class InstallScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(app() / "version", "old");
    write_file(new_app() / "version", "new");
    write_file(cleanup() / "Lorvandel.dmg", "image");
    write_file(dir_ / "updates/install.sh", std::string(install_script_text()));
    testing::write_script(tools_ / "ditto", "cp -R \"$1\" \"$2\"\n");
    testing::write_script(tools_ / "open", "echo \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
  }

  // A process id that no longer runs.
  static pid_t ended_pid() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
  }

  zorv_testing::RunResult run_script(bool relaunch) {
    zorv_testing::RunOptions options;
    options.env = {{"PATH", testing::path_with(tools_.path())}};
    return zorv_testing::run({"/bin/sh", (dir_ / "updates/install.sh").string(), std::to_string(ended_pid()),
                              app().string(), new_app().string(), relaunch ? "1" : "0", cleanup().string()},
                             options);
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "Applications")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path app() const { return dir_ / "Applications/Lorvandel.app"; }
  fs::path cleanup() const { return dir_ / "updates/0.12.0"; }
  fs::path new_app() const { return cleanup() / "Lorvandel.app"; }
  fs::path script() const { return dir_ / "updates/install.sh"; }
  std::string opened() const { return fs::exists(tools_ / "opened") ? read_file(tools_ / "opened") : ""; }

  // The old app at its place (nothing beside it), the prepared one and its folder kept, nothing opened.
  void expect_old_app_kept() const {
    EXPECT_EQ(read_file(app() / "version"), "old");
    EXPECT_EQ(leftovers(), std::vector<std::string>{"Lorvandel.app"});
    EXPECT_EQ(read_file(new_app() / "version"), "new");
    EXPECT_TRUE(fs::exists(cleanup() / "Lorvandel.dmg"));
    EXPECT_EQ(opened(), "");
  }

  zorv_testing::TempDir dir_;
  zorv_testing::TempDir tools_;
};

TEST_F(InstallScriptRun, SwapsTheAppAndCleansUp) {
  zorv_testing::RunResult r = run_script(true);
  EXPECT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(read_file(app() / "version"), "new");
  EXPECT_EQ(leftovers(), std::vector<std::string>{"Lorvandel.app"});
  EXPECT_FALSE(fs::exists(cleanup()));
  EXPECT_FALSE(fs::exists(script()));
  EXPECT_EQ(opened(), app().string() + "\n");
}

TEST_F(InstallScriptRun, PutsTheOldAppBackWhenTheCopyFails) {
  testing::write_script(tools_ / "ditto", "mkdir -p \"$2\" && echo partial > \"$2/version\"\nexit 1\n");
  run_script(false);
  expect_old_app_kept();
  EXPECT_FALSE(fs::exists(script()));
}

TEST_F(InstallScriptRun, TouchesNothingWhenTheFirstMoveFails) {
  testing::write_script(tools_ / "mv", "exit 1\n");
  zorv_testing::RunResult r = run_script(true);
  EXPECT_EQ(r.status, 1);
  expect_old_app_kept();
  EXPECT_TRUE(fs::exists(script()));
}

}  // namespace
}  // namespace zorv_update::install
