// The commit box under the staging panel as a user meets it: the identity check before a commit
// in a repository whose profile wants another identity, and what the box says before the
// first status read has come in. Checked on screen and in the repository with git.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_testing::e2e;

Rgb rgb(frame::Hsla colour) {
  frame::Rgba c = colour.to_rgba();
  auto byte = [](float v) { return static_cast<int>(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

// Waits until the open sheet has faded in, then keeps a screenshot.
void keep_sheet(Zorv& app, std::string_view name, bool dark) {
  Element panel = app.wait_for_element("sheet-panel");
  app.wait_for_pixel({panel.bounds.x + 6, panel.bounds.y + panel.bounds.height / 2},
                     rgb(zorv_ui::theme::Theme(dark, false).elevated));
  app.keep_screenshot(name);
}

// Types a summary into the commit box and presses the commit key.
void commit(Zorv& app, const std::string& summary) {
  app.click(app.wait_for_element("commit-summary"));
  app.wait_for([](const Tree& t) { return t.has_focus("commit-summary"); }, "the summary field focused");
  app.type(summary);
  app.key("ctrl+Return");
}

TEST(CommitBox, TheIdentityCheckKeepsItsLongButtonsInsideItsSheet) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "one\n", "First");
  repo.write("a.txt", "two\n");
  repo.git({"add", "a.txt"});
  // The repository carries its own long identity; its owning profile wants another.
  const std::string name = "Jonathan Quincy Developer-Longname";
  const std::string email = "jonathan.quincy.developer@example.com";
  repo.git({"config", "user.name", name});
  repo.git({"config", "user.email", email});
  repo.git({"config", "lorvandel.profile", "personal"});
  Desktop desk;
  zorv_testing::write_file(
      desk.config_dir() / "profiles" / "personal.toml",
      "name = \"Personal\"\n\n[identity]\nname = \"Jo\"\nemail = \"jo@home.example\"\n\n[[repos]]\npath = \"" +
          repo.path().string() + "\"\n");
  Zorv app = desk.start({repo.path().string()});
  app.key("ctrl+shift+c");
  commit(app, "Second");

  const std::string as_it_is = "Commit as " + name + " <" + email + ">";
  auto sheet = [&] {
    Tree t = app.wait_for([&](const Tree& x) { return x.text(as_it_is + "?", x.find("sheet-panel")) != nullptr; },
                          "the identity check's sheet");
    const Element* panel = t.find("sheet-panel");
    const auto buttons = t.find_all("sheet-panel/sheet-button:*");
    EXPECT_EQ(buttons.size(), 3u) << t.describe();
    for (const Element* b : buttons) EXPECT_TRUE(panel->bounds.contains(b->bounds)) << b->id << "\n" << t.describe();
    if (buttons.size() != 3) return t;
    EXPECT_NE(t.text("Cancel", buttons[0]), nullptr);
    EXPECT_NE(t.text("Use the profile's identity", buttons[2]), nullptr);
    // The long label is shown whole, or cut with an ellipsis inside its button.
    const auto texts = t.texts_in(*buttons[1]);
    EXPECT_EQ(texts.size(), 1u) << t.describe();
    if (texts.size() == 1) {
      EXPECT_TRUE(texts[0]->text == as_it_is || texts[0]->text.ends_with("\u2026")) << texts[0]->text;
      EXPECT_TRUE(buttons[1]->bounds.contains(texts[0]->visible)) << t.describe();
    }
    return t;
  };
  sheet();
  keep_sheet(app, "identity-sheet-light", false);
  // Cancelled, nothing is committed; the sheet comes again in the dark theme.
  app.key("Escape");
  app.wait_until_gone("sheet-panel");
  EXPECT_EQ(repo.out({"rev-list", "--count", "HEAD"}), "1");
  app.run_from_palette("Theme: dark");
  app.click(app.wait_for_element("commit"));
  Tree t = sheet();
  keep_sheet(app, "identity-sheet-dark", true);
  const auto buttons = t.find_all("sheet-panel/sheet-button:*");
  ASSERT_EQ(buttons.size(), 3u);

  // Committing as the repository is: the commit carries its own identity.
  app.click(*buttons[1]);
  app.wait_for([&](const Tree&) { return repo.out({"rev-list", "--count", "HEAD"}) == "2"; }, "the commit");
  EXPECT_EQ(repo.out({"log", "-1", "--format=%an <%ae>|%s"}), name + " <" + email + ">|Second");
  EXPECT_EQ(app.close(), 0) << app.log();
}

// A first status read that takes its time (a 512 MiB file whose index entry has no size, so
// that it is read and hashed whole): until it is in, no view claims a clean work tree.
TEST(CommitBox, UntilTheFirstStatusIsInTheChangesAreBeingRead) {
  zorv_testing::GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.write("big.bin", "x\n");
  const std::string blob = repo.out({"hash-object", "big.bin"});
  repo.commit("First");
  std::filesystem::resize_file(repo.path() / "big.bin", std::uintmax_t{512} << 20);
  repo.write("a.txt", "two\n");
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The same blob again: an index entry without the file's size and times (made again
    // each time, since git's own status below writes them in).
    repo.git({"update-index", "--cacheinfo", "100644," + blob + ",big.bin"});
    Desktop desk;
    if (dark) zorv_testing::write_file(desk.config_dir() / "settings.toml", "[appearance]\ntheme = \"dark\"\n");
    Zorv app = desk.start({repo.path().string()});
    // The first row, the staging panel and a commit's back row, while the read runs.
    Tree t = app.wait_for([](const Tree& x) { return x.find("commits/wip") && x.find("commits/commit:0"); },
                          "the first rows");
    ASSERT_EQ(app.tree().text_containing("changed"), nullptr) << "the read was over too soon to be seen";
    EXPECT_NE(t.text("Reading the changes\u2026", t.find("commits/wip")), nullptr) << t.describe();
    app.click(*t.find("commits/commit:0"));
    t = app.wait_for([](const Tree& x) { return x.find("inspector/back-to-changes") != nullptr; }, "the back row");
    if (!t.text_containing("changed")) {
      EXPECT_NE(t.text("Reading the changes\u2026", t.find("inspector/back-to-changes")), nullptr) << t.describe();
    }
    app.key("ctrl+shift+c");
    t = app.wait_for([](const Tree& x) { return x.find("changed-files") && x.find("commit-box"); },
                     "the staging panel");
    if (!t.text_containing("changed")) {
      EXPECT_NE(t.text("Reading the changes\u2026", t.find("changed-files/status-reading")), nullptr) << t.describe();
      EXPECT_EQ(t.text("Unstaged"), nullptr) << "no empty lists: " << t.describe();
      app.keep_screenshot(dark ? "reading-dark" : "reading-light");
    }
    for (const char* clean : {"Nothing to commit", "No uncommitted changes"})
      EXPECT_EQ(t.text(clean), nullptr) << clean;

    // Then the changes as git counts them.
    t = app.wait_for([](const Tree& x) { return x.text("2 changed", x.find("commits/wip")) != nullptr; }, "the status");
    EXPECT_EQ(t.find("changed-files/status-reading"), nullptr);
    EXPECT_NE(t.find_with_text("changes/change:*", "big.bin"), nullptr) << t.describe();
    EXPECT_NE(t.find_with_text("changes/change:*", "a.txt"), nullptr) << t.describe();
    EXPECT_EQ(repo.out({"status", "--porcelain", "--", "a.txt"}), " M a.txt");
    EXPECT_EQ(app.close(), 0) << app.log();
  }
}

}  // namespace
