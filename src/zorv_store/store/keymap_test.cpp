/*
 * These tests pin down how a keymap text becomes a list of command overrides and how single edits
 * change that text. The KeymapFile tests work in memory and compare whole texts, so a stray blank
 * line or lost comment fails them. The Keymap tests go through a temporary folder and cover load
 * errors, the refusal to save over a broken file, and the generation number that orders save jobs.
 */
#include "zorv_store/store/keymap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "zorv_store/store/test_support.h"

namespace zorv_store::store {
namespace {

using ::testing::StartsWith;

using Overrides = std::vector<std::pair<std::string, std::vector<std::string>>>;

// On a parse error the test is marked failed but goes on with an empty KeymapFile, so the checks
// after it fail normally instead of dereferencing an error.
KeymapFile parsed(std::string text) {
  auto file = KeymapFile::parse(std::move(text));
  EXPECT_TRUE(file) << file.error();
  return file ? std::move(*file) : KeymapFile();
}

TEST(KeymapFile, OverridesInDocumentOrder) {
  KeymapFile file = parsed(
      "top = \"ignored\"\n"
      "graph.toggle = \"ctrl-g\"\n"
      "sidebar = { hide = [], show = [\"a\", \"b\"] }\n"
      "[palette]\n"
      "open = [\"cmd-p\", 3]\n"
      "close = \"esc\"\n"
      "\"x.y\" = \"k\"\n"
      "[palette.sub]\n"
      "deep = \"ignored\"\n"
      "[[list]]\n"
      "a = \"ignored\"\n");
  // Only string or string-array values exactly one table deep count. "top" has no section, "open"
  // is dropped whole because of the 3, and [palette.sub] and [[list]] are nested too deep or are
  // arrays. An empty array stays in the list as an override with no keys.
  EXPECT_EQ(file.overrides(), (Overrides{{"graph.toggle", {"ctrl-g"}},
                                         {"sidebar.hide", {}},
                                         {"sidebar.show", {"a", "b"}},
                                         {"palette.close", {"esc"}},
                                         {"palette.x.y", {"k"}}}));
}

TEST(KeymapFile, SettingCommands) {
  KeymapFile file;
  file.set_command_keys("graph.toggle", {"ctrl-g"});
  // One key is written as a plain string, while none or several are written as an array. A default
  // KeymapFile gets the header with its first edit.
  EXPECT_EQ(file.text(), std::string(kKeymapHeader) + "\n[graph]\ntoggle = \"ctrl-g\"\n");
  file.set_command_keys("graph.toggle", {});
  file.set_command_keys("graph.other", {"a", "b"});
  file.set_command_keys("a.b.c", {"x"});
  file.set_command_keys("nodot", {"x"});
  // The name splits at its first dot, so "a.b.c" becomes key "b.c" in [a], quoted because it holds
  // a dot. "nodot" has no section and changes nothing.
  EXPECT_EQ(file.text(), std::string(kKeymapHeader) +
                             "\n[graph]\ntoggle = []\nother = [\"a\", \"b\"]\n\n[a]\n\"b.c\" = \"x\"\n");
  EXPECT_EQ(file.overrides(), (Overrides{{"graph.toggle", {}}, {"graph.other", {"a", "b"}}, {"a.b.c", {"x"}}}));
  EXPECT_EQ(kKeymapHeader.size(), 218u);

  KeymapFile mine = parsed("# my own notes\n");
  mine.set_command_keys("graph.toggle", {"g"});
  EXPECT_EQ(mine.text(), "# my own notes\n\n[graph]\ntoggle = \"g\"\n");

  // "graph" already holds a string, so no table can be made under it and the edit leaves the text
  // alone.
  KeymapFile taken = parsed("graph = \"x\"\n");
  taken.set_command_keys("graph.toggle", {"g"});
  EXPECT_EQ(taken.text(), "graph = \"x\"\n");

  // A section written with dotted keys keeps that style: the new key joins as graph.new, with no
  // [graph] header added.
  KeymapFile dotted = parsed("graph.toggle = \"g\"  # old\n");
  dotted.set_command_keys("graph.toggle", {"h"});
  dotted.set_command_keys("graph.new", {"n"});
  EXPECT_EQ(dotted.text(), "graph.toggle = \"h\"  # old\ngraph.new = \"n\"\n");
}

TEST(KeymapFile, RemovingCommands) {
  KeymapFile file = parsed(
      "# header\n\n"
      "[graph]\n"
      "# why\n"
      "toggle = \"g\"\n"
      "\n"
      "# palette keys\n"
      "[palette]\n"
      "open = \"p\"\n"
      "close = \"c\"\n");
  // Removing a command or section that is not there is a no-op.
  file.remove_command("palette.missing");
  file.remove_command("nowhere.x");
  file.remove_command("palette.open");
  EXPECT_EQ(file.text(), "# header\n\n[graph]\n# why\ntoggle = \"g\"\n\n# palette keys\n[palette]\nclose = \"c\"\n");
  // Taking the last key out of [graph] removes the header and the "# why" comment too, but "#
  // palette keys" belongs to the next table and stays.
  file.remove_command("graph.toggle");
  EXPECT_EQ(file.text(), "# header\n\n# palette keys\n[palette]\nclose = \"c\"\n");

  KeymapFile inline_table = parsed("graph = { toggle = \"g\" }\n");
  inline_table.remove_command("graph.toggle");
  EXPECT_EQ(inline_table.text(), "");
}

TEST(KeymapFile, HandWrittenFileSurvivesOneEditByteForByte) {
  const std::string before =
      "# my keys\n"
      "\n"
      "[graph]\n"
      "  select-next = [ 'j',   \"down\" ]   # vim\n"
      "toggle='ctrl-g'\n"
      "\n"
      "\n"
      "[unknown-section]\n"
      "whatever = 12\n";
  KeymapFile file = parsed(before);
  file.set_command_keys("graph.select-next", {"n"});
  std::string expected = before;
  // 17 is the length of the old array text, so only the value is swapped; odd spacing, quotes, the
  // trailing comment and the unknown section must stay.
  expected.replace(expected.find("[ 'j',   \"down\" ]"), 17, "\"n\"");
  EXPECT_EQ(file.text(), expected);
}

TEST(Keymap, LoadAndSave) {
  testing::TestDirs t;
  auto missing = load_keymap(t.dirs);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->overrides().empty());

  zorv_testing::write_file(t.dirs.keymap_path(), "[graph\n");
  auto broken = load_keymap(t.dirs);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().message(), StartsWith(t.dirs.keymap_path().string() + " is not a valid keymap: line 1"));

  // A file broken by hand is not overwritten by a save.
  KeymapFile edited;
  edited.set_command_keys("graph.toggle", {"g"});
  EXPECT_FALSE(save_keymap(t.dirs, edited));
  EXPECT_EQ(zorv_testing::read_file(t.dirs.keymap_path()), "[graph\n");

  // The byte 0xff can't occur in UTF-8, so this fails as a read error, before any TOML parsing.
  zorv_testing::write_file(t.dirs.keymap_path(), "bad \xff");
  auto unreadable = load_keymap(t.dirs);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "could not read " + t.dirs.keymap_path().string());

  // With the broken file gone, the same save succeeds, since a missing file is no obstacle.
  std::filesystem::remove(t.dirs.keymap_path());
  ASSERT_TRUE(save_keymap(t.dirs, edited));
  EXPECT_EQ(load_keymap(t.dirs)->text(), edited.text());
}

TEST(Keymap, SaveJobsLetTheNewestEditWin) {
  testing::TestDirs t;
  // The jobs share this state; its saved number is the generation of the last edit written, and a
  // job with a lower one skips its write.
  auto state = std::make_shared<KeymapSaveState>();
  KeymapFile first, second;
  first.set_command_keys("graph.toggle", {"1"});
  second.set_command_keys("graph.toggle", {"2"});
  // The newer edit's job runs first; the stale one then writes nothing.
  KeymapSaveJob{second, t.dirs, state, 2}.run();
  KeymapSaveJob{first, t.dirs, state, 1}.run();
  EXPECT_EQ(zorv_testing::read_file(t.dirs.keymap_path()), second.text());
  EXPECT_EQ(state->saved, 2u);

  // A failed save does not move the generation, so the next edit still writes.
  zorv_testing::write_file(t.dirs.keymap_path(), "[broken\n");
  KeymapSaveJob{first, t.dirs, state, 3}.run();
  EXPECT_EQ(state->saved, 2u);
  std::filesystem::remove(t.dirs.keymap_path());
  // The number decides, not the content: the first text wins here because it comes with generation
  // 4, above the saved 2.
  KeymapSaveJob{first, t.dirs, state, 4}.run();
  EXPECT_EQ(state->saved, 4u);
  EXPECT_EQ(zorv_testing::read_file(t.dirs.keymap_path()), first.text());
}

}  // namespace
}  // namespace zorv_store::store
