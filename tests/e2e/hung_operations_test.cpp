// Staging and a ref action whose git never ends (a clean filter, a hook that waits): the
// toast that shows each one and the palette cancel it; afterwards the window works again, no
// git child is left and git finds none of the program's lock files.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"

namespace {

using namespace zorv_testing::e2e;

// A repository with a program that writes its pid to .git/waiter.pid and then waits for ever,
// for a filter or a hook to run.
struct WaitingRepo {
  zorv_testing::GitRepo repo;
  std::filesystem::path pid_file = repo.path() / ".git" / "waiter.pid";
  std::filesystem::path waiter = repo.path() / ".git" / "wait-for-ever";

  WaitingRepo() {
    repo.git({"checkout", "-q", "-b", "main"});
    repo.commit_file("a.txt", "a\n", "First");
    repo.git({"branch", "topic"});
    std::ofstream(waiter) << "#!/bin/sh\necho $$ > '" << pid_file.string() << "'\nexec sleep 100000\n";
    std::filesystem::permissions(waiter, std::filesystem::perms::owner_all);
  }
  pid_t waiting() const {
    std::ifstream in(pid_file);
    pid_t pid = 0;
    return in >> pid ? pid : 0;
  }
  bool locked() const {
    for (const char* name : {"index.lock", "HEAD.lock", "refs/heads/main.lock", "refs/heads/topic.lock"})
      if (std::filesystem::exists(repo.path() / ".git" / name)) return true;
    return false;
  }
};

const Element* cancel_on_toast(const Tree& t) { return t.find_with_text("toast-action:*", "Cancel"); }

// Waits for the waiter to run and the toast to offer Cancel; gives the waiter's pid.
pid_t await_hang(Zorv& app, WaitingRepo& f, std::string_view what) {
  app.wait_for([&](const Tree& t) { return process_alive(f.waiting()) && cancel_on_toast(t) != nullptr; },
               std::string(what) + " hanging, with Cancel on its toast");
  return f.waiting();
}

// Keeps a screenshot once the toast has slid into place (it stands still for two frames).
void keep_toast_screenshot(Zorv& app, std::string_view name) {
  double last = -1;
  app.wait_for(
      [&](const Tree& t) {
        const Element* cancel = cancel_on_toast(t);
        if (!cancel) return false;
        const bool still = cancel->bounds.y == last;
        last = cancel->bounds.y;
        return still;
      },
      "the toast in place");
  app.keep_screenshot(name);
}

// The waiter and its git are gone, so are their locks and the running toast.
void await_cancelled(Zorv& app, WaitingRepo& f, pid_t waiter) {
  app.wait_for(
      [&](const Tree& t) {
        return !process_alive(waiter) && !f.locked() && cancel_on_toast(t) == nullptr &&
               processes_within(f.repo.path()).empty();
      },
      "the waiter ended, no git child, no lock and no running toast");
  EXPECT_EQ(app.tree().text_containing("failed"), nullptr) << "a cancel is not a failure";
}

TEST(HungOperations, StagingThatHangsIsCancelledFromItsToastAndFromThePalette) {
  WaitingRepo f;
  f.repo.write(".gitattributes", "hang.txt filter=hang\n");
  f.repo.git({"add", ".gitattributes"});
  f.repo.git({"commit", "-q", "-m", "Attributes"});
  f.repo.git({"config", "filter.hang.clean", f.waiter.string()});
  f.repo.write("hang.txt", "held\n");
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  app.key("ctrl+shift+c");
  app.wait_for([](const Tree& t) { return t.find_with_text("changes/change:*", "hang.txt") != nullptr; },
               "hang.txt among the changes");

  app.key("ctrl+shift+a");
  pid_t waiter = await_hang(app, f, "stage all");
  keep_toast_screenshot(app, "hung-staging");
  app.click(*cancel_on_toast(app.tree()));
  await_cancelled(app, f, waiter);
  EXPECT_EQ(f.repo.out({"status", "--porcelain"}), "?? hang.txt") << "nothing was staged";

  std::filesystem::remove(f.pid_file);
  app.key("ctrl+shift+a");
  waiter = await_hang(app, f, "stage all again");
  app.run_from_palette("Cancel the running operation");
  await_cancelled(app, f, waiter);

  // Without the filter the same action goes through: the window and its queue work again.
  f.repo.git({"config", "--unset", "filter.hang.clean"});
  app.key("ctrl+shift+a");
  app.wait_for([](const Tree& t) { return t.find_with_text("staged-changes/change:*", "hang.txt") != nullptr; },
               "hang.txt staged");
  EXPECT_EQ(f.repo.out({"status", "--porcelain"}), "A  hang.txt");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(HungOperations, ACheckoutWhoseHookHangsIsCancelledFromItsToastAndFromThePalette) {
  WaitingRepo f;
  const auto hook = f.repo.path() / ".git" / "hooks" / "post-checkout";
  std::filesystem::create_directories(hook.parent_path());
  std::filesystem::copy_file(f.waiter, hook, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  auto double_click_branch = [&](std::string_view name) {
    Tree t = app.wait_for([&](const Tree& x) { return x.find_with_text("sidebar-view/entry:*", name) != nullptr; },
                          "the branch's row");
    app.double_click(t.find_with_text("sidebar-view/entry:*", name)->bounds.center());
  };

  double_click_branch("topic");
  pid_t waiter = await_hang(app, f, "the checkout of topic");
  keep_toast_screenshot(app, "hung-checkout");
  app.click(*cancel_on_toast(app.tree()));
  await_cancelled(app, f, waiter);
  // The hook runs once HEAD has moved: the checkout stays as git leaves it when interrupted.
  EXPECT_EQ(f.repo.out({"symbolic-ref", "--short", "HEAD"}), "topic");
  EXPECT_EQ(f.repo.out({"status", "--porcelain"}), "");

  std::filesystem::remove(f.pid_file);
  app.run_from_palette("Theme: dark");
  double_click_branch("main");
  waiter = await_hang(app, f, "the checkout of main");
  keep_toast_screenshot(app, "hung-checkout-dark");
  app.run_from_palette("Cancel the running operation");
  await_cancelled(app, f, waiter);

  std::filesystem::remove(hook);
  double_click_branch("topic");
  app.wait_for([&](const Tree&) { return f.repo.out({"symbolic-ref", "--short", "HEAD"}) == "topic"; },
               "topic checked out without the hook");
  EXPECT_EQ(app.close(), 0) << app.log();
  EXPECT_EQ(processes_within(f.repo.path()), std::vector<pid_t>{});
  EXPECT_FALSE(f.locked());
}

}  // namespace
