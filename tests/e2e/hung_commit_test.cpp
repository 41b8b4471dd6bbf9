// A commit whose pre-commit hook never ends: the commit box's own button and the palette
// cancel it, and quitting ends one that is still running; none of them leaves a git process or
// the index lock behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <charconv>
#include <fstream>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"

namespace {

using namespace zorv_testing::e2e;

struct HungRepo {
  zorv_testing::GitRepo repo;
  std::filesystem::path pid_file = repo.path() / ".git" / "hook.pid";
  std::filesystem::path lock = repo.path() / ".git" / "index.lock";

  HungRepo() {
    repo.commit_file("a.txt", "a\n", "First");
    repo.write("a.txt", "b\n");
    repo.git({"add", "a.txt"});
    const auto hook = repo.path() / ".git" / "hooks" / "pre-commit";
    std::ofstream(hook) << "#!/bin/sh\necho \"checking, for ever\" >&2\necho $$ > .git/hook.pid\nexec sleep 100000\n";
    std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  }
  // The hook's process id, once it runs.
  pid_t hook() const {
    std::ifstream in(pid_file);
    pid_t pid = 0;
    return in >> pid ? pid : 0;
  }
};

// Commits with the key and waits for the hook to hang.
pid_t start_hung_commit(Zorv& app, HungRepo& f) {
  std::filesystem::remove(f.pid_file);
  app.click(app.wait_for_element("commit-summary"));
  app.wait_for([](const Tree& t) { return t.has_focus("commit-summary"); }, "the summary field focused");
  app.key("ctrl+Return");
  app.wait_for([&](const Tree&) { return f.hook() > 0; }, "the hook running");
  app.wait_for([](const Tree& t) { return t.text("Cancel", t.find("commit")); }, "the commit button turned Cancel");
  return f.hook();
}

void wait_cancelled(Zorv& app, HungRepo& f, pid_t hook) {
  app.wait_for([&](const Tree& t) { return !process_alive(hook) && !std::filesystem::exists(f.lock) && t.text("Commit", t.find("commit")); },
               "the hook ended, the lock gone and the button back");
}

TEST(HungCommit, TheCommitButtonAndThePaletteCancelItAndQuittingEndsItsChildren) {
  HungRepo f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  app.key("ctrl+shift+c");
  app.click(app.wait_for_element("commit-summary"));
  app.wait_for([](const Tree& t) { return t.has_focus("commit-summary"); }, "the summary field focused");
  app.type("Never lands");
  app.wait_for([](const Tree& t) { return t.text("Never lands", t.find("commit-summary")); }, "the summary typed");

  pid_t hook = start_hung_commit(app, f);
  app.keep_screenshot("hung-commit");
  app.click(app.wait_for_element("commit"));
  wait_cancelled(app, f, hook);
  EXPECT_EQ(f.repo.out({"rev-list", "--count", "HEAD"}), "1") << "nothing was committed";
  EXPECT_EQ(f.repo.out({"diff", "--cached", "--name-only"}), "a.txt") << "the staged change stays";

  hook = start_hung_commit(app, f);
  app.run_from_palette("Cancel the running commit");
  wait_cancelled(app, f, hook);

  // Left running at quit: the program ends it, and nothing of it stays.
  hook = start_hung_commit(app, f);
  EXPECT_EQ(app.close(), 0) << app.log();
  EXPECT_FALSE(process_alive(hook));
  EXPECT_EQ(processes_within(f.repo.path()), std::vector<pid_t>{}) << "no git child is left";
  EXPECT_FALSE(std::filesystem::exists(f.lock)) << "and no index.lock";
  EXPECT_EQ(f.repo.out({"status", "--porcelain"}), "M  a.txt") << "git works in the repository again";
}

}  // namespace
