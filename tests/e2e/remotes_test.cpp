// Fetch, pull and push from the main window's remote bar and keys, on a clone of a bare
// file:// remote that a second clone moves behind its back; every step is checked with git.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdlib>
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

struct Remote {
  zorv_testing::TempDir dir{"zorv-e2e-remote"};
  zorv_testing::GitRepo bare{{"--bare", "-b", "main"}};
  zorv_testing::GitRepo mine{{"-b", "main"}};
  zorv_testing::GitRepo other{{"-b", "main"}};
  int commits = 0;

  Remote() {
    // The program's git runs with the desktop's home: the clone carries its own identity.
    mine.git({"config", "user.name", "Ada"});
    mine.git({"config", "user.email", "ada@example.com"});
    mine.commit_file("a.txt", "a\n", "First");
    for (auto* repo : {&mine, &other}) repo->git({"remote", "add", "origin", url()});
    mine.git({"push", "-q", "-u", "origin", "main"});
    other.git({"fetch", "-q", "origin"});
    other.git({"reset", "-q", "--hard", "origin/main"});
  }
  std::string url() const { return "file://" + bare.path().string(); }
  std::string remote_main() const { return bare.out({"rev-parse", "main"}); }
  std::string head() const { return mine.out({"rev-parse", "HEAD"}); }
  // The other clone moves the remote's main on by one commit.
  std::string other_pushes() {
    other.git({"pull", "-q", "--rebase", "origin", "main"});
    std::string id = other.commit_file("theirs-" + std::to_string(++commits) + ".txt", "t\n", "Theirs");
    other.git({"push", "-q", "origin", "main"});
    return id;
  }
  std::string mine_commits() { return mine.commit_file("mine-" + std::to_string(++commits) + ".txt", "m\n", "Mine"); }
  // A script that stands in for a git program on the remote side: `body` first, then the real one.
  std::filesystem::path wrapper(std::string_view name, std::string_view body) const {
    std::filesystem::path path = dir.path() / name;
    zorv_testing::write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
};

// The button of the remote bar with this id, with its texts.
std::string bar_button(const Tree& t, std::string_view id) {
  const Element* button = t.find("remote-bar/" + std::string(id));
  return button ? t.text_of(*button) : std::string();
}

// Clicks the last text that reads `label` (a sheet's button is drawn after what it covers).
void click_last(Zorv& app, std::string_view label) {
  Tree t = app.tree();
  const Text* last = nullptr;
  for (const Text& text : t.texts)
    if (text.text == label) last = &text;
  ASSERT_NE(last, nullptr) << t.describe();
  app.click(*last);
}

// Keeps a screenshot once the window has stopped drawing new frames (a sheet slides in).
void keep_steady(Zorv& app, std::string_view name) {
  Tree seen = app.tree();
  for (int i = 0; i < 100; ++i) {
    Image shot = app.screenshot();
    Tree now = app.tree();
    if (now.seq == seen.seq && i > 0) break;
    seen = now;
  }
  app.keep_screenshot(name);
}

void wait_for_button(Zorv& app, std::string_view id, std::string_view text) {
  app.wait_for([&](const Tree& t) { return bar_button(t, id) == text; },
               "the " + std::string(id) + " button reading " + std::string(text));
}

TEST(RemoteBar, FetchesShowsItsProgressAndCancelsASlowFetch) {
  Remote f;
  Desktop desk;
  Zorv app = desk.start({f.mine.path().string()});
  app.wait_for_element("top-bar/remote-bar");
  wait_for_button(app, "fetch", "Fetch");
  wait_for_button(app, "pull", "Pull");

  f.other_pushes();
  app.key("ctrl+shift+f");
  app.wait_for_text("Fetched");
  EXPECT_EQ(f.mine.out({"rev-parse", "origin/main"}), f.remote_main());
  wait_for_button(app, "pull", "Pull 1");

  // A remote whose upload-pack reports progress and then waits for a file that never comes.
  const std::filesystem::path slow =
      f.wrapper("slow-upload-pack", "printf 'Counting objects:  50%% (1/2)\\r' >&2\n"
                                    "while [ ! -e \"$0.go\" ]; do sleep 0.1; done\n"
                                    "exec git-upload-pack \"$@\"");
  f.mine.git({"config", "remote.origin.uploadpack", slow.string()});
  const std::string before = f.mine.out({"rev-parse", "origin/main"});
  f.other_pushes();
  app.click(app.wait_for_element("remote-bar/fetch"));
  app.wait_for_text("Fetching… Counting objects 50%");
  keep_steady(app, "fetch-running");
  wait_for_button(app, "fetch", "Cancel");
  Tree t = app.tree();
  EXPECT_EQ(bar_button(t, "push"), "Push") << "the others wait";
  app.click(*t.find("remote-bar/fetch"));
  app.wait_for([](const Tree& tree) { return !tree.text_containing("Fetching…") && bar_button(tree, "fetch") == "Fetch"; },
               "the fetch ended");
  t = app.tree();
  EXPECT_FALSE(t.text_containing("Fetch failed")) << "a cancelled fetch shows no failure";
  EXPECT_EQ(zorv_testing::run({"pgrep", "-f", slow.string()}).out, "") << "no git child is left";
  EXPECT_EQ(f.mine.out({"rev-parse", "origin/main"}), before);
  EXPECT_EQ(app.close(), 0);
}

TEST(RemoteBar, PushesIsRejectedThenForcePushesFromTheMenu) {
  Remote f;
  DesktopOptions dark;
  dark.portal = true;
  dark.portal_config.scheme = 1;
  Desktop desk(dark);
  Zorv app = desk.start({f.mine.path().string()});
  f.mine_commits();
  f.mine_commits();
  wait_for_button(app, "push", "Push 2");
  app.click(app.wait_for_element("remote-bar/push"));
  app.wait_for_text("Pushed 2 commits to origin");
  EXPECT_EQ(f.remote_main(), f.head());

  const std::string theirs = f.other_pushes();
  f.mine_commits();
  app.key("ctrl+shift+p");
  app.wait_for_text("Push rejected");
  app.click(app.wait_for_text("Details"));
  app.wait_for_text(
      "The remote branch has commits that your branch does not have. Pull them in first, then push again.");
  Tree t = app.wait_for([](const Tree& tree) { return tree.find("git-answer") != nullptr; }, "git's answer");
  EXPECT_THAT(t.text_of(*t.find("git-answer")), HasSubstr("[rejected]")) << t.describe();
  keep_steady(app, "push-rejected-details");
  app.key("Escape");
  app.wait_until_gone("git-answer");

  // Right click on Push: the menu, then the confirmation.
  app.click(app.wait_for_element("remote-bar/push"), 3);
  app.click(app.wait_for_text("Force push…"));
  app.wait_for_text("Force push main to origin?");
  keep_steady(app, "force-push-confirm");
  click_last(app, "Force push");
  app.wait_for_text("Force push rejected");
  EXPECT_EQ(f.remote_main(), theirs) << "the lease kept the remote";

  app.key("ctrl+shift+f");
  app.wait_for_text("Fetched");
  app.key("ctrl+alt+shift+p");
  app.wait_for_text("Force push main to origin?");
  click_last(app, "Force push");
  app.wait_for_text("Force pushed main to origin");
  EXPECT_EQ(f.remote_main(), f.head());
  EXPECT_EQ(app.close(), 0);
}

TEST(RemoteBar, PullsByMergeByRebaseAndStopsWhenOnlyFastForwardsAreAllowed) {
  Remote f;
  Desktop desk;
  Zorv app = desk.start({f.mine.path().string()});
  app.wait_for_element("top-bar/remote-bar");
  auto parents = [&] {
    std::string line = f.mine.out({"rev-list", "--parents", "-n", "1", "HEAD"});
    return std::count(line.begin(), line.end(), ' ');
  };

  f.mine.git({"config", "pull.rebase", "false"});
  std::string theirs = f.other_pushes();
  std::string mine = f.mine_commits();
  app.key("ctrl+shift+l");
  app.wait_for([&](const Tree&) { return parents() == 2; }, "a merge commit");
  app.wait_for_text("Pulled origin/main");

  f.mine.git({"config", "pull.rebase", "true"});
  theirs = f.other_pushes();
  mine = f.mine_commits();
  app.wait_for([](const Tree& t) { return !t.text("Pulled origin/main"); }, "the last notice gone");
  app.click(app.wait_for_element("remote-bar/pull"));
  app.wait_for_text("Pulled origin/main");
  EXPECT_EQ(parents(), 1);
  EXPECT_EQ(f.mine.out({"rev-list", "--merges", theirs + "..HEAD"}), "") << "mine was replayed on theirs";
  EXPECT_EQ(f.mine.git({"merge-base", "--is-ancestor", theirs, "HEAD"}).status, 0);

  f.mine.git({"config", "--unset", "pull.rebase"});
  f.mine.git({"config", "pull.ff", "only"});
  f.other_pushes();
  mine = f.mine_commits();
  app.key("ctrl+shift+l");
  app.wait_for_text("Pull needs a decision");
  EXPECT_EQ(f.head(), mine) << "nothing was changed";
  app.click(app.wait_for_text("Details"));
  Tree t = app.wait_for([](const Tree& tree) { return tree.find("git-answer") != nullptr; }, "git's answer");
  EXPECT_THAT(t.text_of(*t.find("git-answer")), HasSubstr("Not possible to fast-forward")) << t.describe();
  EXPECT_EQ(app.close(), 0);
}

TEST(RemoteBar, APushWithoutRemoteAddsOneAndSetsTheUpstream) {
  zorv_testing::GitRepo bare{{"--bare", "-b", "main"}};
  zorv_testing::GitRepo mine{{"-b", "main"}};
  mine.commit_file("a.txt", "a\n", "First");
  Desktop desk;
  Zorv app = desk.start({mine.path().string()});
  app.wait_for_element("top-bar/remote-bar");
  app.key("ctrl+shift+p");
  app.wait_for_text("Add a remote to push to");
  keep_steady(app, "add-remote");
  app.type("  file://" + bare.path().string() + " ");
  app.click(app.wait_for_text("Add remote and push"));
  app.wait_for_text("Push main to origin?");
  app.key("Return");
  app.wait_for_text("Pushed main to origin");
  EXPECT_EQ(bare.out({"rev-parse", "main"}), mine.out({"rev-parse", "HEAD"}));
  EXPECT_EQ(mine.out({"config", "branch.main.remote"}), "origin");
  EXPECT_EQ(mine.out({"remote", "get-url", "origin"}), "file://" + bare.path().string());
  EXPECT_EQ(app.close(), 0);
}

TEST(RemoteBar, NoShownTextHoldsACredentialFromGitsAnswer) {
  Remote f;
  const std::filesystem::path failing = f.wrapper(
      "failing-receive-pack",
      "echo 'fatal: unable to look up user:s3cret@127.0.0.1 (port 1) (Name or service not known)' >&2\n"
      "echo 'fatal: unable to access https://user:s3cret@127.0.0.1:1/x/' >&2\n"
      "exit 1");
  f.mine.git({"config", "remote.origin.receivepack", failing.string()});
  // A remote that is never contacted, its address in the refs.
  f.mine.git({"remote", "add", "spy", "git://user:s3cret@127.0.0.1:1/x"});
  f.mine_commits();
  Desktop desk;
  Zorv app = desk.start({f.mine.path().string()});
  wait_for_button(app, "push", "Push 1");
  app.key("ctrl+shift+p");
  app.wait_for([](const Tree& t) { return t.text("Details") != nullptr; }, "the failure toast");
  app.click(*app.tree().text("Details"));
  Tree t = app.wait_for([](const Tree& tree) { return tree.find("git-answer") != nullptr; }, "git's answer");
  for (const Text& text : t.texts) EXPECT_THAT(text.text, Not(HasSubstr("s3cret")));
  EXPECT_THAT(t.text_of(*t.find("git-answer")), HasSubstr("unable to look up")) << t.describe();
  EXPECT_EQ(app.close(), 0);
}

}  // namespace

namespace {

// Chooses `entry` of the menu just opened, inside its submenu `within` when given. A
// submenu's entries are clicked once it stands level with the entry that opened it.
void choose_in_menu(Zorv& app, std::string_view entry, std::string_view within) {
  std::string panel = "menu-panel:0";
  std::optional<Rect> opener;
  if (!within.empty()) {
    Tree t = app.wait_for([&](const Tree& x) { return x.find_with_text(panel + "/item:*", within) != nullptr; },
                          "the menu entry " + std::string(within));
    opener = t.find_with_text(panel + "/item:*", within)->bounds;
    app.click(*t.find_with_text(panel + "/item:*", within));
    panel = "menu-panel:1";
  }
  Tree t = app.wait_for(
      [&](const Tree& x) {
        const Element* own = x.find(panel);
        return x.find_with_text(panel + "/item:*", entry) != nullptr && own &&
               (!opener || std::abs(own->bounds.y - opener->y) < 8);
      },
      "the menu entry " + std::string(entry));
  app.click(*t.find_with_text(panel + "/item:*", entry));
}

// Right-clicks the graph's chip that reads `chip` and chooses `entry` from its menu.
// `entry` inside the submenu `within` when given (the branch's "Create" entries).
void choose_on_chip(Zorv& app, std::string_view chip, std::string_view entry, std::string_view within = {}) {
  Tree t = app.wait_for([&](const Tree& x) { return x.find_with_text("commits/ref-label:*", chip) != nullptr; },
                        "the chip " + std::string(chip));
  app.click(*t.find_with_text("commits/ref-label:*", chip), 3);
  // A chip's right click opens the branch's own menu.
  choose_in_menu(app, entry, within);
}

TEST(WorktreesAndPullRequests, CreatesAWorktreeFromABranchChipAndOpensAPullRequestPage) {
  zorv_testing::TempDir place{"zorv-e2e-worktrees"};
  zorv_testing::GitRepo repo{{"-b", "main"}};
  const std::string first = repo.commit_file("a.txt", "a\n", "First");
  repo.git({"branch", "-q", "feature"});
  repo.commit_file("b.txt", "b\n", "Second");
  repo.git({"branch", "-q", "topic"});
  const std::string third = repo.commit_file("c.txt", "c\n", "Third");
  // A remote on the hosting site that is never fetched from or pushed to.
  repo.git({"remote", "add", "origin", "git@github.com:owner/app.git"});
  repo.git({"update-ref", "refs/remotes/origin/main", third});
  repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
  repo.git({"update-ref", "refs/remotes/origin/feature", first});
  repo.git({"branch", "-q", "--set-upstream-to=origin/feature", "feature"});
  // A stand-in browser opener that records the address.
  const std::filesystem::path bin = place.path() / "bin";
  const std::filesystem::path seen = place.path() / "opened";
  zorv_testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen.string() + ".tmp'\nmv '" +
                                                 seen.string() + ".tmp' '" + seen.string() + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);

  Desktop desk;
  StartOptions options;
  options.env = {{"PATH", bin.string() + ":" + std::string(std::getenv("PATH"))}};
  Zorv app = desk.start({repo.path().string()}, options);

  const std::string folder = repo.path().parent_path().string() + "/" + repo.path().filename().string() + "-topic";
  choose_on_chip(app, "topic", "Create worktree from topic…", "Create");
  app.wait_for_text("Create worktree");
  app.wait_for_text("Leave empty to check out topic itself");
  Tree t = app.wait_for([&](const Tree& x) { return x.text(folder) != nullptr; }, "the suggested folder");
  keep_steady(app, "create-worktree");
  click_last(app, "Create worktree");
  app.wait_for([&](const Tree&) {
    return repo.out({"worktree", "list", "--porcelain"}).find("worktree " + folder + "\n") != std::string::npos;
  }, "the worktree added");
  app.wait_for_text("Added worktree " + repo.path().filename().string() + "-topic");
  EXPECT_THAT(repo.out({"worktree", "list", "--porcelain"}), HasSubstr("branch refs/heads/topic"));

  // The same folder again: taken, said inside the sheet.
  choose_on_chip(app, "topic", "Create worktree from topic…", "Create");
  app.wait_for_text("topic is checked out in a worktree already: name a new branch");
  click_last(app, "Create worktree");
  app.wait_for_text("'" + folder + "' already exists and is not empty");
  app.key("Escape");
  app.wait_for([](const Tree& t) { return t.text("Create worktree") == nullptr; }, "the sheet to close");

  choose_on_chip(app, "feature", "Open pull request for feature in browser");
  app.wait_for([&](const Tree&) { return std::filesystem::exists(seen); }, "the browser asked");
  EXPECT_EQ(zorv_testing::read_file(seen), "https://github.com/owner/app/compare/main...feature?expand=1");
  app.wait_for_text("Opened feature on GitHub");
  EXPECT_EQ(app.close(), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The sidebar's entry whose texts hold `part`.
const Element* sidebar_entry(const Tree& t, std::string_view part) {
  for (const Element* e : t.find_all("sidebar-view/entry:*"))
    if (t.text_of(*e).find(part) != std::string::npos) return e;
  return nullptr;
}

// Right-clicks the sidebar entry holding `part` and chooses `label` from its menu.
// `label` inside the submenu `within` when given (a branch's "Create" entries).
void choose_on_row(Zorv& app, std::string_view part, std::string_view label, std::string_view within = {}) {
  Tree t = app.wait_for([&](const Tree& x) { return sidebar_entry(x, part) != nullptr; },
                        "the sidebar row " + std::string(part));
  app.click(*sidebar_entry(t, part), 3);
  choose_in_menu(app, label, within);
}

TEST(WorktreesAndPullRequests, TheSidebarCreatesOpensAndRemovesAWorktree) {
  zorv_testing::GitRepo repo{{"-b", "main"}};
  repo.commit_file("a.txt", "a\n", "First");
  repo.git({"branch", "-q", "topic"});
  const std::string name = repo.path().filename().string() + "-topic";
  const std::string folder = repo.path().parent_path().string() + "/" + name;
  Desktop desk;
  Zorv app = desk.start({repo.path().string()});

  choose_on_row(app, "topic", "Create worktree from topic…", "Create");
  app.wait_for_text("Leave empty to check out topic itself");
  app.wait_for_text(folder);
  click_last(app, "Create worktree");
  app.wait_for_text("Added worktree " + name);
  EXPECT_THAT(repo.out({"worktree", "list", "--porcelain"}), HasSubstr("worktree " + folder + "\n"));
  app.wait_for([&](const Tree& t) { return sidebar_entry(t, name) != nullptr; }, "the worktree's row");

  choose_on_row(app, "topic", "Create worktree from topic…", "Create");
  app.wait_for_text("topic is checked out in a worktree already: name a new branch");
  click_last(app, "Create worktree");
  app.wait_for_text("'" + folder + "' already exists and is not empty");
  app.key("Escape");
  app.wait_for([](const Tree& t) { return t.text("Create worktree") == nullptr; }, "the sheet to close");

  // Opened from its row, then the main worktree from the new window's row.
  // The card's name line may be cut short with "…" (the folder names are random), so it is
  // matched as a prefix; its branch line tells the two worktrees apart.
  auto card_holds = [&](std::string_view part, bool topic) {
    app.wait_for([&](const Tree& t) {
      const Element* card = t.find("sidebar-view/repo-card");
      if (!card) return false;
      std::vector<const Text*> lines;
      for (const Text* text : t.texts_in(*card))
        if (text->text.size() > 1) lines.push_back(text);
      if (lines.size() < 2) return false;
      std::string shown = lines[0]->text;
      const std::string cut = "…";
      const bool shortened = shown.ends_with(cut);
      if (shortened) shown.resize(shown.size() - cut.size());
      const bool named = shortened ? std::string_view(part).starts_with(shown) : shown == part;
      return named && lines[1]->text == (topic ? "topic" : "main");
    }, "the card of " + std::string(part));
  };
  choose_on_row(app, name, "Open worktree");
  card_holds(name, true);
  const std::string main_name = repo.path().filename().string();
  choose_on_row(app, main_name + " · main", "Open worktree");
  card_holds(main_name, false);

  // Changes in the worktree: git refuses the plain removal, the forced one deletes them.
  zorv_testing::write_file(std::filesystem::path(folder) / "a.txt", "changed\n");
  choose_on_row(app, name, "Remove worktree…");
  app.wait_for_text("Remove worktree " + name + "?");
  click_last(app, "Remove worktree");
  app.wait_for_text("Remove worktree " + name + " with its changes?");
  keep_steady(app, "force-remove");
  click_last(app, "Force remove");
  app.wait_for_text("Removed worktree " + name);
  EXPECT_THAT(repo.out({"worktree", "list", "--porcelain"}), Not(HasSubstr(folder)));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(app.close(), 0);
}

// Git first says what it set out to do ("Preparing worktree …"), then why it did not: the
// sheet's error line is the why, and the whole answer is under "Details". In both themes.
TEST(WorktreesAndPullRequests, TheCreateSheetSaysWhyGitRefusedWithItsWholeAnswerUnderDetails) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    zorv_testing::GitRepo repo{{"-b", "main"}};
    repo.commit_file("a.txt", "a\n", "First");
    repo.git({"branch", "-q", "topic"});
    const std::string folder = repo.path().parent_path().string() + "/" + repo.path().filename().string() + "-topic";
    Desktop desk;
    if (dark) zorv_testing::write_file(desk.config_dir() / "settings.toml", "[appearance]\ntheme = \"dark\"\n");
    Zorv app = desk.start({repo.path().string()});

    choose_on_row(app, "topic", "Create worktree from topic…", "Create");
    app.wait_for_text(folder);
    // A new branch named like one that exists: the folder is free, git refuses the name.
    app.click_into(app.wait_for_text("feature/name"));
    app.type("topic");
    app.wait_for([](const Tree& t) { return t.text("topic", t.find("sheet-panel")) != nullptr; }, "the branch typed");
    click_last(app, "Create worktree");
    const std::string why = "fatal: a branch named 'topic' already exists";
    const std::string first = "Preparing worktree (new branch 'topic')";
    Tree t = app.wait_for([&](const Tree& x) { return x.text(why, x.find("sheet-panel")) != nullptr; }, "git's reason");
    EXPECT_EQ(t.text_containing(first), nullptr) << t.describe();
    app.click(app.wait_for_element("sheet-panel/sheet-error-details"));
    t = app.wait_for(
        [&](const Tree& x) {
          const Element* details = x.find("sheet-panel/sheet-error-text");
          return details && x.text_of(*details).find(first) != std::string::npos;
        },
        "git's whole answer under Details");
    EXPECT_THAT(t.text_of(*t.find("sheet-panel/sheet-error-text")), HasSubstr(why)) << t.describe();
    EXPECT_TRUE(t.find("sheet-panel")->bounds.contains(t.find("sheet-panel/sheet-error-text")->bounds)) << t.describe();
    keep_steady(app, dark ? "worktree-refused-dark" : "worktree-refused-light");
    EXPECT_THAT(repo.out({"worktree", "list", "--porcelain"}), Not(HasSubstr(folder)));
    EXPECT_FALSE(std::filesystem::exists(folder));

    // Corrected, the same sheet creates it.
    app.click_into(*t.text("topic", t.find("sheet-panel")));
    app.key("ctrl+a");
    app.type("fresh");
    app.wait_for([](const Tree& x) { return x.text("fresh", x.find("sheet-panel")) != nullptr; }, "the new name");
    click_last(app, "Create worktree");
    app.wait_for_text("Added worktree " + repo.path().filename().string() + "-fresh");
    EXPECT_THAT(repo.out({"worktree", "list", "--porcelain"}), HasSubstr("branch refs/heads/fresh"));
    EXPECT_EQ(app.close(), 0);
    std::filesystem::remove_all(repo.path().parent_path() / (repo.path().filename().string() + "-fresh"));
  }
}

}  // namespace
