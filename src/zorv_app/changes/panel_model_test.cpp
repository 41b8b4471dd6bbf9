/*
 * Drives the panel model with hand-built statuses and checks the rows, the selection and the
 * intents that come back. Each status gets its totals from its own entries, so a test can make the
 * counts exceed the list. A test rebuilds the model, acts on a row or key, and often rebuilds
 * again, because rows change only in rebuild. Row numbers in the expectations count both headers.
 */
#include "zorv_app/changes/panel_model.h"

#include <gtest/gtest.h>

#include <vector>


namespace zorv_app::changes {
namespace {

using zorv_git::status::StatusKind;

StatusEntry unstaged(const std::string& path, StatusKind kind = StatusKind::Modified) {
  return {path, false, kind, std::nullopt};
}
StatusEntry staged(const std::string& path) { return {path, true, StatusKind::Modified, std::nullopt}; }

// A status whose totals count what it lists, plus `unlisted` unstaged changes it does not.
StatusPtr panel_status(std::vector<StatusEntry> entries, uint64_t unlisted = 0) {
  // A staged entry counts only as staged whatever its kind; the kind matters only on the unstaged
  // side.
  auto s = std::make_shared<WorkingStatus>();
  for (const auto& e : entries) {
    if (e.staged) ++s->staged;
    else if (e.kind == StatusKind::Untracked) ++s->untracked;
    else if (e.kind == StatusKind::Conflicted) ++s->conflicted;
    else ++s->unstaged;
  }
  // Raising the total without adding entries is what makes a status list fewer changes than it
  // counts, the condition for the "[more]" row and for a higher limit.
  s->unstaged += unlisted;
  // Sorting here lets tests name entries in any order and still rely on fixed row numbers.
  std::sort(entries.begin(), entries.end());
  s->entries = std::move(entries);
  s->loaded = true;
  return s;
}

// Each entry is indented two spaces per depth, so nesting shows in the expected strings. The node
// is dereferenced unchecked, so the model's rows must match its current sections.
std::vector<std::string> names(const PanelModel& m) {
  std::vector<std::string> out;
  for (const PanelRow& row : m.rows()) {
    if (row.kind == PanelRowKind::Header) out.push_back(row.section ? "[staged]" : "[unstaged]");
    else if (row.kind == PanelRowKind::MoreChanges) out.push_back("[more]");
    else out.push_back(std::string(m.node_of(row)->depth * 2, ' ') + m.node_of(row)->label);
  }
  return out;
}

TEST(PanelModel, RowsOfBothSections) {
  PanelModel m;
  m.rebuild(panel_status({}), false);
  EXPECT_EQ(names(m), (std::vector<std::string>{"[unstaged]", "[staged]"}));

  m.rebuild(panel_status({unstaged("n.txt", StatusKind::Untracked)}), false);
  EXPECT_EQ(names(m), (std::vector<std::string>{"[unstaged]", "n.txt", "[staged]"}));

  // Three entries are listed and 3 + 2 + 1 = 6 counted, so "[more]" closes the list. In list mode
  // the label is the bare file name and the folder sits in directory.
  m.rebuild(panel_status({unstaged("d/a.txt"), staged("d/a.txt"), unstaged("z.txt")}, 3), false);
  EXPECT_EQ(names(m), (std::vector<std::string>{"[unstaged]", "a.txt", "z.txt", "[staged]", "a.txt", "[more]"}));
  EXPECT_EQ(*m.node_of(m.rows()[1])->directory, "d");
  EXPECT_EQ(m.staged_header(), 3u);
}

TEST(PanelModel, SectionsAreRebuiltOnlyForANewStatusOrMode) {
  PanelModel m;
  StatusPtr s = panel_status({unstaged("a/x"), unstaged("a/y")});
  m.rebuild(s, true);
  const FileTree* built = &(*m.sections())[0].tree;
  m.closed_folders(0).insert("a");
  m.rebuild(s, true);
  EXPECT_EQ(&(*m.sections())[0].tree, built);
  EXPECT_EQ(names(m), (std::vector<std::string>{"[unstaged]", "a", "[staged]"})) << "a closed folder shows at once";
  // Closed folders are kept by key beside the sections, so building the flat list and then the
  // tree anew does not lose them.
  m.rebuild(s, false);
  m.rebuild(s, true);
  EXPECT_EQ(names(m), (std::vector<std::string>{"[unstaged]", "a", "[staged]"})) << "list mode and back keeps it closed";
}

TEST(PanelModel, SelectionSurvivesANewStatusAndTogglesOnlyItsSide) {
  PanelModel m;
  m.rebuild(panel_status({unstaged("a.txt"), staged("a.txt"), unstaged("b.txt")}), false);
  PanelIntent picked = m.select_row(4);
  ASSERT_TRUE(picked.open);
  EXPECT_TRUE(picked.open->staged);
  // The reveal counts within its own list with the header as row 0: row 4 minus the staged header
  // at 3 gives 1.
  EXPECT_EQ(picked.reveal, (PanelIntent::Reveal{true, 1}));

  m.rebuild(panel_status({unstaged("0.txt"), unstaged("a.txt"), staged("a.txt"), unstaged("b.txt")}), false);
  EXPECT_EQ(m.selected_row(), 5u) << "found again by path and side";
  PanelIntent toggled = m.toggle_staged();
  ASSERT_TRUE(toggled.stage);
  EXPECT_EQ(*toggled.stage, staged("a.txt"));

  m.rebuild(panel_status({unstaged("a.txt")}), false);
  EXPECT_FALSE(m.toggle_staged().stage) << "a change that is gone does nothing";
}

TEST(PanelModel, NextAndPreviousStopAtTheEnds) {
  PanelModel m;
  m.rebuild(panel_status({staged("s.txt")}), false);
  PanelIntent first = m.select_next();
  ASSERT_TRUE(first.open) << "nothing selected: the first row of either section";
  EXPECT_EQ(first.open->path, "s.txt");
  EXPECT_FALSE(m.select_next().open) << "no wrap-around";

  // The selection stays on the staged s.txt, now row 4; stepping back passes over the staged
  // header at 3 and lands on b at 2.
  m.rebuild(panel_status({unstaged("a"), unstaged("b"), staged("s.txt")}), false);
  EXPECT_EQ(m.select_previous().open->path, "b");
  EXPECT_EQ(m.select_previous().open->path, "a");
  EXPECT_FALSE(m.select_previous().open);
}

TEST(PanelModel, FolderKeysAndClicks) {
  PanelModel m;
  m.rebuild(panel_status({unstaged("d/e/x"), unstaged("d/y"), unstaged("top")}), true);
  // rows: 0 header, 1 d, 2 e, 3 x, 4 y, 5 top, 6 header
  m.click_folder("d", 0, 0, false);
  // The click changes only the set of closed folders; rebuilding from the same status turns that
  // into new rows.
  m.rebuild(m.built_from(), true);
  EXPECT_EQ(names(m), (std::vector<std::string>{"[unstaged]", "d", "top", "[staged]"}));
  EXPECT_EQ(m.selected_row(), 1u);
  m.folder_key(true);  // opens it
  m.rebuild(m.built_from(), true);
  m.folder_key(true);  // goes into it
  m.rebuild(m.built_from(), true);
  EXPECT_EQ(m.selected_folder()->first, "d/e");
  m.select_next();
  EXPECT_EQ(m.selected_change()->first, "d/e/x");
  m.folder_key(false);
  EXPECT_EQ(m.selected_folder()->first, "d/e") << "left on a file goes to its folder";

  PanelIntent folder = m.toggle_staged();
  ASSERT_TRUE(folder.stage_folder);
  EXPECT_EQ(folder.stage_folder->first, "d/e");
  EXPECT_EQ(folder.stage_folder->second, (std::vector<StatusEntry>{unstaged("d/e/x")}));

  m.select_row(5);
  EXPECT_FALSE(m.folder_key(false).open) << "left on a top-level file does nothing";
  EXPECT_EQ(m.selected_change()->first, "top");
}

TEST(PanelModel, ShowMoreRaisesTheLimitOncePerRead) {
  std::vector<StatusEntry> listed;
  for (int i = 0; i < 500; ++i) listed.push_back(unstaged("f" + std::to_string(i)));
  // 500 listed plus 700 unlisted make 1200 counted, so the limit may go from 500 to 1000.
  StatusPtr s = panel_status(listed, 700);
  EXPECT_EQ(next_status_limit(*s, 500), 1000u);
  EXPECT_EQ(next_status_limit(*s, 1000), std::nullopt) << "the read at 1000 has not arrived yet";
  StatusPtr all = panel_status(listed);
  EXPECT_EQ(next_status_limit(*all, 500), std::nullopt);
}

}  // namespace
}  // namespace zorv_app::changes
