// The program as a process: command-line errors, the single-instance lock and start failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_store/store/instance_lock.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs argv as a child process and returns its exit status with its standard output and standard
// error. The environment is taken by value, so a test can extend its own copy between two runs.
zorv_testing::RunResult run(const std::vector<std::string>& argv, std::vector<std::pair<std::string, std::string>> env) {
  zorv_testing::RunOptions options;
  options.env = std::move(env);
  return zorv_testing::run(argv, options);
}

// No window can open: the run ends at the display step at the latest.
const std::vector<std::pair<std::string, std::string>> kNoDisplay = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "dummy"}, {"ZORV_DISPLAY", "nowhere"}};

// Bad arguments end main with status 1 before the run function is reached, so no display is
// involved. The error text is compared whole: a stray log line on standard error would fail the
// test too.
TEST(Program, CommandLineErrorsPrintTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string cause;
  };
  // A lone "-" counts as an option and not as a repository, and an option between two repositories
  // does not hide the second. The byte 0xFF is not valid UTF-8 and is reported as the replacement
  // character U+FFFD, EF BF BD in bytes.
  const Case cases[] = {
      {{"--hlep"}, "unknown option \"--hlep\""},
      {{"-"}, "unknown option \"-\""},
      {{"a", "--bench", "b"}, "only one repository can be opened, but \"b\" was given as well"},
      {{"a", "--\xff"}, "unknown option \"--\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {ZORV_PROGRAM};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = run(argv, kNoDisplay);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err,
              "Error: usage: zorv [<repo>] [--bench]   (without <repo>, the repo that was open last)\n\nCaused by:\n    " +
                  c.cause + "\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST(Program, HelpGoesToStandardOutputAndSucceeds) {
  // The last case shows that help wins over a repository and another option. The first element
  // spells out its type because the loop cannot deduce one from bare braces.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"-h"}, {"some/repo", "--bench", "-h"}}) {
    std::vector<std::string> argv = {ZORV_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = run(argv, kNoDisplay);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(result.out, ::testing::StartsWith(
                                "usage: zorv [<repo>] [--bench]   (without <repo>, the repo that was open last)\n"));
    // Each variable must start a help line, indented by two spaces. The space after the name keeps
    // a longer name from matching.
    for (const char* variable : {"ZORV_LOG", "ZORV_SECOND_INSTANCE", "ZORV_WINDOW_SIZE", "ZORV_DISPLAY", "ZORV_SHOW",
                                 "ZORV_UPDATE_FEED", "ZORV_QUIT_AFTER_FIRST_ROWS", "ZORV_BENCH_SCROLL_SECONDS"})
      EXPECT_THAT(result.out, HasSubstr(std::string("\n  ") + variable + " ")) << variable;
  }
}

TEST(Program, ASecondInstanceStopsUnlessAsked) {
  zorv_testing::TempDir tmp;
  auto state_home = tmp.path() / "state";
  // The state folder must be the one the child derives from XDG_STATE_HOME below, or the two would
  // not compete for the same lock.
  zorv_store::store::Dirs dirs{tmp.path() / "config" / "lorvandel", state_home / "lorvandel", tmp.path()};
  auto lock = zorv_store::store::InstanceLock::acquire(dirs);
  // Two layers: the call can fail, or it can succeed without giving a lock. The test process must
  // really hold it while both children run.
  ASSERT_TRUE(lock.has_value() && lock->has_value());
  auto env = kNoDisplay;
  env.emplace_back("XDG_STATE_HOME", state_home.string());
  env.emplace_back("XDG_CONFIG_HOME", (tmp.path() / "config").string());

  auto second = run({ZORV_PROGRAM}, env);
  // Main itself returns only 0 or 1, so status 2 comes from within the run function.
  EXPECT_EQ(second.status, 2);
  EXPECT_THAT(second.err, HasSubstr("ERROR zorv_app::app: Lorvandel is already running"));
  EXPECT_THAT(second.err, Not(HasSubstr("could not start")));

  env.emplace_back("ZORV_SECOND_INSTANCE", "");
  auto beside = run({ZORV_PROGRAM}, env);
  // The status is the same as for the refused instance; only the messages show that this one got
  // past the lock and failed later.
  EXPECT_EQ(beside.status, 2);
  EXPECT_THAT(beside.err, HasSubstr("WARN zorv_app::app: running beside another instance; the two share their files"));
  EXPECT_THAT(beside.err, HasSubstr("ERROR zorv_app::app: Lorvandel could not start"));
}

// A relative HOME is not accepted as a home folder. The failure to load the profiles is logged but
// does not end the program, which goes on until the start itself fails; the second message proves
// that.
TEST(Program, WithoutAHomeFolderItStillTriesToStart) {
  auto result = run({ZORV_PROGRAM}, {{"HOME", "relative/home"},
                                     {"DISPLAY", ""},
                                     {"WAYLAND_DISPLAY", ""},
                                     {"SDL_VIDEODRIVER", "dummy"},
                                     {"ZORV_DISPLAY", "nowhere"}});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("ERROR zorv_app::app: the profiles could not be loaded error=could not find the "
                                    "home directory"));
  EXPECT_THAT(result.err, HasSubstr("Lorvandel could not start"));
}

}  // namespace
