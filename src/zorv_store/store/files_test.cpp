/*
 * Exercises the file writer against real folders, links, failures and killed processes. The
 * in-process tests check the content, the links and that temp_files finds nothing left behind. The
 * two crash tests start this test binary again as a child, steered by ZORV_ environment variables,
 * and look at the target after the child has died. Leftovers are then cleared through Store::open
 * or remove_stale_temp_files, which have to see the writer as gone.
 */
#include "zorv_store/store/files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <thread>

#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_store/store/store_testing.h"

extern char** environ;

namespace zorv_store::store {
namespace {

namespace fs = std::filesystem;
using zorv_testing::read_file;
using zorv_testing::TempDir;

// Every hidden temporary file in a folder.
std::set<std::string> temp_files(const fs::path& folder) {
  std::set<std::string> out;
  // With the error code, a folder that cannot be opened gives an empty set instead of an
  // exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string name = e.path().filename();
    if (temp_file_owner(name)) out.insert(name);
  }
  return out;
}

TEST(WriteFile, CreatesFoldersAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::path target = dir / "a" / "b" / "settings.toml";
  ASSERT_TRUE(write_file(target, "one", true));
  EXPECT_EQ(read_file(target), "one");
  // Empty content must still replace the old file: "one" becomes a file of no bytes. This call
  // also covers the path without syncing.
  ASSERT_TRUE(write_file(target, "", false));
  EXPECT_EQ(read_file(target), "");
  EXPECT_TRUE(temp_files(target.parent_path()).empty());
}

TEST(WriteFile, WritesThroughSymbolicLinks) {
  TempDir dir;
  zorv_testing::write_file(dir / "real" / "settings.toml", "old");
  fs::create_directories(dir / "config");
  fs::create_symlink(dir / "real" / "settings.toml", dir / "config" / "settings.toml");
  ASSERT_TRUE(write_file(dir / "config" / "settings.toml", "new", true));
  // Both halves matter: the link is still a link, and the new text arrived in the file it points
  // to.
  EXPECT_TRUE(fs::is_symlink(dir / "config" / "settings.toml"));
  EXPECT_EQ(read_file(dir / "real" / "settings.toml"), "new");

  // A link in a folder component is followed as well.
  fs::create_directory_symlink(dir / "real", dir / "linked");
  ASSERT_TRUE(write_file(dir / "linked" / "state.toml", "s", false));
  EXPECT_TRUE(fs::is_regular_file(dir / "real" / "state.toml"));
  // The temporary file belongs beside the resolved target, so both the link's folder and the real
  // one are checked for leftovers.
  EXPECT_TRUE(temp_files(dir / "real").empty());
  EXPECT_TRUE(temp_files(dir / "config").empty());
}

TEST(WriteFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  TempDir dir;
  zorv_testing::write_file(dir / "file", "x");
  // "file" is a regular file, so the failure comes from preparing the parent folder, before a
  // temporary file is made.
  auto no_folder = write_file(dir / "file" / "settings.toml", "new", true);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), std::errc::not_a_directory);

  // The temporary file cannot be made beside a file of /proc, even by root.
  std::string before = read_file("/proc/self/comm");
  EXPECT_FALSE(write_file("/proc/self/comm", "x", true));
  EXPECT_EQ(read_file("/proc/self/comm"), before);

  // Renaming a file over a folder fails after the content was written: it is cleaned up.
  fs::create_directories(dir / "target" / "inside");
  auto over_folder = write_file(dir / "target", "content", true);
  ASSERT_FALSE(over_folder);
  EXPECT_TRUE(temp_files(dir.path()).empty());

  // The explicit length 3 keeps the NUL inside the string; a bare literal would end at "a".
  auto nul = write_file(std::string("a\0b", 3), "x", false);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), make_error_code(IoErrc::PathHasNul));

  auto err = write(dir / "file" / "x.toml", "y");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), "could not write " + (dir / "file" / "x.toml").string());
}

TEST(WriteFile, TemporaryNamesAndStaleOnes) {
  EXPECT_EQ(temp_file_owner(".settings.toml.4242.7.tmp"), 4242);
  // Without ".tmp" the last piece is "toml", which is not a number. The next two names fail for
  // lacking the leading dot and for having "a" where the process id belongs.
  EXPECT_EQ(temp_file_owner(".settings.toml.tmp"), std::nullopt);
  EXPECT_EQ(temp_file_owner("settings.toml.1.2.tmp"), std::nullopt);
  EXPECT_EQ(temp_file_owner(".x.a.2.tmp"), std::nullopt);

  TempDir dir;
  // pid 1 is alive, this process too; a reaped child is not.
  pid_t dead = ::fork();
  // _exit skips the exit handlers and buffered output that the child shares with the test process.
  // The wait that follows is needed as well: an unreaped child still answers kill with signal 0
  // and would count as alive.
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  std::string stale = fmt::format(".state.toml.{}.1.tmp", dead);
  // For a user other than root, probing pid 1 gives EPERM and not success, so this name also
  // covers that branch.
  std::string live = ".state.toml.1.1.tmp";
  std::string own = fmt::format(".state.toml.{}.9.tmp", ::getpid());
  for (const auto& name : {stale, live, own}) zorv_testing::write_file(dir / name, "partial");
  remove_stale_temp_files(dir.path());
  EXPECT_EQ(temp_files(dir.path()), (std::set<std::string>{live, own}));

  // A stale file of our own name does not disturb the next write.
  ASSERT_TRUE(write_file(dir / "state.toml", "whole", false));
  EXPECT_EQ(read_file(dir / "state.toml"), "whole");
}

TEST(WriteFile, AWriterKilledHalfWayLeavesTheOldFileAndItsLeftoverGoesAtTheNextStart) {
  testing::TestDirs t;
  fs::path target = t.dirs.settings_path();
  zorv_testing::write_file(target, "# old\n");
  auto env = testing::child_env("crash-write", t.dirs);
  env.emplace_back("ZORV_TEST_TARGET", target);
  env.emplace_back("ZORV_TEST_SIZE", "1048576");
  auto result = zorv_testing::run({testing::self_exe()}, {.cwd = {}, .input = {}, .env = env});
  // SIGXFSZ is raised by a write beyond the file size limit; the status is 128 plus the signal's
  // number, as in a shell.
  EXPECT_EQ(result.status, 128 + SIGXFSZ) << result.err;
  EXPECT_EQ(read_file(target), "# old\n");
  auto left = temp_files(target.parent_path());
  ASSERT_EQ(left.size(), 1u);
  // Half of the 1048576 bytes asked for reached the temporary file, which shows that the writer
  // died in the middle of the content and before the rename.
  EXPECT_EQ(fs::file_size(target.parent_path() / *left.begin()), 524288u);

  // Opening the store is what clears the leftover; the test does not call remove_stale_temp_files
  // itself.
  auto store = Store::open(t.dirs, GitLauncher{});
  ASSERT_TRUE(store.has_value());
  EXPECT_TRUE(temp_files(target.parent_path()).empty());
}

TEST(WriteFile, KilledAtAnyMomentTheFileIsWholeOldOrWholeNew) {
  TempDir dir;
  fs::path target = dir / "state.toml";
  const size_t size = 1 << 18;
  // A fixed seed repeats the same sequence of delays on every run, though the moment the kill
  // lands still varies with scheduling.
  std::mt19937 rng(7);
  for (int round = 0; round < 6; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe. The parent closes its own write end after the
    // spawn, so a child that dies early makes read return 0 and fails the assertion instead of
    // hanging the test.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string exe = testing::self_exe();
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.push_back("ZORV_STORE_CHILD=churn");
    env_text.push_back("ZORV_TEST_TARGET=" + target.string());
    env_text.push_back(fmt::format("ZORV_TEST_SIZE={}", size));
    // Pointers are taken once env_text has stopped growing, since a later push_back could move the
    // strings and leave them dangling. The list must end in a null pointer.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The child's standard output also carries the test framework's banner.
    char ready = 0;
    while (ready != '\x01') ASSERT_EQ(::read(out[0], &ready, 1), 1);
    ::close(out[0]);
    // Waits between 0 and 2999 microseconds, so that the kills land at different points of the
    // child's writing.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string content = read_file(target);
    // Both contents have 1 << 18, or 262144, bytes, so a shorter file is a torn write. The
    // comparison below also catches a mix of the two letters.
    ASSERT_EQ(content.size(), size);
    EXPECT_TRUE(content == std::string(size, 'a') || content == std::string(size, 'b'));
  }
  // Runs after the last round, when each child has been reaped and its process id no longer
  // answers.
  remove_stale_temp_files(dir.path());
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST(ReadText, RefusesTextThatIsNotUtf8) {
  TempDir dir;
  zorv_testing::write_file(dir / "bad", "a\xff");
  auto text = read_text(dir / "bad");
  ASSERT_FALSE(text);
  EXPECT_EQ(system_error_text(text.error()), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_text(dir / "missing").error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace zorv_store::store
