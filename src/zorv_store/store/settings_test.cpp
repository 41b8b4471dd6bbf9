/*
 * Checks reading settings from TOML text, editing one key in that text, and changing a Settings
 * value in memory. The reading cases show that an unusable value falls back for its own key alone,
 * while text with broken syntax fails as a whole. The editing cases compare the whole output, so
 * spacing, comments and keys around the changed value are checked too.
 */
#include "zorv_store/store/settings.h"

#include <gtest/gtest.h>

namespace zorv_store::store {
namespace {

Settings read(std::string_view text) {
  auto s = Settings::parse(text);
  // A failed parse is recorded but does not end the test; the default Settings returned below keep
  // the later checks from dereferencing an error.
  EXPECT_TRUE(s) << s.error();
  return s ? *s : Settings{};
}

TEST(Settings, ReadingNeverRejectsAValue) {
  EXPECT_EQ(read(""), Settings{});
  // Strings are trimmed before they are judged: "  dark " counts as dark, while "  " trims to
  // nothing and gives the fallback theme name. The number 1 is not taken for a boolean, nor 3 for
  // a command.
  Settings s = read(
      "[appearance]\ntheme = \"  dark \"\nhigh_contrast = 1\ntranslucent_sidebar = \"no\"\n"
      "toasts = \"top-right\"\ncode_theme_light = \"  \"\ncode_theme_dark = \" nord \"\n"
      "[open_in]\neditor = \"  code {path} \"\nterminal = \"\"\nmerge_tool = 3\n");
  EXPECT_EQ(s.appearance.theme, ThemeMode::Dark);
  EXPECT_FALSE(s.appearance.high_contrast);
  EXPECT_TRUE(s.appearance.translucent_sidebar);
  EXPECT_EQ(s.appearance.toasts, ToastPlacement::TopRight);
  EXPECT_EQ(s.appearance.code_theme_light, "lorvandel");
  EXPECT_EQ(s.appearance.code_theme_dark, "nord");
  EXPECT_EQ(s.open_in.editor, "code {path}");
  EXPECT_EQ(s.open_in.terminal, std::nullopt);
  EXPECT_EQ(s.open_in.merge_tool, std::nullopt);

  // Words match by exact case, so "Dark" is unknown and gives System.
  EXPECT_EQ(read("[appearance]\ntheme = \"Dark\"\ntoasts = \"left\"").appearance.theme, ThemeMode::System);
  EXPECT_EQ(read("[appearance]\ntoasts = \"left\"").appearance.toasts, ToastPlacement::BottomCenter);
  EXPECT_EQ(read("appearance = { theme = \"light\", translucent_sidebar = false }").appearance.theme, ThemeMode::Light);
  EXPECT_EQ(read("appearance = \"dark\"").appearance, Appearance{});
  // The table header is never closed, which is a syntax error and not just a bad value.
  EXPECT_FALSE(Settings::parse("[appearance\n"));
}

TEST(Settings, EditsOneKeyInPlace) {
  auto theme = [](ThemeMode m) { return SettingsChange{AppearanceChange{AppearanceChange::Theme{m}}}; };
  struct Case {
    const char* name;
    std::string before;
    SettingsChange change;
    std::string after;
  };
  const Case cases[] = {
      {"a new file gets the header", "", theme(ThemeMode::Dark),
       std::string(kSettingsHeader) + "\n[appearance]\ntheme = \"dark\"\n"},
      {"a file of comments keeps them and gets no header", "# mine\n", theme(ThemeMode::Light),
       "# mine\n\n[appearance]\ntheme = \"light\"\n"},
      {"the value changes, the comment stays", "[appearance]\ntheme  =  \"light\"  # why\nx = 1\n",
       theme(ThemeMode::Dark), "[appearance]\ntheme  =  \"dark\"  # why\nx = 1\n"},
      {"a missing key is the last of its table", "[appearance]\ntheme = \"light\"\n\n[open_in]\neditor = \"zed\"\n",
       SettingsChange{AppearanceChange{AppearanceChange::Toasts{ToastPlacement::TopRight}}},
       "[appearance]\ntheme = \"light\"\ntoasts = \"top-right\"\n\n[open_in]\neditor = \"zed\"\n"},
      {"unsetting without an [open_in] table", "[appearance]\n",
       SettingsChange{OpenInChange{OpenInChange::Key::Editor, std::nullopt}}, "[appearance]\n"},
      {"unsetting removes the key and keeps the table", "[open_in]\neditor = \"zed\"\n",
       SettingsChange{OpenInChange{OpenInChange::Key::Editor, std::nullopt}}, "[open_in]\n"},
      {"a table name taken by a string", "appearance = \"x\"\n",
       SettingsChange{AppearanceChange{AppearanceChange::HighContrast{true}}}, "appearance = \"x\"\n"},
      {"an inline table", "appearance = { theme = \"light\" }\n",
       SettingsChange{AppearanceChange{AppearanceChange::TranslucentSidebar{false}}},
       "appearance = { theme = \"light\", translucent_sidebar = false }\n"},
      {"a text that is not TOML is left alone", "[appearance\n", theme(ThemeMode::Dark), "[appearance\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Settings::edit_text(c.before, c.change), c.after);
  }
  // Pins the header's length, so a change that makes the text longer or shorter fails here.
  EXPECT_EQ(kSettingsHeader.size(), 118u);
}

TEST(Settings, HandWrittenFileSurvivesOneEditByteForByte) {
  // Mixes quote styles, indentation, an assignment without spaces and an unknown key, none of
  // which an edit of another value may tidy up.
  const std::string before =
      "# My settings\n"
      "\n"
      "[appearance]\n"
      "theme = 'light'          # daytime\n"
      "  code_theme_dark = \"\"\"nord\"\"\"\n"
      "\n"
      "# tools\n"
      "[open_in]\n"
      "editor=\"zed\"\n"
      "future_key = [1, 2]\n";
  std::string after = Settings::edit_text(before, OpenInChange{OpenInChange::Key::Editor, "code"});
  std::string expected = before;
  // The five characters replaced are the three letters and their two quotes.
  expected.replace(expected.find("\"zed\""), 5, "\"code\"");
  EXPECT_EQ(after, expected);
  Settings s = read(after);
  EXPECT_EQ(s.open_in.editor, "code");
  EXPECT_EQ(s.appearance.theme, ThemeMode::Light);
  EXPECT_EQ(s.appearance.code_theme_dark, "nord");
}

TEST(Settings, ApplyChangeReplacesOneValue) {
  Settings s = Settings::apply_change(Settings{}, AppearanceChange{AppearanceChange::CodeThemeLight{" x "}});
  // The change is stored as given, with its outer spaces; parsing the same text would have trimmed
  // it to "x".
  EXPECT_EQ(s.appearance.code_theme_light, " x ");
  s = Settings::apply_change(s, OpenInChange{OpenInChange::Key::MergeTool, "meld"});
  EXPECT_EQ(s.open_in.merge_tool, "meld");
  EXPECT_EQ(s.appearance.theme, ThemeMode::System);
}

}  // namespace
}  // namespace zorv_store::store
