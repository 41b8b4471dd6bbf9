// The clone sheet in the running program: from a file:// bare fixture the folder follows the
// URL, and the clone is added to the profile and opens; a folder that is not empty is refused;
// a slow clone over a stand-in ssh shows its percentage and is cancelled without a trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace zorv_testing::e2e;
namespace fs = std::filesystem;

// The command lines of the running processes that hold `part`.
std::vector<std::string> processes_naming(const std::string& part) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : line) c = c == '\0' ? ' ' : c;
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

TEST(Clone, TheFolderFollowsTheUrlTheCloneOpensAndAFullFolderIsRefused) {
  zorv_testing::GitRepo source;
  std::string head = source.commit_file("a.txt", "one\n", "First");
  zorv_testing::TempDir root("clone-root");
  fs::path upstream = root.path() / "upstream.git";
  ASSERT_TRUE(zorv_testing::run({"git", "clone", "-q", "--bare", source.path().string(), upstream.string()}).ok());
  // The profile's first repository sits in the folder that clones go to.
  fs::path mine = root.path() / "mine";
  ASSERT_TRUE(zorv_testing::run({"git", "clone", "-q", source.path().string(), mine.string()}).ok());
  Desktop desk;
  fs::path profile = desk.config_dir() / "profiles" / "personal.toml";
  zorv_testing::write_file(profile, "name = \"Personal\"\n\n[[repos]]\npath = \"" + mine.string() + "\"\n");
  Zorv app = desk.start();
  app.wait_for_title("mine");
  app.wait_for_element("commits/commit:0");

  const std::string url = "file://" + upstream.string();
  const std::string followed = (root.path() / "upstream").string();
  app.key("ctrl+shift+o");
  app.wait_for([](const Tree& t) { return t.has_focus("clone-sheet"); }, "the URL field focused");
  app.wait_for_text(root.path().string() + "/");
  app.type(url);
  app.wait_for_text(followed);
  app.keep_screenshot("filled");
  app.key("Return");
  app.wait_until_gone("clone-sheet");
  app.wait_for_title("upstream");
  app.wait_for_element("commits/commit:0");
  EXPECT_EQ(zorv_testing::run({"git", "-C", followed, "rev-parse", "HEAD"}).out, head + "\n");
  EXPECT_THAT(zorv_testing::read_file(profile), HasSubstr("path = \"" + followed + "\""));

  // Into a folder that holds something: refused, and nothing of it is touched.
  app.key("ctrl+shift+o");
  app.wait_for([](const Tree& t) { return t.has_focus("clone-sheet"); }, "the URL field focused");
  app.type(url);
  app.click_into(app.wait_for_text(followed));
  app.key("ctrl+a");
  app.type(mine.string());
  app.key("Return");
  app.wait_for_text(mine.string() + " already exists and is not empty");
  app.keep_screenshot("refused");
  // Each blink of the caret notifies its field: the error stays through a blink off and on.
  const Text field = *app.tree().text(mine.string());
  const Rect caret{field.bounds.right() - 4, field.bounds.y - 2, 10, field.bounds.height + 4};
  auto caret_pixels = [&] {
    Image shot = app.screenshot();
    std::vector<int> pixels;
    for (int y = int(caret.y); y < int(caret.bottom()); ++y) {
      for (int x = int(caret.x); x < int(caret.right()); ++x) pixels.push_back(shot.at(x, y).r + shot.at(x, y).g);
    }
    return pixels;
  };
  const std::vector<int> shown = caret_pixels();
  app.wait_for([&](const Tree&) { return caret_pixels() != shown; }, "the caret to blink");
  app.wait_for([&](const Tree&) { return caret_pixels() == shown; }, "the caret to blink back");
  EXPECT_NE(app.tree().text(mine.string() + " already exists and is not empty"), nullptr);
  EXPECT_NE(app.tree().find("clone-sheet"), nullptr);
  EXPECT_TRUE(fs::exists(mine / "a.txt"));
  app.key("Escape");
  app.wait_until_gone("clone-sheet");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(Clone, ASlowCloneShowsItsPercentageAndCancelsWithoutATrace) {
  zorv_testing::TempDir root("clone-slow");
  fs::path upstream = root.path() / "upstream.git";
  // One commit of incompressible files, so that the pack is far larger than what the stand-in
  // ssh lets through.
  auto made = zorv_testing::sh(
      "git init -q source && cd source && i=0 && while [ $i -lt 40 ]; do head -c 20000 /dev/urandom > f$i; "
      "i=$((i+1)); done && git add . && git -c user.name=T -c user.email=t@example.com commit -q -m Files && cd .. && "
      "git clone -q --bare source upstream.git && git clone -q source mine",
      root.path());
  ASSERT_TRUE(made.ok()) << made.err;
  // An ssh that serves the upstream slowly: the first 150,000 bytes (the advertisement, the
  // remote's progress and the pack's first objects, passed on byte by byte as they come; more
  // than one whole packet of the largest size, which git reads whole), then nothing for at most
  // a minute. It ignores the interrupt and the terminate signal, as an ssh
  // slow to hang up, so a cancel lasts until the runner's kill. "-G" is git asking whether this
  // is OpenSSH: no, so it passes the host and the command alone.
  fs::path ssh = root.path() / "slow-ssh";
  zorv_testing::write_file(ssh, "#!/bin/sh\ncase \"$1\" in -G) exit 1 ;; esac\ntrap '' INT TERM\ngit upload-pack '" +
                                    upstream.string() +
                                    "' | { dd bs=1 count=150000 2>/dev/null; i=0; while [ $i -lt 600 ]; do sleep 0.1; "
                                    "i=$((i+1)); done; }\n");
  fs::permissions(ssh, fs::perms::owner_all);
  Desktop desk;
  fs::path profile = desk.config_dir() / "profiles" / "personal.toml";
  zorv_testing::write_file(profile, "name = \"Personal\"\n\n[[repos]]\npath = \"" + (root.path() / "mine").string() + "\"\n");
  const std::string profile_before = zorv_testing::read_file(profile);
  StartOptions start;
  start.env = {{"GIT_SSH_COMMAND", ssh.string()}};
  Zorv app = desk.start({}, start);
  app.wait_for_title("mine");

  const fs::path destination = root.path() / "upstream";
  app.key("ctrl+shift+o");
  app.wait_for([](const Tree& t) { return t.has_focus("clone-sheet"); }, "the URL field focused");
  app.type("ssh://localhost" + upstream.string());
  app.wait_for_text(destination.string());
  app.key("Return");
  Tree t = app.wait_for(
      [](const Tree& x) {
        const Element* status = x.find("clone-sheet/clone-status");
        std::string text = status ? x.text_of(*status) : "";
        return text.starts_with("Receiving objects ") && text.ends_with("%");
      },
      "a percentage in the status line");
  app.keep_screenshot("receiving");
  EXPECT_TRUE(fs::exists(destination / ".git")) << "the clone is under way";
  EXPECT_FALSE(processes_naming(destination.string()).empty()) << "git and the ssh run";

  app.click(*t.find_with_text("clone-sheet/sheet-button:*", "Cancel"));
  app.wait_for_text("Cancelling…");
  app.wait_until_gone("clone-sheet");
  // git, the ssh and its upload-pack all name the upstream or the destination.
  app.wait_for([&](const Tree&) { return processes_naming(destination.string()).empty(); }, "no git process left");
  EXPECT_FALSE(fs::exists(destination)) << "the clone's folder is removed";
  EXPECT_EQ(zorv_testing::read_file(profile), profile_before) << "nothing is added";
  EXPECT_THAT(app.tree().title, Not(HasSubstr("upstream")));
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
