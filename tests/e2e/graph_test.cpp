// The commit graph in the main window: a repository with merges, a remote, a tag, stashes and
// working-tree changes, its rows, lanes and labels on screen, the keyboard moving the
// selection, and the commit search counting what git counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/small_repo.h"
#include "testing/git_repo.h"
#include "zorv_ui/theme/theme.h"

namespace {

using ::testing::HasSubstr;
using namespace zorv_testing::e2e;

Rgb rgb(frame::Hsla colour) {
  frame::Rgba c = colour.to_rgba();
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

Rgb background(bool dark) { return rgb(zorv_ui::theme::Theme(dark, false).background); }

// main:    A - D - E(merge feature) - G - H(merge topic)    tag v1.0 on E, pushed to origin
// feature:  \- B - C -/               /
// topic:            \---------- F ---/   (F branches off E)
// Stashes on D (older) and on H (HEAD); then one staged, one changed and one untracked file.
struct GraphRepo {
  zorv_testing::GitRepo repo;
  zorv_testing::GitRepo remote{{"--bare"}};

  GraphRepo() {
    repo.git({"checkout", "-q", "-b", "main"});
    repo.commit_file("README.md", "# fixture\n", "Lay out the project");
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.commit_file("feature.txt", "one\n", "Feature work with a tweak");
    repo.commit_file("feature.txt", "two\n", "Feature polish");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("main.txt", "one\n", "Main line tweak");
    repo.write("main.txt", "stashed on the older commit\n");
    repo.git({"stash", "push", "-q", "-m", "older stash"});
    repo.git({"merge", "-q", "--no-ff", "-m", "Merge feature", "feature"});
    repo.git({"tag", "v1.0"});
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.commit_file("topic.txt", "one\n", "Topic tweak");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("main.txt", "two\n", "Main line again");
    repo.git({"merge", "-q", "--no-ff", "-m", "Merge topic", "topic"});
    repo.git({"remote", "add", "origin", remote.path().string()});
    repo.git({"push", "-q", "-u", "origin", "main"});
    repo.write("README.md", "# stashed on HEAD\n");
    repo.git({"stash", "push", "-q", "-m", "newest stash"});
    repo.write("staged.txt", "staged\n");
    repo.git({"add", "staged.txt"});
    repo.write("README.md", "# changed\n");
    repo.write("untracked.txt", "untracked\n");
  }

  // What git counts for a search over the refs the graph shows.
  int count(std::vector<std::string> args) const {
    std::vector<std::string> all = {"rev-list", "--count", "--branches", "--tags", "--remotes", "HEAD"};
    all.insert(all.end(), args.begin(), args.end());
    return std::stoi(repo.out(all));
  }
};

std::vector<const Element*> commit_rows(const Tree& t) {
  std::vector<const Element*> rows = t.find_all("commits/commit:*");
  std::sort(rows.begin(), rows.end(), [](const Element* a, const Element* b) { return a->bounds.y < b->bounds.y; });
  return rows;
}

// The rows of the list drawn in the selected colour, by id: probed at the row's left end, in
// the label column, where no lane tint reaches.
std::vector<std::string> selected_rows(const Tree& t, const Image& shot, bool dark) {
  std::vector<std::string> out;
  for (const Element* row : t.find_all("commits/*")) {
    if (row->id != "wip" && !row->id.starts_with("commit:") && !row->id.starts_with("stash-row:")) continue;
    Point probe{row->bounds.x + 2, row->bounds.y + 3};
    if (!near(shot.at(probe), background(dark), 6)) out.push_back(row->id);
  }
  return out;
}

TEST(GraphPane, ShowsTheHistoryWithLanesLabelsStashesAndTheWorkInProgress) {
  GraphRepo f;
  Desktop desk;
  StartOptions wide;
  wide.window_size = "1600x900";
  Zorv app = desk.start({f.repo.path().string()}, wide);
  Tree t = app.wait_for([](const Tree& t) { return t.find("commits/commit:7") && t.text("v1.0"); },
                        "the graph rows with their labels");
  EXPECT_TRUE(t.has_focus("graph")) << t.describe();

  // Eight commits, newest first, as git lists them.
  std::vector<const Element*> rows = commit_rows(t);
  ASSERT_EQ(rows.size(), 8u) << t.describe();
  EXPECT_NE(t.text("Merge topic", rows[0]), nullptr) << t.text_of(*rows[0]);
  EXPECT_NE(t.text("Lay out the project", rows[7]), nullptr) << t.text_of(*rows[7]);

  // The current branch's chip on HEAD's row, its pushed twin left out; the tag on its commit.
  EXPECT_EQ(t.find_with_text("commits/commit:*", "main"), rows[0]);
  EXPECT_EQ(t.text("origin/main"), nullptr);
  const Element* tagged = t.find_with_text("commits/commit:*", "v1.0");
  ASSERT_NE(tagged, nullptr);
  EXPECT_NE(t.text("Merge feature", tagged), nullptr) << t.text_of(*tagged);

  // The work-in-progress row on top, with its counts and dashed node.
  const Element* wip = t.find("commits/wip");
  ASSERT_NE(wip, nullptr);
  EXPECT_LT(wip->bounds.y, rows[0]->bounds.y);
  EXPECT_NE(t.text("Uncommitted changes", wip), nullptr);
  EXPECT_NE(t.text("1 staged · 1 changed · 1 untracked", wip), nullptr) << t.text_of(*wip);
  EXPECT_NE(t.find("commits/wip/wip-node"), nullptr);

  // Each stash directly above the commit it was made on.
  for (auto [stash, base] : {std::pair{"stash-row:0", "Merge topic"}, std::pair{"stash-row:1", "Main line tweak"}}) {
    SCOPED_TRACE(stash);
    const Element* row = t.find(std::string("commits/") + stash);
    ASSERT_NE(row, nullptr) << t.describe();
    const Element* below = t.find_with_text("commits/commit:*", base);
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(row->bounds.bottom(), below->bounds.y);
  }

  // Between two nodes of one lane, and beside each merge, the lane is drawn in a lane colour;
  // in the light theme, then again in the dark one.
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    if (dark) {
      app.run_from_palette("Theme: dark");
      app.wait_for_pixel({wip->bounds.x + 2, wip->bounds.y + 3}, background(true));
      t = app.tree();
    }
    Image shot = app.screenshot();
    const zorv_ui::theme::Theme theme(dark, false);
    auto lane_coloured = [&](Point p) {
      return std::any_of(theme.lanes.begin(), theme.lanes.end(),
                         [&](frame::Hsla c) { return near(shot.at(p), rgb(c), 12); });
    };
    rows = commit_rows(t);
    std::vector<const Element*> nodes;
    for (const Element* row : rows) {
      const Element* node = t.find("commits/" + row->id + "/node:*");
      ASSERT_NE(node, nullptr) << row->id;
      nodes.push_back(node);
    }
    for (size_t i = 0; i + 1 < nodes.size(); ++i) {
      if (nodes[i]->bounds.center().x != nodes[i + 1]->bounds.center().x) continue;
      Point between{nodes[i]->bounds.center().x, (nodes[i]->bounds.bottom() + nodes[i + 1]->bounds.y) / 2};
      EXPECT_TRUE(lane_coloured(between)) << "below " << rows[i]->id << " " << to_string(shot.at(between));
    }
    for (const char* merge : {"Merge topic", "Merge feature"}) {
      const Element* row = t.find_with_text("commits/commit:*", merge);
      ASSERT_NE(row, nullptr);
      const Element* node = t.find("commits/" + row->id + "/node:*");
      // The second parent's line leaves the node sideways, to its lane on the right.
      bool found = false;
      for (double x = node->bounds.right() + 2; x < node->bounds.right() + 28 && !found; x += 1) {
        for (double y = node->bounds.center().y; y < row->bounds.bottom() + 8 && !found; y += 1) found = lane_coloured({x, y});
      }
      EXPECT_TRUE(found) << merge;
    }
    app.keep_screenshot(dark ? "dark" : "light");
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(GraphPane, KeysMoveTheSelectionAndTheListFollows) {
  GraphRepo f;
  // Many commits, so that a page and the end lie outside the first screen.
  for (int i = 0; i < 60; ++i) f.repo.git({"commit", "-q", "--allow-empty", "-m", "Filler " + std::to_string(i)});
  Desktop desk;
  StartOptions small;
  small.window_size = "1100x600";
  Zorv app = desk.start({f.repo.path().string()}, small);
  app.wait_for([](const Tree& t) { return t.find("commits/commit:0") && t.has_focus("graph"); }, "the graph with the keys");
  app.move({1099, 599});

  auto selected = [&](std::string_view what) {
    Tree t = app.tree();
    Image shot = app.screenshot();
    std::vector<std::string> ids = selected_rows(t, shot, false);
    EXPECT_EQ(ids.size(), 1u) << what;
    return ids.empty() ? std::string() : ids.front();
  };
  auto press = [&](std::string_view keys, std::string_view expect) {
    SCOPED_TRACE(keys);
    app.key(keys);
    app.wait_for(
        [&](const Tree& t) {
          const Element* row = t.find(std::string("commits/") + std::string(expect));
          const Element* list = t.find("commits");
          return row && list && list->bounds.contains(row->bounds) && selected_rows(t, app.screenshot(), false) ==
                                                                          std::vector<std::string>{std::string(expect)};
        },
        std::string("the selection on ") + std::string(expect));
  };
  press("Down", "wip");
  press("j", "commit:0");
  press("Down", "commit:1");
  Tree t = app.tree();
  const Element* list = t.find("commits");
  ASSERT_NE(list, nullptr);
  size_t page = static_cast<size_t>(list->bounds.height / 32);
  app.key("Page_Down");
  app.wait_for([&](const Tree& tree) {
    std::string id = selected_rows(tree, app.screenshot(), false).empty() ? ""
                                                                           : selected_rows(tree, app.screenshot(), false)[0];
    return id.starts_with("commit:") && std::stoul(id.substr(7)) >= page - 2;
  }, "a page down");
  const size_t last = static_cast<size_t>(f.count({})) - 1;
  press("End", "commit:" + std::to_string(last));
  press("Home", "wip");
  EXPECT_EQ(selected("home"), "wip");
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(GraphPane, SearchCountsWhatGitFindsAndStepsThroughTheHits) {
  GraphRepo f;
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  app.wait_for([](const Tree& t) { return t.find("commits/commit:7") && t.has_focus("graph"); }, "the graph");

  struct Case {
    const char* query;
    int count;
  };
  const Case cases[] = {
      {"tweak", f.count({"--regexp-ignore-case", "--grep=tweak"})},
      {"path:main.txt", f.count({"--", "main.txt"})},
  };
  ASSERT_EQ(cases[0].count, 3);
  ASSERT_EQ(cases[1].count, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    app.key("ctrl+f");
    app.wait_for([](const Tree& t) { return t.has_focus("commit-search"); }, "the keys in the search field");
    app.type(c.query);
    const std::string n = std::to_string(c.count);
    // The count of the whole query: "twea" has as many matches as "tweak", and an Enter pressed
    // while the last letter's search runs steps nowhere.
    app.wait_for(
        [&](const Tree& t) {
          return t.text(c.query, t.find("commit-search")) && t.text(n + " matches", t.find("match-count"));
        },
        "the whole query and git's count, " + n);
    // Enter steps to the first hit, shift-enter back from the second to the first.
    app.key("Return");
    app.wait_for([&](const Tree& t) { return t.text("1 of " + n, t.find("match-count")); }, "the first hit of " + n);
    app.key("Return");
    app.wait_for([&](const Tree& t) { return t.text("2 of " + n, t.find("match-count")); }, "the second hit");
    app.key("shift+Return");
    app.wait_for([&](const Tree& t) { return t.text("1 of " + n, t.find("match-count")); }, "back to the first");
    app.key("Escape");
    Tree done = app.wait_for([](const Tree& t) { return !t.find("match-count") && t.has_focus("graph"); },
                             "an empty field and the keys back on the graph");
    EXPECT_EQ(done.text(c.query), nullptr);
    // Stepping starts from the selection: back above every commit for the next query.
    app.key("Home");
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

// The Mine chip searches for the identity name of the profile the repository belongs to: git's
// count of that author's commits, and each hit stepped to is one of them.
TEST(GraphPane, MineFindsTheCommitsOfTheProfilesOwnName) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "1\n", "First by someone else");
  const std::vector<std::string> hers = {"Hers, the first", "Hers, the second"};
  for (const std::string& message : hers) {
    repo.write("b.txt", message + "\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "--author=Grace Hopper <grace@example.com>", "-m", message});
    repo.commit_file("a.txt", message + " and after\n", "Someone else again");
  }
  ASSERT_EQ(repo.out({"rev-list", "--count", "--author=Grace Hopper", "HEAD"}), "2");
  Desktop desk;
  zorv_testing::write_file(desk.config_dir() / "profiles" / "personal.toml",
                           "name = \"Personal\"\n\n[identity]\nname = \"Grace Hopper\"\n\n[[repos]]\npath = \"" +
                               repo.path().string() + "\"\n");
  Zorv app = desk.start({repo.path().string()});
  app.wait_for([](const Tree& t) { return t.find("commits/commit:3") && t.has_focus("graph"); }, "the graph");
  app.key("ctrl+f");
  // Enabled once the store has said whose the repository is: its pill is then filled as
  // Author's is, not faded.
  Tree chips = app.wait_for(
      [&](const Tree& t) {
        const Element* author = t.find("commit-search/chip:0");
        const Element* mine = t.find("commit-search/chip:3");
        if (!author || !mine) return false;
        Image shot = app.screenshot();
        auto fill = [&](const Element* pill) { return shot.at(Point{pill->bounds.x + 3, pill->bounds.center().y}); };
        return near(fill(author), fill(mine), 2);
      },
      "Mine enabled");
  app.click(*chips.find("commit-search/chip:3"));
  app.wait_for(
      [](const Tree& t) {
        return t.text("author:\"Grace Hopper\"", t.find("commit-search")) && t.text("2 matches", t.find("match-count"));
      },
      "her name in the field and git's count");
  app.keep_screenshot("mine");
  for (int hit = 1; hit <= 2; ++hit) {
    app.key("Return");
    const std::string at = std::to_string(hit) + " of 2";
    app.wait_for(
        [&](const Tree& x) {
          const Element* summary = x.find("inspector/commit-summary");
          return x.text(at, x.find("match-count")) && summary &&
                 std::find(hers.begin(), hers.end(), x.text_of(*summary)) != hers.end();
        },
        "hit " + at + ", one of hers, in the inspector");
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

TEST(GraphPane, ViewMenuFiltersAndTheShaColumnSurvivesARestart) {
  GraphRepo f;
  Desktop desk;
  StartOptions wide;
  wide.window_size = "1600x900";
  Zorv app = desk.start({f.repo.path().string()}, wide);
  Tree t = app.wait_for([](const Tree& t) { return t.text("v1.0") && t.find("commits/commit:0"); }, "the graph");
  // A submenu opens level with the entry that opened it once it has been measured: its own
  // entries are clicked only then.
  std::optional<Rect> opener;
  auto choose = [&](const std::string& panel, const std::string& label) {
    Tree menu = app.wait_for(
        [&](const Tree& x) {
          const Element* item = x.find_with_text(panel + "/item:*", label);
          const Element* own = x.find(panel);
          return item && own && (!opener || std::abs(own->bounds.y - opener->y) < 8);
        },
        "the menu entry " + label);
    const Element* item = menu.find_with_text(panel + "/item:*", label);
    opener = item->bounds;
    app.click(*item);
  };

  // A row's "View" submenu hides the tags; the filter bar offers everything back.
  app.click(*t.find("commits/commit:0"), 3);
  choose("menu-panel:0", "View");
  choose("menu-panel:1", "Hide tags");
  Tree hidden = app.wait_for([](const Tree& x) { return !x.text("v1.0", x.find("graph")) && x.find("show-everything"); },
                             "the tag hidden and the filter bar");
  EXPECT_NE(hidden.text("Tags hidden"), nullptr);
  app.click(*hidden.find("show-everything"));
  app.wait_for([](const Tree& x) { return x.text("v1.0", x.find("graph")) && !x.find("show-everything"); }, "everything shown again");

  // The header's menu shows the SHA column, with git's short ids; it is kept for the next run.
  const std::string head = f.repo.out({"rev-parse", "--short=7", "HEAD"});
  auto sha_shown = [&](const Tree& x) {
    const Element* row = x.find_with_text("commits/commit:*", "Merge topic");
    return row && x.text(head, row) && x.text("SHA", x.find("graph-header"));
  };
  EXPECT_FALSE(sha_shown(app.tree()));
  app.click(*t.find("graph-header"), 3);
  opener.reset();
  choose("menu-panel:0", "SHA");
  app.wait_for(sha_shown, "the SHA column");
  EXPECT_EQ(app.close(), 0) << app.log();

  Zorv again = desk.start({f.repo.path().string()}, wide);
  again.wait_for(sha_shown, "the SHA column after a restart");
  EXPECT_EQ(again.close(), 0) << again.log();

  // In a narrower window the stash rows' messages give way to the SHA column; their names
  // stay whole.
  Zorv narrow = desk.start({f.repo.path().string()});
  Tree n = narrow.wait_for([&](const Tree& x) { return sha_shown(x) && x.find("commits/stash-row:1"); },
                           "the SHA column and the stash rows");
  for (const char* name : {"  stash@{0}", "  stash@{1}"}) {
    const Text* shown = n.text(name, n.find("commits"));
    ASSERT_NE(shown, nullptr) << name << "\n" << n.describe();
    EXPECT_TRUE(shown->whole()) << name;
  }
  narrow.keep_screenshot("stash-rows-with-sha");
  EXPECT_EQ(narrow.close(), 0) << narrow.log();
}

TEST(GraphPane, QuitAfterTheFirstRowsReportsTheirTimeAndExits) {
  GraphRepo f;
  Desktop desk;
  StartOptions options;
  options.env = {{"ZORV_QUIT_AFTER_FIRST_ROWS", "1"}};
  options.wait_for_window = false;
  Zorv app = desk.start({f.repo.path().string()}, options);
  EXPECT_EQ(app.wait_exit(), 0) << app.log();
  auto window = app.bench("window_ms");
  auto rows = app.bench("first_rows_ms");
  ASSERT_TRUE(window && rows) << app.output();
  EXPECT_GE(*rows, *window);
}

// --bench scrolls the graph 1,200 frames, prints the start-up times and the scroll figures, a
// line each in this order, and exits.
TEST(GraphPane, BenchScrollsThenPrintsItsTwelveLinesAndExits) {
  GraphRepo f;
  Desktop desk;
  StartOptions options;
  options.wait_for_window = false;
  Zorv app = desk.start({"--bench", f.repo.path().string()}, options);
  // 1,200 frames of the sanitizer build under a software renderer take minutes.
  EXPECT_EQ(app.wait_exit(20 * wait_limit()), 0) << app.log();
  std::vector<std::string> keys;
  for (const std::string& line : app.output_lines()) {
    if (!line.starts_with("zorv-bench ")) continue;
    keys.push_back(line.substr(11, line.find('=') - 11));
  }
  const std::vector<std::string> expected = {
      "window_ms",           "first_rows_ms",         "scroll_frames",        "scroll_fps",
      "frame_interval_p50_ms", "row_build_p50_ms",    "frame_interval_p95_ms", "row_build_p95_ms",
      "frame_interval_p99_ms", "row_build_p99_ms",    "frame_interval_max_ms", "row_build_max_ms"};
  EXPECT_EQ(keys, expected) << app.output();
  EXPECT_GE(app.bench("scroll_frames").value_or(0), 1200);
  EXPECT_GT(app.bench("scroll_fps").value_or(0), 0);
  EXPECT_GE(app.bench("frame_interval_max_ms").value_or(-1), app.bench("frame_interval_p50_ms").value_or(0));
}

}  // namespace

namespace {

// A right click on a row that is not selected selects it and leaves its menu open: the
// selection's loads move nothing out from under the menu.
TEST(GraphPane, ARightClickOnAnUnselectedRowKeepsItsMenuOpen) {
  struct Case {
    const char* what;
    std::string path;       // what is right-clicked
    std::string text;       // the text it holds
    std::string shown;      // what the inspector shows once the selection has moved
    std::string summary;    // the selected commit's summary there
  };
  const std::vector<Case> cases = {
      {"an older commit", "commits/commit:*", "First", "commit-summary", "First"},
      {"the work in progress", "commits/wip", "", "changed-files", ""},
      {"the branch label of HEAD", "commits/commit:*/ref-label:*", "main", "commit-summary", "Add the program"},
  };
  SmallRepo f;
  f.repo.write("README.md", "# changed\n");
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  app.wait_for([](const Tree& t) { return t.find("commits/commit:1") && t.has_focus("graph"); }, "the graph");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t = app.wait_for([&](const Tree& x) { return c.text.empty() ? x.find(c.path) : x.find_with_text(c.path, c.text); },
                          c.what);
    const Element target = c.text.empty() ? *t.find(c.path) : *t.find_with_text(c.path, c.text);
    app.click(target, 3);
    app.wait_for([&](const Tree& x) { return x.find("menu-panel:0") != nullptr; }, "the menu");
    // Once the inspector shows the new selection, the menu is still there.
    Tree after = app.wait_for(
        [&](const Tree& x) {
          const Element* shown = x.find("inspector/" + c.shown);
          return shown && (c.text.empty() || c.shown != "commit-summary" || x.text_of(*shown) == c.summary);
        },
        "the inspector on the new selection");
    ASSERT_NE(after.find("menu-panel:0"), nullptr) << after.describe();
    app.key("Escape");
    app.wait_until_gone("menu-panel:0");
  }
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace

namespace {

// The work-in-progress row's branch chip opens the branch switcher: the checked-out branch
// marked, the others checked out by a click, the remote's branches in a submenu, the
// checked-out branch's pull-request entry.
TEST(GraphPane, TheBranchChipSwitchesBranches) {
  SmallRepo f;
  zorv_testing::GitRepo remote{{"--bare"}};
  f.repo.git({"branch", "-M", "main"});
  f.repo.git({"branch", "topic"});
  f.repo.git({"remote", "add", "origin", remote.path().string()});
  f.repo.git({"push", "-q", "origin", "main", "topic:shared"});
  f.repo.write("README.md", "# changed\n");
  Desktop desk;
  Zorv app = desk.start({f.repo.path().string()});
  Tree t = app.wait_for([](const Tree& x) { return x.text("main", x.find("commits/wip/branch-chip")); }, "the chip");
  app.click(*t.find("commits/wip/branch-chip"));
  Tree menu = app.wait_for([](const Tree& x) { return x.find_with_text("menu-panel:0/item:*", "topic") != nullptr; },
                           "the switcher");
  const std::string panel = menu.text_of(*menu.find("menu-panel:0"));
  for (const char* entry : {"main", "topic", "origin", "Open pull request for main in browser", "New branch…"})
    EXPECT_THAT(panel, HasSubstr(entry));
  EXPECT_EQ(menu.find("commits/wip") && menu.find("inspector/changed-files"), false)
      << "the chip does not select the row under it";
  const Element* panel_box = menu.find("menu-panel:0");
  app.wait_for_pixel({panel_box->bounds.x + 4, panel_box->bounds.y + panel_box->bounds.height / 2},
                     rgb(zorv_ui::theme::Theme(false, false).elevated));
  app.keep_screenshot("branch-switcher");
  app.click(*menu.find_with_text("menu-panel:0/item:*", "topic"));
  app.wait_for([&](const Tree& x) { return x.text("topic", x.find("commits/wip/branch-chip")) != nullptr; },
               "topic checked out");
  EXPECT_EQ(f.repo.out({"symbolic-ref", "--short", "HEAD"}), "topic");
  EXPECT_EQ(f.repo.out({"status", "--porcelain"}), " M README.md") << "the change came along";
  EXPECT_EQ(app.close(), 0) << app.log();
}

// In a commit's menu the names of its branch and its tag start at one edge: each ref row has
// its kind's icon.
TEST(GraphPane, TheCommitMenuLinesUpItsBranchAndTagRows) {
  zorv_testing::GitRepo repo;
  repo.git({"checkout", "-q", "-b", "main"});
  repo.commit_file("a.txt", "one\n", "First");
  repo.git({"tag", "v1.0"});
  Desktop desk;
  Zorv app = desk.start({repo.path().string()});
  Tree t = app.wait_for([](const Tree& x) { return x.find("commits/commit:0") && x.text("v1.0"); }, "the tagged commit");
  app.click(*t.find("commits/commit:0"), 3);
  Tree menu = app.wait_for(
      [](const Tree& x) {
        return x.find_with_text("menu-panel:0/item:*", "main") && x.find_with_text("menu-panel:0/item:*", "v1.0");
      },
      "the commit menu with its refs");
  const Element* panel = menu.find("menu-panel:0");
  const Text* branch = menu.text("main", panel);
  const Text* tag = menu.text("v1.0", panel);
  ASSERT_NE(branch, nullptr);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(branch->bounds.x, tag->bounds.x);
  app.keep_screenshot("commit-menu");
  app.key("Escape");
  EXPECT_EQ(app.close(), 0) << app.log();
}

}  // namespace
