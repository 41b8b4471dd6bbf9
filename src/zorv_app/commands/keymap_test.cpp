/*
 * Checks how keymap text turns into key bindings, shown shortcuts and saved files. A text is
 * parsed into a KeymapFile, Keymap::build lays its overrides over the command table's defaults,
 * and the resulting Keymap is held as a global of the app, where shortcut_text, reload and
 * set_command_keys find it. Edits queue their writes on a RepoWorkers channel. The tests keep the
 * receiving end and run the jobs by hand, so they can look at the state between an edit and its
 * save.
 */
#include "zorv_app/commands/keymap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frame/div.h"
#include "frame/headless/headless.h"
#include "testing/temp_dir.h"
#include "zorv_app/commands/actions.h"

namespace zorv_app::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using frame::headless::TestApp;

// A text that does not parse fails the test, which then goes on with an empty file, so later
// checks see plain defaults.
KeymapFile doc(std::string text) {
  auto parsed = KeymapFile::parse(std::move(text));
  EXPECT_TRUE(parsed.has_value());
  return parsed ? std::move(*parsed) : KeymapFile();
}

// Gives the shortcuts as they were written, such as "secondary-g", not as they are displayed. The
// result of bindings_of is dereferenced unchecked, so `id` must be a command of the table.
std::vector<std::string> texts_of(const Keymap& keymap, std::string_view id) {
  std::vector<std::string> out;
  for (const auto& s : *keymap.bindings_of(id)) out.push_back(s.text);
  return out;
}

// Uses EXPECT because ASSERT macros can only return from void functions. On a bad text the test is
// marked failed and an empty sequence is compared instead.
KeySequence seq(std::string_view text) {
  auto parsed = parse_sequence(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : KeySequence{};
}

// The expected texts are those of a platform where "secondary" is Ctrl and "cmd" is Super.
// Modifiers are joined with "+", and the keystrokes of a longer sequence with a space.
TEST(KeyHints, DisplayTexts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"secondary-shift-f", "Ctrl+Shift+F"}, {"alt-up", "Alt+↑"},  {"secondary-[", "Ctrl+["},
      {"secondary-,", "Ctrl+,"},             {"escape", "Esc"},    {"f5", "F5"},
      {"cmd-fn-delete", "Super+Fn+⌦"},       {"shift-tab", "Shift+⇥"}, {"pagedown", "PgDn"},
      {"secondary-k secondary-c", "Ctrl+K Ctrl+C"}, {"space", "Space"}, {"backspace", "⌫"},
  };
  for (auto [text, shown] : cases) EXPECT_EQ(sequence_text(seq(text)), shown) << text;
}

// shortcut_text must answer before a Keymap global exists, from the default keys alone.
// "graph.select-previous" has two default keys, "up" and "k", and the hint is the first.
TEST(KeyHints, FromDefaultsBeforeAndAfterTheGlobal) {
  TestApp t;
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"repo.fetch", "Ctrl+Shift+F"}, {"graph.select-previous", "↑"}, {"settings.open", "Ctrl+,"},
      {"view.back", "Ctrl+["},        {"diff.next-change", "Alt+↓"}, {"palette.close", "Esc"},
  };
  for (auto [id, hint] : cases) EXPECT_EQ(shortcut_text(id, t.app()), std::string(hint)) << id;
  EXPECT_EQ(shortcut_text("no.such", t.app()), std::nullopt);
  // An empty file overrides nothing, so the same hints must come back once the global is there.
  t.app().set_global(Keymap::build(KeymapFile()));
  for (auto [id, hint] : cases) EXPECT_EQ(shortcut_text(id, t.app()), std::string(hint)) << id;
  EXPECT_EQ(shortcut_text("no.such", t.app()), std::nullopt);
}

// One bad keystroke rejects the whole sequence: "secondary-k nonsense-key-" gives nothing, not
// just its valid first half. A modifier without a key is no keystroke either.
TEST(KeySequences, Parsing) {
  EXPECT_FALSE(parse_sequence("").has_value());
  EXPECT_FALSE(parse_sequence(" \t ").has_value());
  EXPECT_FALSE(parse_sequence("secondary-").has_value());
  EXPECT_FALSE(parse_sequence("secondary-k nonsense-key-").has_value());
  // Any Unicode space separates keystrokes (here U+2003); the text is kept as written.
  auto two = parse_sequence("secondary-k\u2003 g");
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->keystrokes.size(), 2u);
  EXPECT_EQ(two->text, "secondary-k\u2003 g");
  // Equality goes by the keystrokes, not by the text: "ctrl-k g" is written differently but
  // presses the same keys.
  EXPECT_EQ(*two, seq("ctrl-k g"));
  EXPECT_NE(*two, seq("secondary-k"));
}

// Each case is one keymap file with the shortcuts "repo.fetch" ends up with and the errors
// reported, in file order.
TEST(KeymapBuild, OverridesOfOneCommand) {
  struct Case {
    std::string file;
    std::vector<std::string> fetch;
    std::vector<std::string> errors;
  };
  // An empty list unbinds the command, while a missing entry keeps its defaults. One bad shortcut
  // drops the command's whole list, so a valid "secondary-g" beside "secondary-" does not take
  // effect. Values of the wrong type, such as 3 or [1], are passed over without an error, and so
  // is a key outside any table.
  const Case cases[] = {
      {"", {"secondary-shift-f"}, {}},
      {"[repo]\nfetch = []\n", {}, {}},
      {"[repo]\nfetch = \"secondary-g\"\n", {"secondary-g"}, {}},
      {"repo = { fetch = [\"secondary-g\", \"alt-up\"] }\n", {"secondary-g", "alt-up"}, {}},
      {"[repo]\nfetch = [\"secondary-g\", \"secondary-\"]\n",
       {"secondary-shift-f"},
       {"A shortcut of \"repo.fetch\" is not one: secondary-g, secondary-."}},
      {"[repo]\nfetch = [\"secondary-g\", \"  \"]\n",
       {"secondary-shift-f"},
       {"A shortcut of \"repo.fetch\" is not one: secondary-g,   ."}},
      {"[nothing]\nhere = \"secondary-g\"\n[repo]\nfetchx = []\n",
       {"secondary-shift-f"},
       {"There is no command \"nothing.here\".", "There is no command \"repo.fetchx\"."}},
      {"[repo]\nfetch = 3\npull = [1]\n", {"secondary-shift-f"}, {}},
      {"top = \"x\"\n[repo]\nfetch = \"alt-a\"\nfetch2 = 1\n", {"alt-a"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Keymap keymap = Keymap::build(doc(c.file));
    EXPECT_EQ(texts_of(keymap, "repo.fetch"), c.fetch);
    EXPECT_EQ(keymap.errors(), c.errors);
    // "repo.pull" keeps its default in each case, including the one where its own entry is [1]:
    // trouble in one entry must not spill over to another command.
    EXPECT_EQ(texts_of(keymap, "repo.pull"), std::vector<std::string>{"secondary-shift-l"});
  }
  TestApp t;
  t.app().set_global(Keymap::build(doc("[repo]\nfetch = []\n")));
  // An unbound command has no hint at all, rather than an empty one.
  EXPECT_EQ(shortcut_text("repo.fetch", t.app()), std::nullopt);
  t.app().set_global(Keymap::build(doc("[repo]\nfetch = [\"secondary-g h\", \"alt-up\"]\n")));
  // With several shortcuts the hint shows the first, here a sequence of two keystrokes:
  // "secondary-g h" becomes "Ctrl+G H".
  EXPECT_EQ(shortcut_text("repo.fetch", t.app()), "Ctrl+G H");
}

// A window whose root takes Fetch and whose inner element, in the Graph context, takes the
// graph's selection; the log records which ran.
struct BoundWindow {
  // The order of the members matters: the focus handle comes from `t`, and the view opened by `w`
  // uses `graph`. The view's handlers keep `this`, so a BoundWindow must stay where it was made.
  TestApp t;
  std::vector<std::string> log;
  frame::FocusHandle graph = t.app().focus_handle();
  frame::headless::TestWindow w = t.open_view({200, 100}, [this](frame::Window&, frame::App&) {
    // The handler takes its action as const auto&, so one helper serves three action types.
    auto note = [this](std::string what) { return [this, what](const auto&, frame::Window&, frame::App&) { log.push_back(what); }; };
    return frame::div()
        .size_full()
        .on_action<zorv::Fetch>(note("fetch"))
        .on_action<diff::NextFile>(note("next file"))
        .child(frame::div()
                   .id("graph")
                   .key_context("Graph")
                   .track_focus(graph)
                   .size_full()
                   .on_action<graph::SelectNext>(note("select next")));
  });
};

// Sends four keystrokes and expects three log entries: "alt-g" fetches, the replaced default
// "secondary-shift-f" does nothing, and "j" and "down" each select the next commit.
TEST(KeymapBind, InstalledBindingsReachTheirContexts) {
  BoundWindow b;
  Keymap::install(KeymapLoad{doc("[repo]\nfetch = \"alt-g\"\n"), std::nullopt, std::nullopt},
                  zorv_git::RepoWorkers::channel().first, b.t.app());
  // The load names no folders, so there is nowhere to save to.
  EXPECT_FALSE(b.t.app().global<Keymap>().save_target().has_value());
  // The inner element takes the focus: "j" and "down" need the Graph context, while Fetch has to
  // reach the handler on the root around it.
  b.w.window().focus(b.graph);
  b.w.draw();
  b.w.keystrokes("alt-g secondary-shift-f j down");
  EXPECT_EQ(b.log, (std::vector<std::string>{"fetch", "select next", "select next"}));
  // The kit's text-field keys are there too.
  size_t kit = 0;
  // Adds one for each binding whose action name has the text field's prefix.
  for (const auto& binding : b.t.app().keymap().bindings()) kit += binding.action().name().starts_with("zorv_text_field::");
  EXPECT_GT(kit, 0u);
}

// A broken file at start-up leaves the defaults in force, is reported, and stays on disk as the
// user wrote it.
TEST(KeymapInstall, StartUpLoadErrorComesFirst) {
  zorv_testing::TempDir tmp;
  zorv_store::store::Dirs dirs{tmp.path() / "config", tmp.path() / "state", tmp.path()};
  std::filesystem::create_directories(dirs.config);
  // The table header lacks its closing bracket, so the file as a whole is not valid TOML.
  zorv_testing::write_file(dirs.keymap_path(), "[repo\nfetch = 1\n");
  KeymapLoad load = load_file(&dirs);
  ASSERT_TRUE(load.error.has_value());
  EXPECT_THAT(*load.error, HasSubstr("is not a valid keymap: "));
  EXPECT_TRUE(load.dirs.has_value());

  TestApp t;
  auto [workers, receiver] = zorv_git::RepoWorkers::channel();
  Keymap::install(std::move(load), workers, t.app());
  const Keymap& keymap = t.app().global<Keymap>();
  // The load error travels inside KeymapLoad and turns up in the installed keymap's errors. It is
  // the only one, since nothing of the broken file was used.
  ASSERT_EQ(keymap.errors().size(), 1u);
  EXPECT_THAT(keymap.errors()[0], HasSubstr("is not a valid keymap"));
  EXPECT_EQ(texts_of(keymap, "repo.fetch"), std::vector<std::string>{"secondary-shift-f"});
  // The save target is known even though the file is broken; whether an edit may be written is a
  // separate state, saving_held.
  EXPECT_TRUE(keymap.save_target().has_value());
  EXPECT_EQ(zorv_testing::read_file(dirs.keymap_path()), "[repo\nfetch = 1\n");

  // Having no folders, or no keymap file in them, is an ordinary start with no overrides and not
  // an error.
  EXPECT_FALSE(load_file(nullptr).error.has_value());
  zorv_store::store::Dirs empty{tmp.path() / "none", tmp.path() / "none", tmp.path()};
  auto missing = load_file(&empty);
  EXPECT_FALSE(missing.error.has_value());
  EXPECT_TRUE(missing.document.overrides().empty());
}

TEST(KeymapReload, RebuildsOnlyForNewTexts) {
  TestApp t;
  Keymap::install(KeymapLoad{}, zorv_git::RepoWorkers::channel().first, t.app());
  auto text = [](std::string s) { return std::make_shared<const std::string>(std::move(s)); };

  auto first = text("[repo]\nfetch = \"alt-g\"\n");
  Keymap::reload(first, t.app());
  EXPECT_EQ(texts_of(t.app().global<Keymap>(), "repo.fetch"), std::vector<std::string>{"alt-g"});

  // The same contents again, and the text this process wrote itself, leave the bindings alone.
  t.app().clear_key_bindings();
  // The bindings were cleared by hand, so a rebuild would show up as a list that is no longer
  // empty. The text sits behind a new pointer, which proves that contents are compared and not
  // pointers.
  Keymap::reload(text("[repo]\nfetch = \"alt-g\"\n"), t.app());
  EXPECT_TRUE(t.app().keymap().bindings().empty());
  set_command_keys("repo.pull", std::vector<KeySequence>{seq("alt-p")}, t.app());
  // Cleared once more after the edit, so that only the reload below could fill the list.
  t.app().clear_key_bindings();
  Keymap::reload(text(t.app().global<Keymap>().document().text()), t.app());
  EXPECT_TRUE(t.app().keymap().bindings().empty());

  // A text that does not parse keeps the bindings and shows one error.
  Keymap::reload(text("[repo\n"), t.app());
  const Keymap& broken = t.app().global<Keymap>();
  ASSERT_EQ(broken.errors().size(), 1u);
  EXPECT_THAT(broken.errors()[0], StartsWith("keymap.toml is not valid: "));
  // The edit made before the broken text is still in force.
  EXPECT_EQ(texts_of(broken, "repo.pull"), std::vector<std::string>{"alt-p"});

  // A valid text replaces the whole state: the parse error is gone, and the earlier "alt-g" and
  // "alt-p" do not survive, as the new text names neither command.
  Keymap::reload(text("[nope]\nx = []\n"), t.app());
  const Keymap& rebuilt = t.app().global<Keymap>();
  EXPECT_EQ(rebuilt.errors(), std::vector<std::string>{"There is no command \"nope.x\"."});
  EXPECT_EQ(texts_of(rebuilt, "repo.fetch"), std::vector<std::string>{"secondary-shift-f"});
  EXPECT_FALSE(t.app().keymap().bindings().empty());
}

// Follows edits from memory to disk. Jobs wait in `receiver` until the test runs them, which lets
// it choose their order.
TEST(KeymapEdit, ChangesApplyAndAreSavedNewestFirst) {
  zorv_testing::TempDir tmp;
  zorv_store::store::Dirs dirs{tmp.path() / "config", tmp.path() / "state", tmp.path()};
  std::filesystem::create_directories(dirs.config);
  TestApp t;
  auto [workers, receiver] = zorv_git::RepoWorkers::channel();
  Keymap::install(load_file(&dirs), workers, t.app());

  // An empty list means no keys at all; std::nullopt, used further down, means back to the
  // defaults.
  set_command_keys("repo.fetch", std::vector<KeySequence>{}, t.app());
  EXPECT_EQ(shortcut_text("repo.fetch", t.app()), std::nullopt);
  set_command_keys("repo.pull", std::vector<KeySequence>{seq("alt-p"), seq("alt-shift-p")}, t.app());
  EXPECT_EQ(shortcut_text("repo.pull", t.app()), "Alt+P");
  std::string expected = std::string(zorv_store::store::kKeymapHeader);
  // The document text begins with the fixed header even though no file existed when it was loaded.
  EXPECT_THAT(t.app().global<Keymap>().document().text(), StartsWith(expected));

  // Two save jobs are queued; the second (newest) runs first, so the first writes nothing.
  ASSERT_EQ(receiver.queued(), 2u);
  // The queue hands out jobs in the order they were added, so the first one belongs to the
  // "repo.fetch" edit.
  auto older = receiver.recv();
  auto newer = receiver.recv();
  (*newer)();
  std::string written = zorv_testing::read_file(dirs.keymap_path());
  EXPECT_THAT(written, HasSubstr("pull"));
  // With the file removed, a write by the older job would be seen as the file coming back.
  std::filesystem::remove(dirs.keymap_path());
  (*older)();
  EXPECT_FALSE(std::filesystem::exists(dirs.keymap_path()));

  // Setting exactly the defaults, or none, removes the entry.
  set_command_keys("repo.pull", std::vector<KeySequence>{seq("ctrl-shift-l")}, t.app());
  set_command_keys("repo.fetch", std::nullopt, t.app());
  const Keymap& keymap = t.app().global<Keymap>();
  EXPECT_TRUE(keymap.document().overrides().empty());
  // The edit passed "ctrl-shift-l", yet the text reads "secondary-shift-l". Both are the same
  // keystrokes, so the override was dropped and the default's own text shows.
  EXPECT_EQ(texts_of(keymap, "repo.pull"), std::vector<std::string>{"secondary-shift-l"});
  EXPECT_EQ(texts_of(keymap, "repo.fetch"), std::vector<std::string>{"secondary-shift-f"});
  receiver.run_until_idle();
  // With both overrides gone the saved file is the header and nothing else.
  EXPECT_EQ(zorv_testing::read_file(dirs.keymap_path()), expected);

  // An unknown id changes nothing.
  set_command_keys("no.such", std::vector<KeySequence>{}, t.app());
  EXPECT_EQ(receiver.queued(), 0u);
}

// An edit made while keymap.toml does not parse must not write the document over the user's
// hand-written text; once a reload finds the file valid, edits are saved again.
TEST(KeymapEdit, AFileThatDoesNotParseIsNotWrittenOver) {
  zorv_testing::TempDir tmp;
  zorv_store::store::Dirs dirs{tmp.path() / "config", tmp.path() / "state", tmp.path()};
  const std::string broken = "[repo\nfetch = [\"alt-f\"]\n";
  const std::string fixed = "[repo]\nfetch = [\"alt-f\"]\n";
  auto text = [](std::string s) { return std::make_shared<const std::string>(std::move(s)); };
  // The two ways into the held state: the file is already broken when it is loaded, or it loads
  // well and a later reload finds it broken.
  struct Case {
    const char* name;
    bool broken_at_start;
  };
  for (const Case& c : {Case{"at start-up", true}, Case{"after a reload", false}}) {
    SCOPED_TRACE(c.name);
    zorv_testing::write_file(dirs.keymap_path(), c.broken_at_start ? broken : fixed);
    TestApp t;
    auto [workers, receiver] = zorv_git::RepoWorkers::channel();
    Keymap::install(load_file(&dirs), workers, t.app());
    if (!c.broken_at_start) {
      // The disk and the reloaded text are changed together, as they would be when the user saves
      // a bad edit.
      zorv_testing::write_file(dirs.keymap_path(), broken);
      Keymap::reload(text(broken), t.app());
    }
    EXPECT_TRUE(t.app().global<Keymap>().saving_held());

    set_command_keys("repo.pull", std::vector<KeySequence>{seq("alt-p")}, t.app());
    EXPECT_EQ(shortcut_text("repo.pull", t.app()), "Alt+P");  // applied in memory
    EXPECT_EQ(receiver.queued(), 0u);
    receiver.run_until_idle();
    EXPECT_EQ(zorv_testing::read_file(dirs.keymap_path()), broken);
    const auto& errors = t.app().global<Keymap>().errors();
    // The message is counted rather than just looked for, because a second edit while saving is
    // held must not add it again.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), std::string(kSavingHeld)), 1);
    set_command_keys("repo.push", std::vector<KeySequence>{seq("alt-u")}, t.app());
    EXPECT_EQ(std::count(t.app().global<Keymap>().errors().begin(), t.app().global<Keymap>().errors().end(),
                         std::string(kSavingHeld)),
              1);

    // The user mends the file; the next edit is saved on top of it.
    zorv_testing::write_file(dirs.keymap_path(), fixed);
    Keymap::reload(text(fixed), t.app());
    EXPECT_FALSE(t.app().global<Keymap>().saving_held());
    set_command_keys("repo.pull", std::vector<KeySequence>{seq("alt-p")}, t.app());
    ASSERT_EQ(receiver.queued(), 1u);
    receiver.run_until_idle();
    std::string written = zorv_testing::read_file(dirs.keymap_path());
    // "alt-f" comes from the user's mended file and "alt-p" from the edit: saving must keep both.
    EXPECT_THAT(written, HasSubstr("alt-f"));
    EXPECT_THAT(written, HasSubstr("alt-p"));
  }
}

// With no Keymap installed, the first edit has to create the global itself. It has no save target,
// so the change lives only as long as the app.
TEST(KeymapEdit, WithoutAGlobalOrFoldersChangesStayInMemory) {
  TestApp t;
  set_command_keys("repo.fetch", std::vector<KeySequence>{seq("alt-f")}, t.app());
  ASSERT_TRUE(t.app().has_global<Keymap>());
  EXPECT_EQ(shortcut_text("repo.fetch", t.app()), "Alt+F");
  EXPECT_FALSE(t.app().global<Keymap>().save_target().has_value());
}

}  // namespace
}  // namespace zorv_app::commands
