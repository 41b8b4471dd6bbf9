/*
 * Drives the keymap editor in a headless window and checks both the rows it shows and what its
 * edits do to the application's global keymap. All tests but the last build an EditorWindow, which
 * installs a keymap, opens the editor as the window's view and puts the focus in the filter.
 * Clicks and key presses then go through the window, and the results are read back from the editor
 * and the keymap. The last test creates the editor with neither a window nor an installed keymap.
 */
#include "zorv_app/keymap_editor/keymap_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/headless/headless.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::keymap_editor {
namespace {

using commands::command_by_id;

// The order in the constructor matters: the keymap goes in first, because an editor created
// without one builds its own, and the focus is set before the first draw so that typed text
// reaches the filter.
struct EditorWindow {
  zorv_ui::testing::KitApp kit;
  frame::Entity<KeymapEditor> editor;
  std::optional<frame::headless::TestWindow> w;

  // The text must be one that parse accepts, because the result is dereferenced at once. Entries
  // that the keymap cannot use are still fine and end up in its errors().
  explicit EditorWindow(std::string keymap_text = "") {
    auto file = commands::KeymapFile::parse(keymap_text);
    commands::Keymap::install(commands::KeymapLoad{std::move(*file), std::nullopt, std::nullopt},
                              zorv_git::RepoWorkers::channel().first, app());
    editor = app().new_entity<KeymapEditor>([](KeymapEditor::Cx& cx) { return KeymapEditor(cx); });
    w.emplace(kit.t.open_window({1000, 4000}, [this](frame::Window&, frame::App&) { return editor; }));
    editor.update(app(), [&](KeymapEditor& e, KeymapEditor::Cx& cx) { e.focus_filter(w->window(), cx); });
    w->draw();
  }
  frame::App& app() { return kit.app(); }
  const KeymapEditor& get() { return editor.read(app()); }
  RowModel row(std::string_view id) { return get().row_model(*command_by_id(id), app()); }
  // A button's element id pairs its word with the row's position in the filtered list, not in the
  // whole command table, so the position is looked up in listed(). The command must be listed, as
  // the search has no other end. The first draw brings the bounds up to date, the second shows the
  // click's effect. A failed ASSERT leaves only this helper, and the test goes on.
  void click(std::string_view word, std::string_view id) {
    w->draw();
    size_t position = 0;
    while (get().listed()[position]->id != id) ++position;
    auto bounds = w->bounds_of(frame::ElementId(frame::SharedString(word), position));
    ASSERT_TRUE(bounds.has_value()) << word << " " << id;
    w->click(bounds->center());
    w->draw();
  }
  // Relies on the filter still having the focus from the constructor, and does not empty the field
  // first.
  void filter(std::string_view text) {
    w->input_text(text);
    w->draw();
  }
};

TEST(KeymapEditorList, FiltersTitlesInTableOrder) {
  EditorWindow e;
  EXPECT_EQ(e.get().listed().size(), 119u);
  EXPECT_EQ(e.get().listed().front()->id, "palette.toggle");
  EXPECT_TRUE(e.w->bounds_of(frame::ElementId("keymap-command", 0)).has_value());
  e.filter("fetch");
  std::vector<std::string_view> ids;
  for (const auto* c : e.get().listed()) ids.push_back(c->id);
  // Every title holding f, e, t, c, h in order, in table order.
  EXPECT_EQ(ids, (std::vector<std::string_view>{"view.close-file", "repo.fetch"}));
  e.filter("qqqq");
  EXPECT_TRUE(e.get().listed().empty());
  // With no match the list element itself is not drawn, so it has no bounds at all.
  EXPECT_FALSE(e.w->bounds_of("keymap-commands").has_value());
}

TEST(KeymapEditorRows, DefaultRows) {
  EditorWindow e;
  RowModel previous = e.row("graph.select-previous");
  // A command with two alternative keys shows both in one text, split by two spaces.
  EXPECT_EQ(previous.key_text, "↑  K");
  EXPECT_EQ(previous.group_line, "View · in the graph");
  EXPECT_TRUE(previous.can_clear);
  EXPECT_FALSE(previous.can_reset);
  RowModel fetch = e.row("repo.fetch");
  EXPECT_EQ(fetch.key_text, "Ctrl+Shift+F");
  EXPECT_EQ(fetch.group_line, "Repository");
  EXPECT_FALSE(fetch.clash_line.has_value());
  // With the built-in keys nothing clashes.
  for (const auto& command : commands::all_commands()) {
    EXPECT_TRUE(clashes_with(command, e.app()).empty()) << command.id;
  }
}

TEST(KeymapEditorRows, ClearResetAndClashes) {
  EditorWindow e;
  e.click("clear", "repo.fetch");
  RowModel cleared = e.row("repo.fetch");
  EXPECT_EQ(cleared.key_text, "None");
  // Clearing leaves the command with an empty set of keys, which differs from the default: there
  // is nothing left to clear, but there is something to reset.
  EXPECT_FALSE(cleared.can_clear);
  EXPECT_TRUE(cleared.can_reset);
  EXPECT_EQ(commands::shortcut_text("repo.fetch", e.app()), std::nullopt);
  e.click("reset", "repo.fetch");
  EXPECT_EQ(e.row("repo.fetch").key_text, "Ctrl+Shift+F");
  EXPECT_FALSE(e.row("repo.fetch").can_reset);

  // A global command clashes with a key of any context; two different contexts never do.
  commands::set_command_keys("repo.pull", std::vector<commands::KeySequence>{*commands::parse_sequence("pagedown")},
                             e.app());
  // The keys were set past the editor, so these rows show that clashes come from the current
  // keymap. A clash is named on both rows, each giving the other command's title.
  EXPECT_EQ(e.row("repo.pull").clash_line, "Also runs: Move the selection down a screen");
  EXPECT_EQ(e.row("graph.page-down").clash_line, "Also runs: Pull");
  EXPECT_FALSE(e.row("diff.next-file").clash_line.has_value());
  EXPECT_FALSE(e.row("graph.select-next").clash_line.has_value());
}

TEST(KeymapEditorRecording, NextKeyPressBecomesTheOnlyKey) {
  struct Case {
    std::string keys;
    std::string expected;  // the row's key text afterwards
    // Whether the row then offers a reset, which is to say whether the keys differ from the
    // defaults. Plain escape cancels, while escape with a modifier is recorded like any other key.
    bool reset;
  };
  const Case cases[] = {
      {"escape", "Ctrl+Shift+F", false},
      {"shift-escape", "Shift+Esc", true},
      {"secondary-alt-shift-x", "Ctrl+Alt+Shift+X", true},
      {"cmd-fn-f5", "Super+Fn+F5", true},
      {"secondary-shift-f", "Ctrl+Shift+F", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    EditorWindow e;
    e.click("record", "repo.fetch");
    EXPECT_EQ(e.get().recording(), "repo.fetch");
    EXPECT_EQ(e.row("repo.fetch").key_text, kRecordingText);
    e.w->keystrokes(c.keys);
    e.w->draw();
    EXPECT_FALSE(e.get().recording().has_value());
    EXPECT_EQ(e.row("repo.fetch").key_text, c.expected);
    EXPECT_EQ(e.row("repo.fetch").can_reset, c.reset);
    // Both sides are booleans: an override must exist exactly when a reset is offered. Recording
    // secondary-shift-f gives the default keys again, so it leaves no override, just as cancelling
    // does.
    EXPECT_TRUE(e.app().global<commands::Keymap>().document().overrides().empty() != c.reset);
    // Recording has ended: the next key changes nothing.
    e.w->keystrokes("alt-q");
    EXPECT_EQ(e.row("repo.fetch").key_text, c.expected);
  }
}

TEST(KeymapEditorRecording, RecordMovesBetweenRows) {
  EditorWindow e;
  e.click("record", "repo.fetch");
  // The second click takes the recording over from the first row, so alt-p must change repo.pull
  // alone.
  e.click("record", "repo.pull");
  EXPECT_EQ(e.get().recording(), "repo.pull");
  e.w->keystrokes("alt-p");
  EXPECT_EQ(e.row("repo.pull").key_text, "Alt+P");
  EXPECT_EQ(e.row("repo.fetch").key_text, "Ctrl+Shift+F");
}

TEST(KeymapEditorRecording, TheRecordedKeyGoesNoFurther) {
  EditorWindow e;
  int quits = 0;
  e.app().on_action<commands::zorv::Quit>([&](const auto&, frame::App&) { ++quits; });
  e.w->keystrokes("secondary-q");
  // Proves that the key reaches Quit outside a recording; without this the unchanged count below
  // would prove nothing.
  ASSERT_EQ(quits, 1);  // bound to Quit
  e.click("record", "app.quit");
  e.w->keystrokes("secondary-q");
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(e.row("app.quit").key_text, "Ctrl+Q");
  e.w->keystrokes("secondary-q");
  EXPECT_EQ(quits, 2);  // recording has ended
}

TEST(KeymapEditorRecording, EndsWhenTheWindowLosesTheFocusOrItIsStopped) {
  for (bool window : {true, false}) {
    EditorWindow e;
    e.click("record", "repo.fetch");
    if (window) {
      e.w->set_active(false);
    } else {
      e.editor.update(e.app(), [](KeymapEditor& k, KeymapEditor::Cx& cx) { k.stop_recording(cx); });
    }
    // Lets pending work finish before the state is read, in case the editor hears of the lost
    // focus only later.
    e.kit.t.run_until_parked();
    EXPECT_FALSE(e.get().recording().has_value()) << window;
    // The window must be active again before alt-q is pressed, so that the press would be recorded
    // if the recording were still on.
    e.w->set_active(true);
    e.w->keystrokes("alt-q");
    EXPECT_EQ(e.row("repo.fetch").key_text, "Ctrl+Shift+F") << window;
  }
}

TEST(KeymapEditorPage, ShowsTheKeymapProblems) {
  EditorWindow e("[nothing]\nhere = \"alt-x\"\n");
  // The table name is unknown to the keymap, which gives one error and so one line under the list.
  ASSERT_EQ(e.app().global<commands::Keymap>().errors().size(), 1u);
  auto list = e.w->bounds_of("keymap-commands");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->origin.y, 32 + 2 + 12);  // the filter's field box adds its two border lines
  // The list takes the height that the filter row, the error line, the note and the gaps leave.
  EXPECT_LT(list->size.height, 4000 - 32 - 12 * 4);
}

// The constructor installs a keymap with the default keys when the global is missing, and
// row_model needs no window.
TEST(KeymapEditorNew, BuildsAKeymapWhenThereIsNone) {
  zorv_ui::testing::KitApp kit;
  auto editor = kit.app().new_entity<KeymapEditor>([](KeymapEditor::Cx& cx) { return KeymapEditor(cx); });
  EXPECT_TRUE(kit.app().has_global<commands::Keymap>());
  EXPECT_EQ(editor.read(kit.app()).row_model(*command_by_id("repo.fetch"), kit.app()).key_text, "Ctrl+Shift+F");
}

}  // namespace
}  // namespace zorv_app::keymap_editor
