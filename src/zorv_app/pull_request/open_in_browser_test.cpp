/*
 * Runs open_in_browser against shell scripts named xdg-open in a temporary directory, which the
 * tests reach by changing PATH for the whole process. One test reads back what the script was
 * given; the other makes first the program and then its waiting thread fail to start. The opener
 * runs on its own, so each test polls up to five seconds for a file the script writes.
 */
#include "zorv_app/pull_request/open_in_browser.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "testing/temp_dir.h"

namespace zorv_app::pull_request {
namespace {

namespace fs = std::filesystem;

// PATH replaced for the test, and put back.
class FakeBrowser : public ::testing::Test {
 protected:
  // Copied into a string at once, since a later setenv may invalidate the pointer from getenv.
  void SetUp() override { saved_ = std::getenv("PATH") ? std::getenv("PATH") : ""; }
  void TearDown() override { setenv("PATH", saved_.c_str(), 1); }
  void use_path(const std::string& path) { setenv("PATH", path.c_str(), 1); }

  zorv_testing::TempDir bin;
  std::string saved_;
};

TEST_F(FakeBrowser, HandsTheAddressOverAsOneArgument) {
  auto seen = bin / "seen";
  // The argument count is printed first, so an address split in two would read "2|". The rename at
  // the end keeps the poll below from seeing a half-written file.
  zorv_testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + seen.string() +
                                                 ".tmp'\nmv '" + seen.string() + ".tmp' '" + seen.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  use_path(bin.path().string() + ":" + saved_);
  std::string url = "https://github.com/o/r/compare/main...a%20b?expand=1";
  ASSERT_TRUE(open_in_browser(url));
  for (int i = 0; i < 500 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(zorv_testing::read_file(seen), "1|" + url + "|");
}

TEST_F(FakeBrowser, SaysWhenItOrItsWaitingThreadCannotStart) {
  // The directory is still empty and is the whole PATH, so an xdg-open installed on the machine is
  // not found.
  use_path(bin.path().string());
  auto opened = open_in_browser("https://github.com/o/r");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error()->message(), zorv_base::io_error(ENOENT)->message());

  // Started, but no thread to wait for it: a failure, at once.
  auto pid_file = bin / "pid";
  // exec keeps the shell's process id, so the number written is also that of the sleep.
  zorv_testing::write_file(bin / "xdg-open", "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 30\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  use_path(bin.path().string() + ":" + saved_);
  auto begun = std::chrono::steady_clock::now();
  std::string asked;
  opened = open_in_browser("https://github.com/o/r", [&](std::string name, std::function<void()>) {
    asked = name;
    return false;
  });
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error()->message(), zorv_base::io_error(EAGAIN)->message());
  EXPECT_EQ(asked, "zorv-open");
  // The script lives for 30 seconds, so returning within 10 shows that the call did not wait for
  // it.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
  for (int i = 0; i < 500 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pid_t opener = fs::exists(pid_file) ? std::atoi(zorv_testing::read_file(pid_file).c_str()) : 0;
  // The refused thread never ran its body, so the child is ended and collected here. Zero must be
  // kept out: kill would then signal the test's own process group.
  if (opener > 0) {
    kill(opener, SIGKILL);
    waitpid(opener, nullptr, 0);
  }
}

}  // namespace
}  // namespace zorv_app::pull_request
