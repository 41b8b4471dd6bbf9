/*
 * Tests how the folders follow from the environment, how paths gain and lose their tilde, and how
 * the instance lock behaves between processes. The environment tests change real process variables
 * through `Env`, which restores them at the end of its scope. The lock test starts this same test
 * binary again as a child and reads the outcome from its exit status, so it depends on the child
 * mode `lock` and the numbers that mode returns.
 */
#include "zorv_store/store/dirs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_store/store/instance_lock.h"
#include "zorv_store/store/test_support.h"

namespace zorv_store::store {
namespace {

using ::testing::HasSubstr;

// Sets environment variables for one test and puts the old values back.
class Env {
 public:
  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    // The old value is saved before the change, with none for a variable that was unset. Just the
    // pointer to the name is kept, so the name must outlive this object, as a literal does.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~Env() {
    // Undoing in reverse order matters when a name was set twice: the value saved first is written
    // last and wins.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      it->second ? ::setenv(it->first, it->second->c_str(), 1) : ::unsetenv(it->first);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(Dirs, FromEnvironment) {
  struct Case {
    std::optional<std::string> home, config, state;
    const char* want_config;
    const char* want_state;
  };
  // A relative or empty base folder is ignored in favour of the one below HOME, separately for
  // each variable: in the second case `relative/conf` is dropped while `/tmp/s` is used.
  const Case cases[] = {
      {"/home/u", std::nullopt, std::nullopt, "/home/u/.config/lorvandel", "/home/u/.local/state/lorvandel"},
      {"/home/u", "relative/conf", "/tmp/s", "/home/u/.config/lorvandel", "/tmp/s/lorvandel"},
      {"/home/u", "", "", "/home/u/.config/lorvandel", "/home/u/.local/state/lorvandel"},
      {"/home/u", "/x/conf", std::nullopt, "/x/conf/lorvandel", "/home/u/.local/state/lorvandel"},
  };
  for (const Case& c : cases) {
    Env env;
    env.set("HOME", c.home);
    env.set("XDG_CONFIG_HOME", c.config);
    env.set("XDG_STATE_HOME", c.state);
    auto dirs = Dirs::from_env();
    ASSERT_TRUE(dirs.has_value());
    EXPECT_EQ(dirs->config, c.want_config);
    EXPECT_EQ(dirs->state, c.want_state);
    EXPECT_EQ(dirs->home, c.home.value());
  }
}

TEST(Dirs, HomeFolderRules) {
  {
    Env env;
    env.set("HOME", "relative/home");
    // An absolute configuration folder does not make up for the relative HOME.
    env.set("XDG_CONFIG_HOME", "/abs/conf");
    auto dirs = Dirs::from_env();
    ASSERT_FALSE(dirs.has_value());
    EXPECT_EQ(dirs.error().message(), "could not find the home directory");
  }
  {
    // An empty HOME falls back to the password database.
    Env env;
    env.set("HOME", "");
    auto dirs = Dirs::from_env();
    ASSERT_TRUE(dirs.has_value());
    ASSERT_TRUE(dirs->home.has_value());
    EXPECT_EQ(dirs->home->native()[0], '/');
  }
}

TEST(Dirs, PathsWithTilde) {
  Dirs dirs{"/c", "/s", std::filesystem::path("/home/u")};
  EXPECT_EQ(dirs.profile_path("work"), "/c/profiles/work.toml");
  EXPECT_EQ(dirs.tilde_path("/home/u"), "~");
  EXPECT_EQ(dirs.tilde_path("/home/u/"), "~");
  EXPECT_EQ(dirs.tilde_path("/home/u/src/a"), "~/src/a");
  EXPECT_EQ(dirs.tilde_path("/home/user2/x"), "/home/user2/x");
  EXPECT_EQ(dirs.tilde_path("/home/u/bad\xff"), std::nullopt);
  EXPECT_EQ(dirs.tilde_path("/srv/bad\xff"), std::nullopt);

  EXPECT_EQ(dirs.expand_path("~/src/a"), std::filesystem::path("/home/u/src/a"));
  EXPECT_EQ(dirs.expand_path("~"), std::filesystem::path("/home/u"));
  EXPECT_EQ(dirs.expand_path("/srv/a"), std::filesystem::path("/srv/a"));
  EXPECT_EQ(dirs.expand_path("src/a"), std::nullopt);
  EXPECT_EQ(dirs.expand_path("~user/a"), std::nullopt);
  EXPECT_EQ(dirs.expand_path(""), std::nullopt);
  EXPECT_EQ((Dirs{"/c", "/s", std::nullopt}.expand_path("~/a")), std::nullopt);
}

TEST(InstanceLock, KeepsASecondProcessOutUnlessItRunsBeside) {
  testing::TestDirs t;
  // This text must still be there at the end, so taking the lock may neither truncate nor rewrite
  // the file.
  zorv_testing::write_file(t.dirs.lock_path(), "left alone");
  auto child = [&](bool beside) {
    auto env = testing::child_env("lock", t.dirs);
    // An empty value is enough, since the child checks just whether the variable exists.
    if (beside) env.emplace_back("ZORV_SECOND_INSTANCE", "");
    return zorv_testing::run({testing::self_exe()}, {.cwd = {}, .input = {}, .env = env}).status;
  };
  {
    auto lock = InstanceLock::acquire(t.dirs);
    ASSERT_TRUE(lock.has_value()) << lock.error().message();
    ASSERT_TRUE(lock->has_value());
    EXPECT_EQ(child(false), 2);
    // Beside the first, the second runs its own store on the same files.
    EXPECT_EQ(child(true), 3);
    EXPECT_THAT(zorv_testing::read_file(t.dirs.settings_path()), HasSubstr("theme = \"dark\""));
    // Within the process a second acquisition does not succeed either.
    auto again = InstanceLock::acquire(t.dirs);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->has_value());
  }
  // The lock went with the scope above, so the child can now take it and ends with 0.
  EXPECT_EQ(child(false), 0);
  EXPECT_EQ(zorv_testing::read_file(t.dirs.lock_path()), "left alone");
}

TEST(InstanceLock, StateFolderThatCannotBeCreated) {
  zorv_testing::TempDir root;
  // A plain file stands where a parent folder is needed, so creating the state folder fails
  // whatever the permissions are. The error names the lock file, not the folder.
  zorv_testing::write_file(root / "file", "");
  Dirs dirs{root / "c", root / "file" / "state", root.path()};
  auto lock = InstanceLock::acquire(dirs);
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().message(), "could not create " + (root / "file" / "state" / "instance.lock").string());
}

}  // namespace
}  // namespace zorv_store::store
