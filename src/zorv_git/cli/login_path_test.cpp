/*
 * Covers the probe that asks a login shell for its PATH: the parsing of the output by itself, the
 * choice of the shell, and whole probes against small scripts that stand in for the shell. The
 * probes get explicit settings, so the TERM and SHELL of the test run have no influence. The quit
 * test turns probing off for the whole process and has to turn it on again at its end, or later
 * probes in the same process would give no value.
 */
#include "zorv_git/cli/login_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"
#include "zorv_base/thread.h"

namespace zorv_git::cli {
namespace {

using ::testing::StartsWith;

using namespace std::chrono_literals;

// A stand-in login shell: a script that gets "-i", "-l", "-c" and the probe script.
std::string fake_shell(const zorv_testing::TempDir& dir, const std::string& body) {
  // The name is fixed, so a second call with the same folder replaces the earlier script. The file
  // is made executable because the probe starts it directly.
  auto path = dir.path() / "shell";
  zorv_testing::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path.string();
}

TEST(LoginPath, ParsesTheLineAfterTheLastMarker) {
  struct Case {
    const char* output;
    std::optional<std::string> path;
  };
  // The last marker decides even when nothing follows it: "/first" and then a bare marker gives no
  // value, not "/first". A marker must fill its line apart from white space, so the one with a
  // trailing "x" does not count.
  const Case cases[] = {
      {"\n__ZORV_LOGIN_PATH__\n/usr/bin:/bin\n", "/usr/bin:/bin"},
      {"Welcome!\nbanner line\n\n__ZORV_LOGIN_PATH__\n/opt/bin:/usr/bin\n", "/opt/bin:/usr/bin"},
      {"__ZORV_LOGIN_PATH__\n/first\n__ZORV_LOGIN_PATH__\n/second\n", "/second"},
      {"  __ZORV_LOGIN_PATH__  \n/usr/bin\n", "/usr/bin"},
      {"__ZORV_LOGIN_PATH__\r\n/usr/bin  \r\n", "/usr/bin"},
      {"__ZORV_LOGIN_PATH__\n  /usr/bin:/bin \t\n", "/usr/bin:/bin"},
      {"__ZORV_LOGIN_PATH__\n/first\n__ZORV_LOGIN_PATH__\n", std::nullopt},
      {"__ZORV_LOGIN_PATH__\nbin:sbin\n", std::nullopt},
      // Empty and relative entries would find programs in the repository git works in.
      {"__ZORV_LOGIN_PATH__\n:/usr/bin:.:bin::/bin:\n", "/usr/bin:/bin"},
      {"__ZORV_LOGIN_PATH__\n.:\n", std::nullopt},
      {"__ZORV_LOGIN_PATH__\n   \n", std::nullopt},
      {"/usr/bin\n", std::nullopt},
      {"", std::nullopt},
      {"__ZORV_LOGIN_PATH__x\n/usr/bin\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_login_path_output(c.output), c.path) << c.output;
}

TEST(LoginPath, AnUnsetOrEmptyShellMeansTheDefault) {
  EXPECT_EQ(login_shell(std::nullopt), "/bin/zsh");
  EXPECT_EQ(login_shell(""), "/bin/zsh");
  EXPECT_EQ(login_shell("/bin/bash"), "/bin/bash");
}

TEST(LoginPath, AsksTheShellWithTheProbeScript) {
  zorv_testing::TempDir dir;
  // The stand-in checks its arguments and then runs the probe script as a login shell would.
  std::string shell = fake_shell(dir,
                                 "[ \"$1 $2 $3\" = '-i -l -c' ] || exit 3\n"
                                 "echo 'Good morning'\n"
                                 "PATH=/custom/bin:$PATH; export PATH\n"
                                 "eval \"$4\"\n");
  auto path = probe_login_path(LoginProbeSettings{std::nullopt, shell, 5s});
  ASSERT_TRUE(path.has_value());
  // Only the start is compared, since the rest is the PATH of the test run itself.
  EXPECT_THAT(*path, StartsWith("/custom/bin:"));
}

TEST(LoginPath, EveryFailureMeansNoValue) {
  zorv_testing::TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> term;
    std::string body;
  };
  // Three of the scripts print a well-formed answer, so the missing value can come only from TERM
  // being set, even to an empty string, or from the exit status. The first also leaves a file
  // behind if it is ever run.
  const Case cases[] = {
      {"a terminal: no shell is asked", "xterm",
       "touch \"$(dirname \"$0\")/asked\"; printf '__ZORV_LOGIN_PATH__\\n/a\\n'\n"},
      {"an empty TERM still counts", "", "printf '__ZORV_LOGIN_PATH__\\n/a\\n'\n"},
      {"a failing shell", std::nullopt, "printf '__ZORV_LOGIN_PATH__\\n/usr/bin\\n'; exit 1\n"},
      {"no marker", std::nullopt, "echo /usr/bin\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shell = fake_shell(dir, c.body);
    EXPECT_EQ(probe_login_path(LoginProbeSettings{c.term, shell, 5s}), std::nullopt);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "asked"));
  // The path has a slash, so it is not looked up on the PATH and the start itself fails.
  EXPECT_EQ(probe_login_path(LoginProbeSettings{std::nullopt, (dir.path() / "missing").string(), 5s}), std::nullopt);
}

TEST(LoginPath, AShellThatTakesTooLongIsKilled) {
  zorv_testing::TempDir dir;
  // The answer is printed at once, but sleep keeps the pipe open, so the reader never sees the end
  // of the output before the deadline of 200 ms.
  std::string shell = fake_shell(dir, "printf '__ZORV_LOGIN_PATH__\\n/usr/bin\\n'; exec sleep 30\n");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_login_path(LoginProbeSettings{std::nullopt, shell, 200ms}), std::nullopt);
  // Far below the 30 seconds of the sleep, so the probe cannot have waited for the script to end
  // by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// A quit ends a probe under way, and with the shell what it started, which would otherwise
// keep the output pipe and its reader open; no probe starts after it.
TEST(LoginPath, TheQuitEndsAProbeUnderWay) {
  zorv_testing::TempDir dir;
  const auto started = dir.path() / "started";
  // With two sleeps the shell has to stay as the parent of the first instead of replacing itself
  // with it, so killing the shell alone would leave a process that holds the pipe.
  std::string shell = fake_shell(dir, "touch '" + started.string() + "'; sleep 60; sleep 60\n");
  auto probe = std::async(std::launch::async, [&] { return probe_login_path(LoginProbeSettings{std::nullopt, shell, 60s}); });
  while (!std::filesystem::exists(started)) std::this_thread::sleep_for(5ms);
  // The file shows that the script runs, so the quit hits a probe under way and not one that has
  // yet to start.
  end_login_path_probe();
  ASSERT_EQ(probe.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(probe.get(), std::nullopt);
  EXPECT_EQ(zorv_base::settle_threads(20s), std::vector<std::string>{}) << "the pipe's reader ended";
  // Removed so that its return would reveal a newly started shell.
  std::filesystem::remove(started);
  EXPECT_EQ(probe_login_path(LoginProbeSettings{std::nullopt, shell, 60s}), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(started)) << "no shell starts after the quit";
  detail::reopen_login_path_probe_for_test();
}

}  // namespace
}  // namespace zorv_git::cli
