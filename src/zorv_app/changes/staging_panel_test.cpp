/*
 * Drives the staging panel and its staging actions with clicks and keys in a headless window over
 * real Git repositories. Each test changes files, waits until the repository's status has been
 * read again, and compares the model and the drawn rows with what Git itself reports. Rows are
 * found by element ids that carry a change's index in the status, so an index has to be looked up
 * again once the status has changed. The work runs on background workers, so results are polled
 * for with a redraw at each try. The last test needs no window and checks only how the lists'
 * height is shared.
 */
#include "zorv_app/changes/staging_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_base/log.h"
#include "zorv_base/utf8.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/layout/layout.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/components/sheet.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::changes {
namespace {

using ::testing::HasSubstr;
using zorv_ui::components::notice::Notice;

// A repository with a changed file at the top, two in a folder and an untracked one; the
// staging panel over it in a headless window with the program's key bindings.
struct PanelFixture {
  // Members are destroyed in reverse order, so the window and the entities go before the
  // repository folder, the workers and the app. A new member that uses another one belongs below
  // it.
  zorv_ui::testing::KitApp kit;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_testing::GitRepo repo;
  std::optional<frame::Entity<repo::OpenRepo>> open_repo;
  std::optional<frame::Entity<StagingActions>> actions;
  std::optional<frame::Entity<StagingPanel>> panel;
  std::optional<frame::headless::TestWindow> window;

  // Commits three files, then changes all three and adds an untracked one before the repository is
  // opened, so the first status already holds the four unstaged changes.
  PanelFixture() {
    repo.write("top.txt", "1\n");
    repo.write("d/a.txt", "a\n");
    repo.write("d/b.txt", "b\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "base"});
    repo.write("top.txt", "2\n");
    repo.write("d/a.txt", "A\n");
    repo.write("d/b.txt", "B\n");
    repo.write("new.txt", "new\n");
    frame::App& app = kit.app();
    // Bindings for the panel, the context menu and the discard sheet, which the tests drive with
    // keystrokes.
    commands::Keymap::install(commands::KeymapLoad{}, zorv_git::RepoWorkers::channel().first, app);
    zorv_ui::components::menu::ContextMenu::bind_keys(app);
    zorv_ui::components::sheet::Sheet::bind_keys(app);
    open_repo = repo::OpenRepo::create(app, repo::OpenRepo::open(workers, repo.path(), {}));
    auto notice = app.new_entity<Notice>([](Notice::Cx&) { return Notice(); });
    actions = StagingActions::create(app, *open_repo, std::nullopt, notice);
    panel = StagingPanel::create(app, *open_repo, *actions);
    window.emplace(kit.t.open_view({420, 700}, [this](frame::Window&, frame::App&) {
      // The actions are drawn as well as the panel because they hold the discard sheet, whose
      // buttons a test clicks.
      return frame::div().size_full().relative().child(*panel).child(*actions);
    }));
    // EXPECT and not ASSERT, since ASSERT returns from the function and a constructor does not
    // allow that. A test body therefore still runs after a failure here.
    EXPECT_TRUE(wait([&] { return status().loaded && status().entries.size() == 4; }));
  }
  frame::App& app() { return kit.app(); }
  const WorkingStatus& status() { return *open_repo->read(app()).status(); }
  const StagingPanel& get() { return panel->read(app()); }
  const WorkingDiff& diff() { return actions->read(app()).diff(); }
  // Draws before every check, because bounds come from a drawn frame and the condition may ask for
  // them. Gives false when the condition does not hold within 20 seconds.
  bool wait(const std::function<bool()>& done) {
    return kit.t.run_until(
        [&] {
          window->draw();
          return done();
        },
        std::chrono::seconds(20));
  }
  // Keys are separated by spaces, so "up up" is two presses. The frame drawn afterwards lets the
  // caller ask for rows at once.
  void keys(std::string_view text) {
    window->keystrokes(text);
    window->draw();
  }
  std::optional<std::pair<std::string, bool>> selected() { return get().model().selected_change(); }
  // The path of the open diff's request, or nothing while no diff is open.
  std::optional<std::string> shown() {
    if (!diff().open()) return std::nullopt;
    return diff().open()->request.path;
  }
  // Asks Git for the staged names, one on each line, so a test does not rely on the panel's own
  // idea of what is staged.
  std::string cached() { return repo.out({"diff", "--cached", "--name-only"}); }
  // An element that is not drawn fails the test but still gives a default point, so the caller's
  // click goes on and later failures may only follow from this one.
  frame::Point<float> centre_of(const frame::ElementId& id) {
    auto bounds = window->bounds_of(id);
    EXPECT_TRUE(bounds) << id.text();
    return bounds ? bounds->center() : frame::Point<float>{};
  }
  // A path can be listed twice, once staged and once unstaged, so the side is compared too.
  std::optional<size_t> find(const std::string& path, bool staged) {
    for (size_t i = 0; i < status().entries.size(); ++i)
      if (status().entries[i].path == path && status().entries[i].staged == staged) return i;
    return std::nullopt;
  }
  // The status index of a listed path on a side.
  size_t index_of(const std::string& path, bool staged) {
    // This number is part of the row's element id. A missing path fails the test and gives 0,
    // which may be another change's row.
    auto found = find(path, staged);
    EXPECT_TRUE(found) << path;
    return found.value_or(0);
  }
  // Whether the change's row is drawn.
  bool drawn(const std::string& path, bool staged) {
    auto found = find(path, staged);
    return found && window->bounds_of(frame::ElementId("change", *found)).has_value();
  }
};

// Walks the four unstaged rows by keyboard, then stages by key and by button. From top.txt, two
// ups pass new.txt and reach d/b.txt; of the next two, the first reaches d/a.txt and the second
// stays there.
TEST(StagingPanel, ArrowKeysSelectAndOpenSpaceStagesInTheListForm) {
  PanelFixture f;
  f.window->click(f.centre_of(frame::ElementId("change", f.index_of("top.txt", false))));
  ASSERT_TRUE(f.wait([&] { return f.shown() == "top.txt"; })) << "a click opens the file's diff";
  EXPECT_TRUE(f.get().focus_handle().is_focused(f.window->window()));

  // Status order: d/a.txt, d/b.txt, new.txt, top.txt; no wrap past the first row.
  f.keys("up up");
  EXPECT_EQ(f.selected(), std::pair(std::string("d/b.txt"), false));
  EXPECT_EQ(f.shown(), "d/b.txt") << "each selected row shows its diff at once";
  f.keys("up up");
  EXPECT_EQ(f.selected(), std::pair(std::string("d/a.txt"), false));

  f.keys("space");
  // Git's index changes before the panel has read the new status, so the staged row needs a wait
  // of its own.
  ASSERT_TRUE(f.wait([&] { return f.cached() == "d/a.txt"; }));
  ASSERT_TRUE(f.wait([&] { return f.drawn("d/a.txt", true); }))
      << "the staged change is drawn in the staged list";

  // The row's own button stages another; a click on the shown row closes its diff.
  f.keys("down");
  ASSERT_EQ(f.shown(), "d/b.txt");
  // The row's button is looked up only after the pointer is on the row and a frame has been drawn
  // with it there.
  f.window->mouse_move(f.centre_of(frame::ElementId("change", f.index_of("d/b.txt", false))));
  f.window->draw();
  f.window->click(f.centre_of(frame::ElementId("staged", f.index_of("d/b.txt", false))));
  // Waiting for the unstaged entry to go as well makes sure that the new status has arrived.
  // Otherwise the index looked up next for top.txt could still be the old one.
  ASSERT_TRUE(f.wait([&] { return f.cached() == "d/a.txt\nd/b.txt" && !f.find("d/b.txt", false); }));
  f.window->draw();
  f.window->click(f.centre_of(frame::ElementId("change", f.index_of("top.txt", false))));
  ASSERT_TRUE(f.wait([&] { return f.shown() == "top.txt"; }));
  f.window->click(f.centre_of(frame::ElementId("change", f.index_of("top.txt", false))));
  EXPECT_TRUE(f.wait([&] { return !f.shown(); })) << "a click on the shown change closes its diff";
  EXPECT_EQ(f.selected(), std::pair(std::string("top.txt"), false)) << "and keeps it selected";

  f.window->click(f.centre_of("unstage-all"));
  EXPECT_TRUE(f.wait([&] { return f.cached().empty(); }));
}

// Escaping is for display only, and Git must get the path unchanged. Drawn raw, U+202E would turn
// the text after it around, so the first name would look like "rtlexe.txt".
TEST(StagingPanel, HostileNamesAreDrawnWithTheirControlsEscapedAndStagedAsTheyAre) {
  struct Case {
    std::string name;   // the file's real name
    std::string shown;  // what its row draws
  };
  const std::vector<Case> cases{
      {"rtl\u202Etxt.exe", "rtl\\u202Etxt.exe"},
      {"two\nlines.txt", "two\\u000Alines.txt"},
      {"tab\tand\x1b[31mred.txt", "tab\\u0009and\\u001B[31mred.txt"},
      {"\u2067isolate\u2069.md", "\\u2067isolate\\u2069.md"},
  };
  zorv_ui::testing::KitApp kit;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_testing::GitRepo repo;
  repo.commit_file("base.txt", "base\n", "base");
  for (const Case& c : cases) repo.write(c.name, "hostile\n");
  frame::App& app = kit.app();
  auto open_repo = repo::OpenRepo::create(app, repo::OpenRepo::open(workers, repo.path(), {}));
  auto notice = app.new_entity<Notice>([](Notice::Cx&) { return Notice(); });
  auto actions = StagingActions::create(app, open_repo, std::nullopt, notice);
  auto panel = StagingPanel::create(app, open_repo, actions);
  auto window = kit.t.open_view({600, 700}, [&](frame::Window&, frame::App&) {
    return frame::div().size_full().relative().child(panel).child(actions);
  });
  auto status = [&]() -> const WorkingStatus& { return *open_repo.read(app).status(); };
  auto wait = [&](const std::function<bool()>& done) {
    return kit.t.run_until([&] { window.draw(); return done(); }, std::chrono::seconds(20));
  };
  // base.txt is committed and unchanged, so the status holds just one entry for each case.
  ASSERT_TRUE(wait([&] { return status().loaded && status().entries.size() == cases.size(); }));
  // Gives nothing for a missing entry instead of failing the test, because it is also polled below
  // until the staged entry appears.
  auto index_of = [&](const std::string& path, bool staged) -> std::optional<size_t> {
    for (size_t i = 0; i < status().entries.size(); ++i)
      if (status().entries[i].path == path && status().entries[i].staged == staged) return i;
    return std::nullopt;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // Looked up anew for each case, since staging the one before has changed the status.
    std::optional<size_t> at = index_of(c.name, false);
    ASSERT_TRUE(at) << "git lists the real name";
    auto bounds = window.bounds_of(frame::ElementId("change", *at));
    ASSERT_TRUE(bounds);
    std::string drawn;
    // Reads back the glyphs painted inside the row's bounds, so the check covers what is on screen
    // and not just the text given to the element. The row may draw more than the name, hence the
    // substring.
    for (char32_t g : zorv_ui::components::testing::glyphs_in(window.scene(), *bounds)) zorv_base::append_utf8(drawn, g);
    EXPECT_THAT(drawn, HasSubstr(c.shown));
    EXPECT_EQ(bounds->size.height, 28) << "one line";

    window.mouse_move(bounds->center());
    window.draw();
    auto stage = window.bounds_of(frame::ElementId("staged", *at));
    ASSERT_TRUE(stage);
    window.click(stage->center());
    ASSERT_TRUE(wait([&] { return index_of(c.name, true).has_value(); }));
  }
  // With -z Git writes names raw and ends each with a NUL; without it, it would quote names with
  // control characters. The NUL appended to each expected name checks that the name ends there.
  const std::string cached = repo.out({"diff", "--cached", "--name-only", "-z"});
  for (const Case& c : cases) EXPECT_THAT(cached, HasSubstr(c.name + '\0')) << "the real name is staged";
}

TEST(StagingPanel, FolderKeysAndTheFolderButtonInTheTreeForm) {
  PanelFixture f;
  // The tree form is a shared layout setting and not the panel's own, so a new frame has to be
  // drawn before folder rows can be clicked.
  layout::Shared::set_files_as_tree(true, f.app());
  f.window->draw();
  // Tree rows: [unstaged] d/ a.txt b.txt new.txt top.txt [staged]
  f.window->click(f.centre_of(frame::ElementId("folder", 0)));
  f.window->draw();
  // The second value is the section, and 0 is the unstaged list.
  EXPECT_EQ(f.get().model().selected_folder(), std::pair(std::string("d"), uint8_t{0}));
  EXPECT_FALSE(f.drawn("d/a.txt", false))
      << "a click on an open folder closes it";

  f.keys("right");
  EXPECT_TRUE(f.drawn("d/a.txt", false)) << "right opens it";
  f.keys("right");
  EXPECT_EQ(f.selected(), std::pair(std::string("d/a.txt"), false)) << "right again goes into it";
  f.keys("left");
  EXPECT_EQ(f.get().model().selected_folder(), std::pair(std::string("d"), uint8_t{0}))
      << "left on a file selects its folder";

  f.keys("space");
  ASSERT_TRUE(f.wait([&] { return f.cached() == "d/a.txt\nd/b.txt"; })) << "space stages the whole folder";
  // The staged list's folder row appears only with the next status, after Git already reports both
  // files as staged.
  ASSERT_TRUE(f.wait([&] { return f.window->bounds_of(frame::ElementId("staged-folder", 0)).has_value(); }));
  f.window->mouse_move(f.centre_of(frame::ElementId("staged-folder", 0)));
  f.window->draw();
  f.window->click(f.centre_of(frame::ElementId("unstage-folder", 0)));
  EXPECT_TRUE(f.wait([&] { return f.cached().empty(); }));
}

TEST(StagingPanel, TheChangeMenuSelectsWithoutOpeningAndAsksBeforeDiscarding) {
  PanelFixture f;
  const size_t untracked = f.index_of("new.txt", false);
  f.window->click(f.centre_of(frame::ElementId("change", untracked)), frame::MouseButton::Right);
  f.window->draw();
  EXPECT_TRUE(f.get().menu().is_open());
  EXPECT_EQ(f.selected(), std::pair(std::string("new.txt"), false));
  EXPECT_FALSE(f.shown()) << "the menu does not open the change";
  auto menu = f.get().menu().menu();
  ASSERT_TRUE(menu);
  // This refers to the open menu's own entries, so the labels are copied out before the keys below
  // close it.
  const auto& items = menu->read(f.app()).items();
  std::vector<std::string> labels;
  for (const auto& item : items) labels.push_back(std::string(item.label.view()));
  // The empty labels are the separators. The entries for opening elsewhere are absent because the
  // fixture never calls set_open_in.
  EXPECT_EQ(labels, (std::vector<std::string>{"Open diff", "Stage", "", "Discard changes\u2026", "", "Copy path"}));

  // Reads the sheet anew at every call, because an answer removes it and a new request replaces
  // it. Null means that no confirmation is pending.
  auto sheet = [&]() -> const zorv_ui::components::sheet::Sheet* {
    const auto& host = f.actions->read(f.app()).discard_sheet();
    return host ? &host->sheet.read(f.app()) : nullptr;
  };
  // "Discard changes…" is the third entry that is not a separator, and three downs reach it.
  f.keys("down down down enter");
  ASSERT_TRUE(sheet());
  EXPECT_FALSE(f.get().menu().is_open());
  EXPECT_EQ(sheet()->title(), frame::SharedString("Discard the changes to new.txt?"));
  EXPECT_EQ(sheet()->buttons().back().label, frame::SharedString("Discard"));
  f.window->draw();
  EXPECT_TRUE(sheet()->buttons().back().focus.is_focused(f.window->window()) ||
              sheet()->buttons().front().focus.is_focused(f.window->window()))
      << "the sheet on screen has the keyboard";
  f.keys("escape");
  EXPECT_FALSE(sheet()) << "escape answers the confirmation";
  // Lets pending work finish first, so a discard started by mistake would have removed the file
  // before the check.
  f.kit.t.run_until_parked();
  EXPECT_TRUE(std::filesystem::exists(f.repo.path() / "new.txt")) << "only the confirmation discards";

  // A new request (the header's "Discard all" under the sheet) replaces a pending one; its
  // confirm button discards every unstaged change.
  f.window->click(f.centre_of(frame::ElementId("change", untracked)), frame::MouseButton::Right);
  f.keys("down down down enter");
  // Asked of the actions directly, as the pending sheet lies over the header's button. All four
  // changes are unstaged and free of conflicts, hence "4 files" in the title.
  f.actions->update(f.app(), [&](StagingActions& s, auto& cx) { s.ask_discard(discardable(f.status()), cx); });
  ASSERT_TRUE(sheet());
  EXPECT_EQ(sheet()->title(), frame::SharedString("Discard the changes to 4 files?"));
  EXPECT_EQ(sheet()->buttons().back().label, frame::SharedString("Discard all"));
  f.window->draw();
  f.kit.t.advance_clock(std::chrono::milliseconds(300));
  // The confirm button is the last one, so its id carries the button count less one.
  f.window->click(f.centre_of(frame::ElementId("sheet-button", sheet()->buttons().size() - 1)));
  ASSERT_TRUE(f.wait([&] { return !std::filesystem::exists(f.repo.path() / "new.txt"); }));
  // An empty status means that the three tracked files are back to their committed text and the
  // untracked one is gone; the next check finds that one in the Trash.
  EXPECT_TRUE(f.wait([&] { return f.repo.out({"status", "--porcelain"}).empty(); }));
  EXPECT_TRUE(std::filesystem::exists(zorv_testing::test_home() / ".local/share/Trash/files/new.txt"));
}

// A read that fails after one that worked: the failure stands over the changes last read, and
// goes once a read works again.
TEST(StagingPanel, AStatusThatCannotBeReadIsSaidOverTheListsItLastRead) {
  PanelFixture f;
  const auto index = f.repo.path() / ".git/index";
  const std::string kept = zorv_testing::read_file(index);
  // Log lines can come from a worker's thread, so the sink appends under a lock.
  std::mutex logged_lock;
  std::string logged;
  zorv_base::log::set_for_test(zorv_base::log::Level::Warn, [&](std::string_view line) {
    std::lock_guard guard(logged_lock);
    logged += line;
    logged += '\n';
  });
  zorv_testing::write_file(index, "not an index");
  f.open_repo->read(f.app()).request_status();
  const bool shown =
      f.wait([&] { return f.status().error != nullptr && f.window->bounds_of("status-error").has_value(); });
  // The sink is taken away before the assertion, because a failing ASSERT returns and would leave
  // it with references to locals that no longer exist.
  zorv_base::log::set_for_test(zorv_base::log::Level::Warn, {});
  ASSERT_TRUE(shown);
  // The expected text is the error's message, ": " and the message of its one cause.
  EXPECT_EQ(*status_failure(f.status()), "could not read the status of " + (f.repo.path() / ".git").string() + ": " +
                                             f.status().error->source()->message());
  EXPECT_THAT(logged,
              HasSubstr("reading the status failed repo=" + std::string(f.open_repo->read(f.app()).name().str()) +
                        " error=" + *status_failure(f.status())))
      << "the log names the cause too:\n"
      << logged;
  EXPECT_TRUE(f.drawn("new.txt", false)) << "the changes of the last read stay listed";

  zorv_testing::write_file(index, kept);
  f.open_repo->read(f.app()).request_status();
  ASSERT_TRUE(f.wait([&] { return f.status().error == nullptr && !f.window->bounds_of("status-error"); }));
  EXPECT_EQ(status_failure(f.status()), std::nullopt);
}

// A read that fails for a passing reason, with nothing changing afterwards that the watcher
// sees: HEAD moved to a commit whose object is away (the object folder is not watched) and
// back as soon as the failed read reached the repository. The read is made again by itself
// and the panel shows the new status.
TEST(StagingPanel, AReadThatFailedOnceIsMadeAgainAndTheFreshStatusShown) {
  PanelFixture f;
  f.repo.git({"add", "top.txt"});
  ASSERT_TRUE(f.wait([&] { return f.find("top.txt", true).has_value(); }));

  // Builds the next commit from the index without moving the branch, so its object can be taken
  // away before anything refers to it.
  const std::string tree = f.repo.out({"write-tree"});
  const std::string commit = f.repo.out({"commit-tree", tree, "-p", "HEAD", "-m", "next"});
  // A loose object lies in a folder named by the first two digits of its id, in a file named by
  // the rest.
  const auto object = f.repo.path() / ".git/objects" / commit.substr(0, 2) / commit.substr(2);
  zorv_testing::TempDir away;
  // A rename works only within one file system, so the temporary folder and the repository must
  // share one.
  std::filesystem::rename(object, away.path() / "object");
  std::atomic<bool> restored = false;
  zorv_base::log::set_for_test(zorv_base::log::Level::Debug, [&](std::string_view line) {
    // The exchange lets only the first such line put the object back. A second rename would throw,
    // as its source is gone by then.
    if (line.find("reading the status failed, reading it again") != std::string_view::npos &&
        !restored.exchange(true)) {
      std::filesystem::rename(away.path() / "object", object);
    }
  });
  // The branch moved in one step, as git moves it.
  zorv_testing::write_file(away.path() / "ref", commit + "\n");
  std::filesystem::rename(away.path() / "ref", f.repo.path() / ".git" / f.repo.out({"symbolic-ref", "HEAD"}));
  // The restored flag shows that a read did fail; without it, a status that never met the missing
  // commit could pass.
  const bool fresh = f.wait([&] { return restored && f.status().error == nullptr && !f.find("top.txt", true); });
  zorv_base::log::set_for_test(zorv_base::log::Level::Warn, {});
  ASSERT_TRUE(fresh) << (restored ? "the read was not made again" : "no read failed");
  // The new commit's tree was written from the index, and the file on disk has the same text, so
  // top.txt is in neither list.
  EXPECT_FALSE(f.find("top.txt", false)) << "the new HEAD holds what was staged";
  EXPECT_TRUE(f.drawn("new.txt", false));
  EXPECT_FALSE(f.window->bounds_of("status-error").has_value());
}

TEST(StagingPanel, TheListsShareTheHeightByTheStoredSize) {
  struct Case {
    std::optional<uint32_t> stored;
    float share;
  } cases[] = {{std::nullopt, 0.5f}, {900, 0.8f}, {100, 0.2f}, {350, 0.35f}};
  // Per-mille over 1000 after the limits: 900 is held to 800 and gives 0.8, 100 is raised to 200
  // and gives 0.2, and 350 passes unchanged as 0.35.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(unstaged_share(c.stored), c.share);
}

}  // namespace
}  // namespace zorv_app::changes
