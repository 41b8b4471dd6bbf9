/*
 * Exercises changed-file rows by painting them in a headless window and reading glyphs, icons and
 * quads back from the scene; the icon lookup and the tooltip text are plain calls and need no
 * window. Tests that paint build a TestView whose callback returns the rows, then find each row
 * through the id it was given. Where the pointer matters, the test moves it, lets pending work
 * finish and reads the scene again, because earlier results describe the earlier frame. Expected
 * positions come from a padding of 8 px at the row's left, 12 px per tree level and 16 px for the
 * chevron.
 */
#include "zorv_ui/components/file_row.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zorv_ui/components/controls/test_view.h"
#include "zorv_ui/components/rows_testing.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::rows {
namespace {

using components::testing::glyphs_in;
using components::testing::icons_in;
using components::testing::TestView;
using theme::Theme;

// The table pins the order of the lookup. ".env" has no extension, so it can match only as a whole
// name, while "prod.env" gets the same icon through its extension. "trailing." ends in an empty
// extension and falls back to the plain file icon, as does the empty name.
TEST(FileIconTest, NamesThenTheLastExtensionIgnoringAsciiCase) {
  struct Case {
    const char* name;
    IconName icon;
  };
  for (const Case& c : std::vector<Case>{
           {"README", IconName::FileText},     {"Readme", IconName::FileText},
           {"README.md", IconName::FileMarkdown},  // no whole-name match, then the extension
           {"Makefile", IconName::FileShell},  {"PHOTO.JPG", IconName::FileImage},
           {"backup.tar.gz", IconName::FileArchive},  // only the last extension counts
           {"go.sum", IconName::FileLock},     {"Cargo.lock", IconName::FileLock},
           {".gitignore", IconName::FileGit},  {".bashrc", IconName::File},  // a dot file has no extension
           {".env", IconName::Sliders},        {"prod.env", IconName::Sliders},
           {"LICENSE", IconName::FileText},    {"notes", IconName::File},
           {"trailing.", IconName::File},      {"src/", IconName::Folder},
           {"main.RS", IconName::FileRust},    {"a.m", IconName::FileC},
           {"x.kt", IconName::FileJava},       {"unknown.xyz", IconName::File},
           {"", IconName::File},
       }) {
    // All names share one loop, so the name is added to the message to tell which entry failed.
    EXPECT_EQ(file_icon(c.name), c.icon) << c.name;
  }
}

// The kind is Renamed in each case, yet only a previous path produces the arrow: the text depends
// on the optional fields, not on the status.
TEST(FileRowTest, TheTooltipNamesTheMoveTheFolderOrTheFile) {
  auto row = [](std::optional<const char*> dir, std::optional<const char*> previous) {
    FileRow r{.kind = FileEntry{ChangeKind::Renamed}, .id = "f", .name = "b.rs"};
    if (dir) r.dir = frame::SharedString(std::string_view(*dir));
    if (previous) r.previous_path = frame::SharedString(std::string_view(*previous));
    return r;
  };
  // The previous path wins over the folder, so "src" does not appear.
  EXPECT_EQ(row("src", "old/a.rs").tooltip_text(), "old/a.rs \u2192 b.rs");
  EXPECT_EQ(row("src", std::nullopt).tooltip_text(), "src/b.rs");
  EXPECT_EQ(row(std::nullopt, std::nullopt).tooltip_text(), "b.rs");
}

TEST(FileRowTest, StatsAndKindCells) {
  const Theme t(false, false);
  struct Case {
    const char* name;
    FileRowKind kind;
    std::optional<uint32_t> additions, deletions;
    // Glyphs in painting order: name, additions, deletions with U+2212 as the minus sign, then the
    // letter or the count. Additions 3 and deletions 2 on a modified file read "a.rs+3−2M". A
    // folder count of 0 is drawn; only an absent count leaves the cell out.
    std::u32string text;
  };
  const std::vector<Case> cases{
      {"both", FileEntry{ChangeKind::Modified}, 3, 2, U"a.rs+3\u22122M"},
      {"additions", FileEntry{ChangeKind::Added}, 5, std::nullopt, U"a.rs+5A"},
      {"deletions", FileEntry{ChangeKind::Deleted}, std::nullopt, 9, U"a.rs\u22129D"},
      {"neither", FileEntry{ChangeKind::Conflicted}, std::nullopt, std::nullopt, U"a.rs!"},
      {"folder with a count of 0", FolderEntry{.count = 0}, std::nullopt, std::nullopt, U"a.rs0"},
      {"folder without count", FolderEntry{}, std::nullopt, std::nullopt, U"a.rs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestView v([&c](frame::Window&, frame::App&) {
      return frame::div().w(frame::px(260)).child(
          FileRow{.kind = c.kind, .additions = c.additions, .deletions = c.deletions, .id = "row", .name = "a.rs"});
    });
    EXPECT_EQ(v.bounds("row").size.height, 28);
    EXPECT_EQ(glyphs_in(v.w().scene(), v.bounds("row")), c.text);
    if (const auto* file = std::get_if<FileEntry>(&c.kind)) {
      // The last branch stands for the deleted and conflicted cases of this table. Renamed and
      // untracked files are not in it, so nothing is asserted about their colour.
      frame::Hsla expected = file->status == ChangeKind::Modified  ? t.warning
                             : file->status == ChangeKind::Added   ? t.success
                                                                   : t.danger;
      // The status letter is the last thing painted, which makes the scene's final glyph the one
      // to compare. Folder rows have no letter and skip this check.
      EXPECT_EQ(v.w().scene().glyphs().back().color, expected);
    }
  }
}

TEST(FileRowTest, TreeRowsLineUpAndHoverLightsOnlyTheInnermostGuide) {
  const Theme t(false, false);
  TestView v(
      [](frame::Window&, frame::App&) {
        return frame::v_flex()
            .w(frame::px(260))
            .child(FileRow{.depth = 2, .kind = FolderEntry{.open = true}, .id = "folder", .name = "src"})
            .child(FileRow{.depth = 2, .kind = FileEntry{ChangeKind::Modified}, .id = "file", .name = "main.rs"});
      },
      {300, 120});
  // Finds a row's guides by shape: quads 1 px wide whose centre lies inside the row. It copies
  // them out of the current scene, so a result taken before a hover must be fetched again
  // afterwards.
  auto guides = [&](const frame::ElementId& id) {
    std::vector<frame::Quad> out;
    frame::Bounds row = v.bounds(id);
    for (const frame::Quad& q : v.w().scene().quads())
      if (q.bounds.size.width == 1 && row.contains(q.bounds.center())) out.push_back(q);
    return out;
  };
  frame::Bounds file = v.bounds("file");
  auto lines = guides("file");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FLOAT_EQ(lines[0].bounds.origin.x - file.origin.x, 8 + 7.5f);
  // Depth 2 gives the guides of levels 0 and 1. Their lines start at 8 + 7.5 = 15.5 px and, one 12
  // px column further, at 27.5 px.
  EXPECT_FLOAT_EQ(lines[1].bounds.origin.x - file.origin.x, 8 + 12 + 7.5f);
  EXPECT_EQ(lines[0].bounds.size.height, 28);
  // The file's icon sits where the folder's icon sits: guides, then a 16 px spacer for the chevron.
  auto folder_icons = icons_in(v.w().scene(), v.bounds("folder"));
  auto file_icons = icons_in(v.w().scene(), file);
  // The folder paints its chevron first and the folder icon second, hence index 1 below; the file
  // row has an icon only.
  ASSERT_EQ(folder_icons.size(), 2u);
  ASSERT_EQ(file_icons.size(), 1u);
  EXPECT_EQ(folder_icons[1].path, "icons/folder-open.svg");
  EXPECT_EQ(file_icons[0].path, "icons/file-rust.svg");
  EXPECT_EQ(file_icons[0].bounds.origin.x, folder_icons[1].bounds.origin.x);
  // 8 px of padding, two guide columns (24 px) and the chevron's 16 px put the icon at 48 px.
  EXPECT_EQ(file_icons[0].bounds.origin.x - file.origin.x, 8 + 24 + 16);

  EXPECT_EQ(lines[1].background.color, t.tree_guide);
  v.w().mouse_move(file.center());
  // The hover colour shows only in a newly drawn frame, so pending work must finish before the
  // guides are read.
  v.kit.t.run_until_parked();
  lines = guides("file");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].background.color, t.tree_guide);
  EXPECT_EQ(lines[1].background.color, t.border_strong);
  // Both rows have the same depth, so this catches a hover that spreads from the file to its
  // neighbour.
  for (const frame::Quad& q : guides("folder")) EXPECT_EQ(q.background.color, t.tree_guide) << "the other row";
}

TEST(FileRowTest, ActionsTakeThePlaceOfTheTrailingCellsUnderThePointer) {
  // An inactive row swaps its cells for the actions only on hover; an active one shows the actions
  // from the start, so its text is the bare name before and after the move.
  for (bool active : {false, true}) {
    SCOPED_TRACE(active);
    TestView v([active](frame::Window&, frame::App&) {
      return frame::div().w(frame::px(260)).child(
          FileRow{.kind = FileEntry{ChangeKind::Modified},
                  .additions = 1,
                  .id = "row",
                  .name = "a.rs",
                  .actions = frame::into_element(frame::div().id("stage").w(frame::px(20)).h(frame::px(20))),
                  .flags = {.active = active}});
    });
    auto shown = [&] { return glyphs_in(v.w().scene(), v.bounds("row")); };
    // The actions have bounds even before the hover, while an inactive row still shows its counts
    // and letter.
    bool actions_painted = v.w().bounds_of("stage").has_value();
    EXPECT_EQ(shown(), active ? U"a.rs" : U"a.rs+1M");
    EXPECT_TRUE(actions_painted);
    v.w().mouse_move(v.center("row"));
    v.kit.t.run_until_parked();
    EXPECT_EQ(shown(), U"a.rs");
    frame::Bounds row = v.bounds("row"), stage = v.bounds("stage");
    // The actions end 4 px before the row's right edge and are centred vertically, although they
    // are only 20 px high in the row.
    EXPECT_EQ(stage.origin.x + stage.size.width, row.origin.x + row.size.width - 4);
    EXPECT_EQ(stage.center().y, row.center().y);
  }
}

TEST(FileRowTest, NamesShortenWhereThePartSays) {
  // The fixed text system draws 6.5 px per glyph at 13 px; the row leaves ~100 px for text.
  TestView v(
      [](frame::Window&, frame::App&) {
        return frame::v_flex()
            .w(frame::px(160))
            .child(FileRow{.kind = FolderEntry{}, .id = "nested", .name = "alpha/beta/gamma/delta"})
            .child(FileRow{.kind = FileEntry{ChangeKind::Added}, .id = "long", .name = "a_very_long_file_name.rs"})
            .child(FileRow{.kind = FileEntry{ChangeKind::Added},
                           .id = "flat",
                           .name = "main.rs",
                           .dir = frame::SharedString("src/deep/folder/path")});
      },
      {300, 140});
  // 22 glyphs at 6.5 px need 143 px, more than the row leaves. A folder path loses its middle, so
  // both its first and last parts stay readable.
  std::u32string nested = glyphs_in(v.w().scene(), v.bounds("nested"));
  EXPECT_TRUE(nested.starts_with(U"alpha")) << std::string(nested.begin(), nested.end());
  EXPECT_TRUE(nested.ends_with(U"delta"));
  EXPECT_NE(nested.find(U'\u2026'), std::u32string::npos);
  std::u32string long_name = glyphs_in(v.w().scene(), v.bounds("long"));
  EXPECT_TRUE(long_name.starts_with(U"a_very"));
  // A file name is cut at its end instead. The status letter is a separate cell, so the ellipsis
  // is the glyph just before it.
  EXPECT_EQ(long_name.substr(long_name.size() - 2), U"\u2026A");
  std::u32string flat = glyphs_in(v.w().scene(), v.bounds("flat"));
  EXPECT_TRUE(flat.starts_with(U"main.rs")) << "the name is never shortened";
  EXPECT_NE(flat.find(U'\u2026'), std::u32string::npos) << "the folder gives way";
}

TEST(FileRowTest, ADisabledRowIgnoresClicks) {
  int clicks = 0;
  TestView v([&](frame::Window&, frame::App&) {
    return frame::div().w(frame::px(260)).child(
        FileRow{.kind = FileEntry{ChangeKind::Added}, .id = "row", .name = "a.rs", .flags = {.disabled = true}}.on_click(
            [&](const frame::ClickEvent&, frame::Window&, frame::App&) { ++clicks; }));
  });
  // The handler counts through a reference, so one call would show up here. The cursor is checked
  // too, since a row that ignores clicks must not offer the pointing hand.
  v.w().click(v.center("row"));
  EXPECT_EQ(clicks, 0);
  EXPECT_NE(v.w().platform_window().cursor(), frame::CursorStyle::PointingHand);
}

}  // namespace
}  // namespace zorv_ui::components::rows
