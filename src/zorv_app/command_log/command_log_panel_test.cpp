/*
 * Drives the panel in a headless window with records from a real log, through its methods, clicks
 * and keystrokes, then runs copied command lines in a shell. The panel tests share PanelFixture: a
 * test adds records to its log, lets the panel catch up with settle, and reads the panel's state,
 * the clipboard or the focus. Element positions come from the last draw, so a click needs a settle
 * after whatever moved the rows. The copy test needs no window, as it hands hand-made records
 * straight to command_text.
 */
#include "zorv_app/command_log/command_log_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "frame/headless/headless.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::command_log {
namespace {

using zorv_git::operation::CommandFinished;
using zorv_git::operation::CommandLog;
using zorv_ui::components::menu::ContextMenu;

// A log, and the panel over it alone in a headless window beside a focusable box that has the
// keyboard before a menu opens.
struct PanelFixture {
  // Declared first so that it is destroyed last: the panel, the window and the focus handle below
  // all belong to this app.
  zorv_ui::testing::KitApp kit;
  std::shared_ptr<CommandLog> log;
  std::optional<frame::Entity<CommandLogPanel>> panel;
  std::optional<frame::headless::TestWindow> window;
  frame::FocusHandle before;

  // The capacity is how many records the log keeps before it drops the oldest; the eviction test
  // passes 2 to get there quickly.
  explicit PanelFixture(size_t capacity = 1000, frame::Size<float> size = {900, 400}) : log(CommandLog::create(capacity)) {
    frame::App& app = kit.app();
    // The menu test steers by escape, down and enter, which need the menu's key bindings.
    ContextMenu::bind_keys(app);
    before = app.focus_handle();
    // Only the first half of the channel pair is kept and the second ends with this expression, so
    // no test here may wait for an answer from the workers.
    panel = app.new_entity<CommandLogPanel>(
        [&](CommandLogPanel::Cx&) { return CommandLogPanel(log, zorv_git::RepoWorkers::channel().first); });
    // The view builder captures `this` and reads `before` and `panel` on a draw, so both are set
    // by now and the fixture must stay at its address while the window lives.
    window.emplace(kit.t.open_view(size, [this](frame::Window&, frame::App&) {
      return frame::div().size_full().flex().flex_col().child(frame::div().id("before").track_focus(before).h(frame::px(4))).child(
          frame::div().flex_1().min_h(frame::px(0)).child(*panel));
    }));
    window->draw();
  }
  frame::App& app() { return kit.app(); }
  const CommandLogPanel& get() { return panel->read(app()); }
  // Settles after the update, so an assertion right after it sees the finished result. Changes
  // made outside it, such as run or a click, need their own settle.
  template <class F>
  void with(F f) {
    panel->update(app(), [&](CommandLogPanel& p, CommandLogPanel::Cx& cx) { f(p, cx); });
    settle();
  }
  // Tasks run first and the draw comes second: drawn the other way round, bounds_of would still
  // give the places of the old rows.
  void settle() {
    kit.t.run_until_parked();
    window->draw();
  }
  // Begins and finishes a record in one go, with exit code 0, 12 ms and `out` as its stdout. It
  // does not settle, so the panel has not taken the record when this returns.
  uint64_t run(std::vector<std::string> args, std::string out = {}, bool background = false) {
    uint64_t id = log->begin("git", args, "/srv/repo", background);
    log->finish(id, CommandFinished{{}, std::move(out), 0, std::chrono::milliseconds(12)});
    return id;
  }
  std::vector<uint64_t> row_ids() {
    std::vector<uint64_t> ids;
    for (const auto& r : get().rows()) ids.push_back(r->id);
    return ids;
  }
  // A missing element fails the test with its id, then gives the origin so that the test goes on
  // without reading an empty optional.
  frame::Point<float> centre_of(const frame::ElementId& id) {
    auto bounds = window->bounds_of(id);
    EXPECT_TRUE(bounds) << id.text();
    return bounds ? bounds->center() : frame::Point<float>{};
  }
  // The marker text tells a clipboard without an item from one that holds an empty text.
  std::string clipboard() {
    auto item = app().read_from_clipboard();
    return item ? item->text : std::string("(empty)");
  }
};

TEST(CommandLogPanel, FollowsTheLogOnlyWhileShownAndCatchesUpOnShow) {
  PanelFixture f;
  uint64_t first = f.run({"status"});
  f.settle();
  EXPECT_TRUE(f.get().rows().empty()) << "hidden at start";
  EXPECT_FALSE(f.window->bounds_of("command-log"));

  f.with([](CommandLogPanel& p, auto& cx) { p.toggle(cx); });
  EXPECT_EQ(f.row_ids(), (std::vector<uint64_t>{first})) << "the first wait returns the list at once";
  uint64_t second = f.run({"fetch"}, {}, true);
  f.settle();
  EXPECT_EQ(f.row_ids(), (std::vector<uint64_t>{second, first}));

  f.with([&](CommandLogPanel& p, auto& cx) {
    // Segment 1 is the User filter, which drops the background fetch. The list is then `first`
    // alone, and it is still that when `third` runs behind the hidden panel.
    p.set_filter(1, cx);
    p.select(first, cx);
    p.set_filter(7, cx);  // ignored
    p.toggle(cx);
  });
  uint64_t third = f.run({"log"});
  f.settle();
  EXPECT_EQ(f.row_ids(), (std::vector<uint64_t>{first})) << "a hidden panel keeps its list";
  f.with([](CommandLogPanel& p, auto& cx) { p.toggle(cx); });
  EXPECT_EQ(f.row_ids(), (std::vector<uint64_t>{third, first}));
  EXPECT_EQ(f.get().filter(), CommandLogFilter::User);
  EXPECT_EQ(f.get().selected(), first) << "filter and selection survive hiding";
}

TEST(CommandLogPanel, ClicksUnfoldRowsAndTheCopyButtonLeavesTheSelection) {
  PanelFixture f;
  uint64_t a = f.run({"status"});
  uint64_t b = f.run({"commit", "-m", "it's done"}, "ok\n");
  f.with([](CommandLogPanel& p, auto& cx) { p.toggle(cx); });
  ASSERT_EQ(f.get().entries().size(), 2u);

  f.window->click(f.centre_of(frame::ElementId("command", b)));
  f.settle();
  EXPECT_EQ(f.get().selected(), b);
  // Folder, command line, the stdout heading and its line under the newest row.
  EXPECT_EQ(f.get().entries().size(), 2u + 4u);
  // `b` is the newest and so entry 0, which puts its details at entries 1 to 4 and moves `a` down
  // to entry 5.
  EXPECT_TRUE(std::holds_alternative<DetailEntry>(f.get().entries()[1]));

  f.window->click(f.centre_of(frame::ElementId("command", a)));
  f.settle();
  EXPECT_EQ(f.get().selected(), a) << "another row moves the details there";
  f.window->click(f.centre_of(frame::ElementId("command", a)));
  f.settle();
  EXPECT_EQ(f.get().selected(), std::nullopt) << "the selected row again folds it";

  f.window->click(f.centre_of(frame::ElementId("copy-command", b)));
  f.settle();
  // A single quote cannot stand inside single quotes, so the quoted word is closed, an escaped
  // quote follows, and it is opened again. Words without special characters stay bare.
  EXPECT_EQ(f.clipboard(), "git commit -m 'it'\\''s done'");
  EXPECT_EQ(f.get().selected(), std::nullopt) << "the copy button does not select";
}

TEST(CommandLogPanel, TheRowMenuCopiesOnceAndGivesTheFocusBack) {
  PanelFixture f;
  uint64_t quiet = f.run({"add", "a b.txt"});
  uint64_t running = f.log->begin("git", {"fetch"}, "/srv/repo", true);
  uint64_t talky = f.run({"log"}, "abc\n");
  f.with([](CommandLogPanel& p, auto& cx) { p.toggle(cx); });
  f.before.focus(f.window->window());

  // Opens the menu of a row by a right click, checks its labels and returns the last item. The
  // item is returned as a copy, so it stays valid after the menu closes.
  auto labels_and_output_row = [&](uint64_t id) {
    if (f.get().menu().is_open()) {
      f.window->keystrokes("escape");  // an open menu lies over the rows below its own
      f.settle();
    }
    f.window->click(f.centre_of(frame::ElementId("command", id)), frame::MouseButton::Right);
    f.settle();
    EXPECT_TRUE(f.get().menu().is_open());
    const auto& items = f.get().menu().menu()->read(f.app()).items();
    std::vector<std::string> labels;
    for (const auto& item : items) labels.emplace_back(item.label.view());
    EXPECT_EQ(labels, (std::vector<std::string>{"Copy command", "Copy command with its folder", "", "Copy output"}));
    return items.back();
  };
  // The finished command without output and the one still running give the same disabled item;
  // `running` is never finished in this test.
  for (uint64_t id : {quiet, running}) {
    auto output = labels_and_output_row(id);
    EXPECT_TRUE(output.disabled);
    EXPECT_EQ(output.detail, frame::SharedString("It wrote nothing"));
  }
  EXPECT_FALSE(labels_and_output_row(talky).disabled);
  EXPECT_EQ(f.get().selected(), std::nullopt) << "a right press does not select";

  labels_and_output_row(quiet);
  // The first down lands on "Copy command", the second on the one with the folder.
  f.window->keystrokes("down down enter");
  f.settle();
  EXPECT_FALSE(f.get().menu().is_open());
  EXPECT_EQ(f.clipboard(), "git -C /srv/repo add 'a b.txt'");
  EXPECT_TRUE(f.before.is_focused(f.window->window())) << "the focus goes back";

  labels_and_output_row(talky);
  // The third down passes over the item with the empty label and lands on "Copy output".
  f.window->keystrokes("down down down enter");
  f.settle();
  EXPECT_EQ(f.clipboard(), "abc\n");

  // Hiding drops an open menu.
  labels_and_output_row(talky);
  f.with([](CommandLogPanel& p, auto& cx) { p.toggle(cx); });
  EXPECT_FALSE(f.get().menu().is_open());
  EXPECT_TRUE(f.before.is_focused(f.window->window()));
}

TEST(CommandLogPanel, AnEvictedRecordIsNeitherCopiedNorGivenAMenu) {
  PanelFixture f(2);
  uint64_t gone = f.run({"status"});
  f.with([](CommandLogPanel& p, auto& cx) { p.toggle(cx); });
  f.with([&](CommandLogPanel& p, auto& cx) { p.select(gone, cx); });
  // With room for two records, this one still fits beside `gone`; the next one pushes `gone` out.
  f.run({"log"});
  f.run({"diff"});
  f.settle();
  EXPECT_EQ(f.get().rows().size(), 2u);
  EXPECT_EQ(f.get().selected(), std::nullopt) << "an evicted record loses the selection";
  // A known text goes in first, so that a copy that wrote anything at all would show.
  f.app().write_to_clipboard(frame::ClipboardItem::plain("before"));
  f.with([&](CommandLogPanel& p, auto& cx) {
    p.copy_command(gone, true, cx.app());
    p.copy_output(gone, cx.app());
    // Called directly, because the evicted record has no row left to click.
    p.open_menu(gone, {10, 10}, f.window->window(), cx);
  });
  EXPECT_EQ(f.clipboard(), "before");
  EXPECT_FALSE(f.get().menu().is_open());
}

TEST(CommandLogPanel, NewCommandsKeepScrolledRowsInPlace) {
  // At 24 pixels a row, this window shows about a dozen of the hundred rows at most, so the list
  // can scroll.
  PanelFixture f(1000, {900, 300});
  for (int i = 0; i < 100; ++i) f.run({"status"});
  f.with([](CommandLogPanel& p, auto& cx) { p.toggle(cx); });
  // This copy shares its position with the panel's own state: scrolling it moves the list, and
  // later moves of the list can be read from it.
  auto state = f.get().list_state();
  state.scroll_to_row(50);
  f.settle();
  ASSERT_EQ(state.first_visible_row(), 50u);
  f.run({"log"});
  f.run({"log"});
  f.settle();
  // Two new rows above push the old row 50 to index 52, and the scroll position moves along with
  // it.
  EXPECT_EQ(state.first_visible_row(), 52u) << "the rows looked at stay on screen";

  state.scroll_to_row(0);
  f.settle();
  f.run({"diff"});
  f.settle();
  EXPECT_EQ(state.first_visible_row(), 0u) << "at the top the new rows appear above";
}

// The copied line, run by a shell with a fake git first on PATH that prints its folder and
// arguments, gives them back exactly, and nothing in them runs.
TEST(CommandLogCopy, TheCopiedLineRunsAsTheSameCommandInAShell) {
  zorv_testing::TempDir dir;
  std::filesystem::create_directories(dir / "bin");
  {
    std::ofstream git(dir / "bin" / "git");
    // Each value ends in a NUL byte, which no argument can contain, so line breaks and empty
    // arguments survive the way back.
    git << "#!/bin/sh\nprintf '%s\\0' \"$PWD\" \"$@\"\n";
  }
  std::filesystem::permissions(dir / "bin" / "git", std::filesystem::perms::owner_all);
  // Spaces and both kinds of quotes put the quoting of the folder to the test as well.
  const std::filesystem::path folder = dir / "work dir's \"copy\"";
  std::filesystem::create_directories(folder);

  // Covers command substitution, separators, globs, home and variable expansion, a line break, an
  // empty argument and a lone backslash.
  const std::vector<std::vector<std::string>> cases = {
      {"commit", "-m", "two words"},
      {"commit", "-m", "it's \"quoted\""},
      {"log", "$(touch x)", "`touch x`", "; touch x", "a;b", "&& touch x", "| touch x"},
      {"commit", "-m", "line one\nline two"},
      {"checkout", "", "--", "*", "~", "${HOME}", "!x", "\\"},
  };
  for (const auto& args : cases) {
    auto record = std::make_shared<CommandRecord>();
    record->id = 1;
    record->program = "git";
    record->args = args;
    record->folder = folder;
    const CommandRecords rows = {record};
    for (bool with_folder : {false, true}) {
      auto line = command_text(rows, 1, with_folder);
      ASSERT_TRUE(line);
      // The old PATH stays behind the fake folder so that `touch` can be found: an argument that
      // did run would then really leave a file.
      auto result = zorv_testing::run(
          {"sh", "-c", *line},
          {.cwd = dir.path(), .input = {}, .env = {{"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")}}});
      ASSERT_TRUE(result.ok()) << *line << "\n" << result.err;
      std::vector<std::string> printed;
      // An empty argument shows as two NUL bytes in a row and gives an empty string here, so it is
      // compared like the others.
      for (size_t at = 0; at < result.out.size();) {
        size_t end = result.out.find('\0', at);
        printed.push_back(result.out.substr(at, end - at));
        at = end + 1;
      }
      // The working folder is the same with and without `-C`, since the fake git prints that
      // option and does not follow it.
      std::vector<std::string> expected = {dir.path().string()};
      if (with_folder) expected.insert(expected.end(), {"-C", folder.string()});
      expected.insert(expected.end(), args.begin(), args.end());
      EXPECT_EQ(printed, expected) << *line;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "x")) << "nothing in the arguments ran";
  EXPECT_FALSE(std::filesystem::exists(folder / "x"));
}

}  // namespace
}  // namespace zorv_app::command_log
