// The command log panel in the main window, on a repository of 2001 commits that has no
// commit-graph file. Two commands reach the log: "git add --all" that the user runs by the
// "Stage all changes" key once the changes are shown, and the background
// "git commit-graph write --reachable --split" that the upkeep starts after the graph first
// painted (more than 2000 loaded commits lie outside a commit-graph). The rows, the details
// of a click, the menu at the pointer with its copy onto the X clipboard, the row's Copy
// button, and the shown flag over a restart.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/process.h"

namespace {

using namespace zorv_testing::e2e;

struct LongRepo {
  zorv_testing::GitRepo repo;
  LongRepo() {
    std::string stream;
    for (int i = 1; i <= 2001; ++i) {
      std::string body = "commit " + std::to_string(i) + "\n";
      stream += "commit refs/heads/main\nmark :" + std::to_string(i) + "\n";
      stream += "committer Fixture <fixture@example.com> " + std::to_string(1700000000 + i) + " +0000\n";
      stream += "data " + std::to_string(body.size()) + "\n" + body;
      if (i > 1) stream += "from :" + std::to_string(i - 1) + "\n";
      std::string file = std::to_string(i) + "\n";
      stream += "M 644 inline n.txt\ndata " + std::to_string(file.size()) + "\n" + file + "\n";
    }
    auto imported = repo.git({"fast-import", "--quiet"}, stream);
    EXPECT_TRUE(imported.ok()) << imported.err;
    repo.git({"symbolic-ref", "HEAD", "refs/heads/main"});
    repo.git({"reset", "-q", "--hard"});
    repo.write("new.txt", "new\n");
  }
};

// The record row (id "command:<n>") in the panel whose text holds `part`.
const Element* record_row(const Tree& t, std::string_view part) {
  for (const Element* row : t.find_all("command-log/command:*")) {
    if (t.text_containing(part, row)) return row;
  }
  return nullptr;
}

TEST(CommandLog, ListsUserAndBackgroundCommandsCopiesThemAndStaysShownOverARestart) {
  LongRepo f;
  const std::string folder = f.repo.path().string();
  Desktop desk;
  StartOptions wide;
  wide.window_size = "1500x900";
  {
    Zorv app = desk.start({folder}, wide);
    app.key("ctrl+shift+g");
    app.wait_for_element("command-log");
    app.key("ctrl+shift+c");
    app.wait_for([](const Tree& t) { return t.find("changes/change:*") != nullptr; }, "the changes shown");
    app.key("ctrl+shift+a");
    Tree t = app.wait_for(
        [](const Tree& x) {
          return record_row(x, "git add --all") && record_row(x, "git commit-graph write --reachable --split");
        },
        "the user's and the background command in the log");
    EXPECT_EQ(f.repo.out({"diff", "--cached", "--name-only"}), "new.txt");
    const Element* user = record_row(t, "git add --all");
    const Element* background = record_row(t, "git commit-graph write");
    ASSERT_TRUE(user && background);
    EXPECT_TRUE(t.text("User", user));
    EXPECT_TRUE(t.text("Background", background));
    app.wait_for(
        [](const Tree& x) {
          const Element* row = record_row(x, "git add --all");
          return row && x.text("exit 0", row);
        },
        "the add finished");

    // A click unfolds the details under the row.
    const std::string user_id = user->id;
    app.click(*user);
    app.wait_for_text("In " + folder);
    app.wait_for_text("git add --all");

    // A right click opens the menu where the pointer is.
    t = app.tree();
    const Element* row = t.find("command-log/" + user_id);
    ASSERT_NE(row, nullptr);
    Point at{row->bounds.x + 300, row->bounds.center().y};
    app.click(at, 3);
    Text entry = app.wait_for_text("Copy command with its folder");
    EXPECT_LT(std::abs(entry.bounds.y - at.y), 80) << "the menu opens at the pointer";
    EXPECT_GE(entry.bounds.x, at.x);
    app.wait_for_element("menu-panel:0");
    app.click(entry);
    app.wait_until_gone("menu-panel:0");
    const std::string with_folder = "git -C " + folder + " add --all";
    std::optional<std::string> copied;
    app.wait_for(
        [&](const Tree&) {
          copied = desk.x().clipboard_text(std::chrono::milliseconds(500));
          return copied == with_folder;
        },
        "the -C line on the clipboard");

    // The row's Copy button copies the line without its folder and keeps the selection.
    t = app.tree();
    const Element* copy = t.find("command-log/copy-command:" + user_id.substr(user_id.find(':') + 1));
    ASSERT_NE(copy, nullptr) << t.describe();
    app.click(*copy);
    app.wait_for(
        [&](const Tree&) {
          copied = desk.x().clipboard_text(std::chrono::milliseconds(500));
          return copied == "git add --all";
        },
        "the plain line on the clipboard");
    EXPECT_TRUE(app.tree().text("In " + folder)) << "the details stay unfolded";
    EXPECT_EQ(app.close(), 0);
  }

  Zorv again = desk.start({folder}, wide);
  again.wait_for_element("command-log");
  EXPECT_EQ(again.close(), 0);
}

}  // namespace
