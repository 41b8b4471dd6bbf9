// The start screens in the running program: the first run on an empty home, the welcome
// screen, and screens ZORV_SHOW names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using namespace zorv_testing::e2e;
namespace fs = std::filesystem;

// A repository that already has one commit, so HEAD resolves from the start. `file` holds "one\n"
// and the commit's subject is "First".
struct Repo : zorv_testing::GitRepo {
  explicit Repo(std::string_view file) { commit_file(file, "one\n", "First"); }
};

// Both runs share one Desktop, so the second starts from what the first saved. The inner block
// ends the first run before its state file is read and the program starts again.
TEST(FirstRun, AProfileAndItsRepositoriesThenNoOnboardingAfterARestart) {
  Repo repo("a.txt");
  zorv_testing::TempDir plain("plain-folder");
  DesktopOptions options;
  options.portal = true;
  Desktop desk(options);
  {
    Zorv app = desk.start();
    app.wait_for_text("Welcome to Lorvandel");
    app.click(app.wait_for_element("onboarding-next"));
    app.wait_for_text("Your profile");
    app.type("Work");
    // The field is found by the text it shows before the edit, so this wait also checks that the
    // identity was filled in beforehand.
    app.click_into(app.wait_for_text("Ada Lovelace"));
    app.type("Grace Hopper");
    app.click_into(app.wait_for_text("ada@example.com"));
    app.type("grace@example.com");
    app.click(app.wait_for_element("onboarding-next"));
    app.wait_for_text("Your repositories");
    // The repositories step is already on screen here, so Continue must have written the profile
    // by the time that step shows. The file is still named personal.toml although the profile's
    // name was changed to "Work".
    std::string profile = zorv_testing::read_file(desk.config_dir() / "profiles" / "personal.toml");
    EXPECT_THAT(profile, HasSubstr("Work"));
    EXPECT_THAT(profile, HasSubstr("Grace Hopper"));
    EXPECT_THAT(profile, HasSubstr("grace@example.com"));

    // Queued before the click, so that the answer is ready when the program asks for folders. It
    // mixes a repository with a plain folder: the second must be named in the notice without
    // stopping the first from being added.
    desk.portal()->queue_chooser_answer({repo.path().string(), plain.path().string()});
    app.click(app.wait_for_element("onboarding-add"));
    app.wait_for(
        [&](const Tree& t) {
          return t.text_containing(plain.path().string() + " is not a Git repository, so it was left out.") != nullptr;
        },
        "the notice naming the plain folder");
    app.wait_for_element("onboarding-repos");
    app.keep_screenshot("repositories");
    app.click(app.wait_for_element("onboarding-next"));
    app.wait_until_gone("onboarding");
    app.wait_for_title(repo.path().filename().string());
    EXPECT_EQ(app.close(), 0) << app.log();
  }
  EXPECT_THAT(zorv_testing::read_file(desk.state_dir() / "state.toml"), HasSubstr("onboarded = true"));
  Zorv again = desk.start();
  // Waiting for the title first gives the next check its meaning: before the window has settled,
  // onboarding could be missing merely because nothing is drawn yet.
  again.wait_for_title(repo.path().filename().string());
  EXPECT_EQ(again.tree().find("onboarding"), nullptr);
  EXPECT_EQ(again.close(), 0) << again.log();
}

// On a desktop without a file-chooser portal (no session bus here) the repositories step says
// that the chooser could not open, and how to open a repository; the welcome screen after it
// still says so.
TEST(FirstRun, WithoutAFolderChooserTheNoticeNamesTheCommandLine) {
  Desktop desk;
  Zorv app = desk.start();
  app.wait_for_text("Welcome to Lorvandel");
  app.click(app.wait_for_element("onboarding-next"));
  app.wait_for_text("Your profile");
  app.click(app.wait_for_element("onboarding-next"));
  app.wait_for_text("Your repositories");
  app.click(app.wait_for_element("onboarding-add"));
  // Stops at the bracket, so the reason that follows it is left unchecked.
  const std::string said = "The folder chooser could not be opened (";
  // The gap before <folder> is a no-break space; an ordinary space here would not match the
  // notice.
  const std::string way_out = "Open a repository by naming its folder on the command line: zorv\u00A0<folder>";
  // Builds a predicate for one screen's notice. `where` is copied because the returned lambda
  // outlives this call, while the two texts are locals of the test and can be held by reference.
  // Both texts must lie within the notice element, not just somewhere in the window.
  auto says = [&](std::string_view where) {
    return [&, where](const Tree& x) {
      const Element* notice = x.find(where);
      return notice && x.text_containing(said, notice) && x.text_containing(way_out, notice);
    };
  };
  app.wait_for(says("onboarding/chooser-notice"), "the notice of the repositories step");
  app.keep_screenshot("no-chooser-onboarding");
  app.click(app.wait_for_element("onboarding-next"));
  app.wait_until_gone("onboarding");
  app.wait_for(says("welcome/chooser-notice"), "the notice on the welcome screen");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// The profile step moves as a sheet does: Tab to the next field, Shift-Tab back, Enter
// presses Continue.
TEST(FirstRun, TheProfileStepMovesWithTabAndContinuesWithEnter) {
  Desktop desk;
  Zorv app = desk.start();
  // Return goes to whatever holds the keyboard, so the button must have it before the key is sent.
  app.wait_for([](const Tree& t) { return t.has_focus("onboarding-next"); }, "the keyboard on Get started");
  app.key("Return");
  app.wait_for_text("Your profile");
  app.type("Work");
  app.key("Tab");
  app.type("Grace Hopper");
  app.key("Tab");
  app.type("grace@example.com");
  // Goes back from the address to the name, where the typed " Jr" must land after the existing
  // text: "Grace Hopper" becomes "Grace Hopper Jr". Replacing the text or typing at its start
  // would fail the check below.
  app.key("shift+Tab");
  app.type(" Jr");
  app.key("Return");
  app.wait_for_text("Your repositories");
  const std::string profile = zorv_testing::read_file(desk.config_dir() / "profiles" / "personal.toml");
  // The quotes are part of each match, so the whole stored value has to equal the typed text;
  // leftovers of the earlier value would fail.
  for (const char* typed : {"\"Work\"", "\"Grace Hopper Jr\"", "\"grace@example.com\""}) {
    EXPECT_THAT(profile, HasSubstr(typed));
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

// With no repository open the window's root holds the keyboard, so that the window's keys
// work on the welcome screen: at the start, after the palette, the picker and the folder
// chooser.
TEST(FirstRun, TheWelcomeScreenKeepsTheWindowsKeys) {
  DesktopOptions options;
  options.portal = true;
  Desktop desk(options);
  // Written before the start, so the program skips onboarding and, with no repository recorded,
  // comes up on the welcome screen.
  zorv_testing::write_file(desk.state_dir() / "state.toml", "version = 1\nonboarded = true\n");
  Zorv app = desk.start();
  app.wait_for_element("welcome");
  // Waits instead of checking once, since the keyboard may return to the root a moment after an
  // overlay has gone. `when` only labels a failure.
  auto on_root = [&](std::string_view when) {
    app.wait_for([](const Tree& t) { return t.focused == "shell-focus"; },
                 std::string("the root's keyboard ") + std::string(when));
  };
  on_root("at the start");
  app.key("ctrl+k");
  app.wait_for([](const Tree& t) { return t.has_focus("palette"); }, "the palette");
  app.key("Escape");
  app.wait_until_gone("palette");
  on_root("after the palette");
  app.key("ctrl+o");
  app.wait_for([](const Tree& t) { return t.has_focus("repo-picker"); }, "the picker");
  app.key("Escape");
  app.wait_until_gone("repo-picker");
  on_root("after the picker");
  // An empty list of folders stands for a chooser that was cancelled.
  desk.portal()->queue_chooser_answer({});
  app.click(app.wait_for_element("welcome-add"));
  // Polls the portal's record of calls and ignores the tree. Without this wait the focus check
  // below could pass before the chooser had even been asked for.
  app.wait_for(
      [&](const Tree&) {
        auto calls = desk.portal()->calls();
        return std::find(calls.begin(), calls.end(), "FileChooser.OpenFile") != calls.end();
      },
      "the folder chooser asked and cancelled");
  on_root("after the chooser");
  // Focus on the root is not the whole promise: this shows that a window key still acts after the
  // chooser.
  app.key("ctrl+o");
  app.wait_for([](const Tree& t) { return t.has_focus("repo-picker"); }, "the picker again");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(FirstRun, SkipSetupShowsTheWelcomeScreen) {
  Desktop desk;
  Zorv app = desk.start();
  app.click(app.wait_for_element("onboarding-skip"));
  app.wait_until_gone("onboarding");
  app.wait_for_element("welcome-mark");
  app.wait_for_text("A fast, offline-first Git client.");
  app.wait_for_text("or drop a folder anywhere");
  app.wait_for_text("Open a repository…");
  Tree tree = app.tree();
  // Fatal, because the next line dereferences the same lookup.
  ASSERT_NE(tree.find("welcome-add"), nullptr);
  EXPECT_THAT(tree.text_of(*tree.find("welcome-add")), HasSubstr("O"));
  EXPECT_NE(tree.find("welcome-clone"), nullptr);
  app.keep_screenshot("welcome");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// The repository open last is remembered by its absolute path: a relative one in state.toml is
// no repository, whatever the working folder holds under that name.
TEST(FirstRun, ARelativeUnlistedRepoOpensNothing) {
  Repo repo("a.txt");
  Desktop desk;
  zorv_testing::write_file(desk.state_dir() / "state.toml",
                           "version = 1\nonboarded = true\nunlisted_repo = \"" + repo.path().filename().string() + "\"\n");
  // Starting in the parent folder makes the bare name point at a real repository. From another
  // folder the name would lead nowhere, and the test would pass even if relative paths were
  // accepted.
  StartOptions in_parent;
  in_parent.cwd = repo.path().parent_path();
  Zorv app = desk.start({}, in_parent);
  app.wait_for_element("welcome");
  EXPECT_EQ(app.tree().find("commits"), nullptr);
  EXPECT_EQ(app.close(), 0) << app.log();
}

// A Wayland compositor without a seat, where SDL 2.26 would crash as it starts, is refused
// with the start's error: no crash, and no crash report to offer next time.
TEST(StartUnderWayland, ACompositorWithoutASeatEndsTheStartWithAnErrorNotACrash) {
  Repo repo("a.txt");
  DesktopOptions seatless;
  seatless.wayland = true;
  seatless.wayland_seat = false;
  Desktop desk(seatless);
  StartOptions start;
  // The start is refused before a window exists, so waiting for one would not end well; the test
  // waits for the exit instead.
  start.wait_for_window = false;
  start.dump_tree = false;
  Zorv app = desk.start({repo.path().string()}, start);
  EXPECT_EQ(app.wait_exit(), 2) << app.log();
  EXPECT_THAT(app.log(), HasSubstr("Lorvandel could not start"));
  EXPECT_THAT(app.log(), HasSubstr("the Wayland compositor offers no seat"));
  EXPECT_FALSE(fs::exists(desk.state_dir() / "crash-reports"));
}

// What the program must leave alone: HEAD, the refs, the index and the reflogs.
std::string repo_state(const zorv_testing::GitRepo& repo) {
  // The parts back each other up. Checking out another branch at the same commit leaves the hash
  // from rev-parse unchanged, for instance, but adds an entry to HEAD's reflog. The index listing
  // shows staged changes, not unstaged edits in the working folder.
  return repo.out({"rev-parse", "HEAD"}) + "\n" + repo.out({"for-each-ref"}) + "\n" + repo.out({"ls-files", "-s"}) +
         "\n" + repo.out({"reflog", "show", "--all"});
}

TEST(StartScreens, EachValueShowsItsScreenAndLeavesTheRepositoryAlone) {
  Repo repo("a.txt");
  // Made before the second commit, so `side` lacks b.txt. That file is then both the head commit's
  // file and the one difference between `side` and HEAD, which the blame, history and compare
  // cases look for.
  repo.git({"branch", "side"});
  repo.commit_file("b.txt", "two\n", "Second");
  const std::string before = repo_state(repo);
  struct Case {
    std::string value;
    std::string what;
    std::function<bool(const Tree&)> shows;
  };
  // The values that change the saved layout come last: later runs start from it.
  const std::vector<Case> cases = {
      {"picker", "the picker's rows", [](const Tree& t) { return t.find("repo-picker/repo:0"); }},
      {"profiles", "the profile list", [](const Tree& t) { return t.find("picker-profiles/profile:0"); }},
      {"settings:PROFILES", "the Profiles pane", [](const Tree& t) { return t.find("settings-profiles"); }},
      {"menu", "the commit menu", [](const Tree& t) { return t.find("menu-panel:0/item:0"); }},
      {"notice", "the running notice", [](const Tree& t) { return t.text_containing("Fetching origin… 42%"); }},
      {"blame", "the blame of the head commit's file",
       [](const Tree& t) { return t.find("explore/blamed-lines") && t.text_containing("b.txt", t.find("explore")); }},
      {"history", "the history of the head commit's file",
       [](const Tree& t) { return t.find("explore/revisions") && t.text_containing("b.txt", t.find("explore")); }},
      {"compare:side:HEAD", "side compared with HEAD",
       [](const Tree& t) { return t.find("explore/compared-files") && t.text_containing("b.txt", t.find("explore/compared-files")); }},
      {"no-panes", "no sidebar and no inspector",
       [](const Tree& t) { return t.find("commits/commit:0") && !t.find("sidebar-column") && !t.find("inspector-column"); }},
  };
  // Shared by all the cases, so layout saved by one run carries into the next; that is why the
  // order of the list matters.
  Desktop desk;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    StartOptions show;
    show.env = {{"ZORV_SHOW", c.value}};
    Zorv app = desk.start({repo.path().string()}, show);
    // Several cases return a pointer from a lookup, which std::function<bool> converts: null means
    // not shown yet.
    app.wait_for([&](const Tree& t) { return c.shows(t); }, c.what);
    EXPECT_EQ(app.close(), 0) << app.log();
    // Compared after the program has closed, so that changes made while shutting down count too.
    EXPECT_EQ(repo_state(repo), before);
  }
}

// "run:" sends a command once the history is loaded.
TEST(StartScreens, RunToggleSidebarActsAndLeavesTheRepositoryAlone) {
  Repo repo("a.txt");
  const std::string before = repo_state(repo);
  Desktop desk;
  StartOptions show;
  show.env = {{"ZORV_SHOW", "run:view.toggle-sidebar"}};
  Zorv app = desk.start({repo.path().string()}, show);
  // The sidebar is also absent before the window is filled, so a commit row is awaited first.
  app.wait_for_element("commits/commit:0");
  app.wait_until_gone("sidebar-column");
  EXPECT_EQ(app.close(), 0) << app.log();
  EXPECT_EQ(repo_state(repo), before);
  EXPECT_THAT(zorv_testing::read_file(desk.state_dir() / "state.toml"), HasSubstr("sidebar_hidden = true"));
}

TEST(StartScreens, RunFetchFetchesOnceFromTheOrigin) {
  Repo origin("a.txt");
  zorv_testing::TempDir work_root("work");
  fs::path work = work_root.path() / "work";
  ASSERT_TRUE(zorv_testing::run({"git", "clone", "-q", "file://" + origin.path().string(), work.string()}).ok());
  // Each fetch runs the origin's upload-pack once: a wrapper counts them.
  fs::path count = work_root.path() / "fetches";
  fs::path wrapper = work_root.path() / "upload-pack";
  // Adds one line per run, then hands over to the real command with its arguments intact, so the
  // fetch itself still works.
  zorv_testing::write_file(wrapper, "#!/bin/sh\necho fetch >> \"" + count.string() + "\"\nexec git-upload-pack \"$@\"\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  zorv_testing::RunOptions in_work;
  in_work.cwd = work;
  ASSERT_TRUE(zorv_testing::run({"git", "config", "remote.origin.uploadpack", wrapper.string()}, in_work).ok());
  // Committed after the clone, so the clone lacks it until a fetch brings it in.
  std::string newer = origin.commit_file("b.txt", "two\n", "Second");
  Desktop desk;
  StartOptions show;
  show.env = {{"ZORV_SHOW", "run:repo.fetch"}};
  Zorv app = desk.start({work.string()}, show);
  // The clone points origin/HEAD at the origin's current branch, which spares the test from
  // knowing that branch's name. The output keeps git's final newline, hence the "\n" added in the
  // comparison.
  auto tracked = [&] { return zorv_testing::run({"git", "rev-parse", "refs/remotes/origin/HEAD"}, in_work).out; };
  app.wait_for([&](const Tree&) { return tracked() == newer + "\n"; }, "origin's new commit fetched");
  app.wait_for_text("Fetched");
  EXPECT_EQ(app.close(), 0) << app.log();
  // The exact text is the count: a second fetch would leave "fetch\nfetch\n".
  EXPECT_EQ(zorv_testing::read_file(count), "fetch\n");
}

}  // namespace
