/*
 * Tests how UiState reads and writes state.toml, and how apply_ui_change edits it. The reading
 * tests feed small TOML texts to parse through read_ui_state and check which values survive. The
 * writing test compares the exact text and then reads it back, so a change to the order or
 * spelling in to_toml has to be matched here. The last test runs a chain of changes on one state,
 * where later checks depend on earlier steps.
 */
#include "zorv_store/store/ui_state.h"

#include <gtest/gtest.h>

#include "zorv_store/store/ui_change.h"

namespace zorv_store::store {
namespace {

// For text that must parse. A failure is recorded without ending the test, and the default state
// is returned so the caller can go on. The message is evaluated only on failure, so error() is not
// called on a good result.
UiState read_ui_state(std::string_view text) {
  auto s = UiState::parse(text);
  EXPECT_TRUE(s) << s.error().message();
  return s ? *s : UiState{};
}

TEST(UiState, EmptyAndVersions) {
  EXPECT_EQ(read_ui_state(""), UiState{});
  // The version line is written even for a state with nothing in it.
  EXPECT_EQ(UiState{}.to_toml(), "version = 1\n");
  auto newer = UiState::parse("version = 2\nonboarded = true\n");
  // ASSERT rather than EXPECT, because the lines below call error(), which needs a failed result.
  ASSERT_FALSE(newer);
  EXPECT_EQ(newer.error().kind(), StateReadError::Kind::Newer);
  EXPECT_EQ(newer.error().message(),
            "written by a newer version (format 2); UI state will not be saved in this session");
  // A string is not an integer and so is not compared; 0 and -3 are not above the current format.
  for (const char* v : {"version = \"2\"", "version = 0", "version = -3"}) EXPECT_TRUE(UiState::parse(v)) << v;
  auto broken = UiState::parse("onboarded = \n");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), StateReadError::Kind::Syntax);
}

TEST(UiState, ValuesOfTheWrongKindReadAsDefaults) {
  // The adjacent literals join into one document, mixing good and bad values so that each bad one
  // is seen to cost only itself.
  UiState s = read_ui_state(
      "active_profile = 3\n"
      "loaded_repos = [\"/a\", 1, \"/b\"]\n"
      "open_repos = { work = \"/a\", bad = 1 }\n"
      "[graph_columns.refs]\nwidth = 4294967295\nshown = \"yes\"\n"
      "[graph_columns.author]\nwidth = 4294967296\n"
      "[graph_columns.date]\nwidth = -1\n"
      "[graph_columns.sha]\nwidth = 1.5\nshown = false\n"
      "[layout]\nsidebar = 250\nsidebar_hidden = true\ninspector = true\nlists = \"x\"\n"
      "[[repos]]\ncollapsed_sections = [\"Tags\"]\n"
      "[[repos]]\npath = \"/r\"\ncollapsed_sections = [\"Tags\", \"Branches\", \"Tags\"]\n"
      "[repos.graph]\nfocus = \"\"\nshow_tags = \"no\"\n"
      "[[repos]]\npath = \"/r/\"\nhidden_branches = [\"wip\"]\n");
  EXPECT_FALSE(s.active_profile);
  EXPECT_EQ(s.loaded_repos, (std::vector<std::filesystem::path>{"/a", "/b"}));
  EXPECT_EQ(s.open_repos.size(), 1u);
  // 4294967295 is the largest uint32_t and is kept, while the string "yes" leaves `shown` unset.
  // One more, in the author column, is out of range and dropped.
  EXPECT_EQ(s.graph_columns.refs, (ColumnChoice{std::nullopt, 4294967295u}));
  EXPECT_EQ(s.graph_columns.author, ColumnChoice{});
  EXPECT_EQ(s.graph_columns.date, ColumnChoice{});
  // The fractional width is ignored without losing the valid `shown` beside it.
  EXPECT_EQ(s.graph_columns.sha, (ColumnChoice{false, std::nullopt}));
  // "lists" holds a string, so it lands in neither map.
  EXPECT_EQ(s.layout_sizes, (std::map<std::string, uint32_t>{{"sidebar", 250}}));
  EXPECT_EQ(s.layout_flags, (std::map<std::string, bool>{{"inspector", true}, {"sidebar_hidden", true}}));
  // The entry without a path is dropped; of two entries of one path the second counts.
  ASSERT_EQ(s.repos.size(), 1u);
  // The path was written "/r/" in the second entry, yet it is found as "/r". The first entry's
  // sections are gone, which shows replacement and not merging.
  EXPECT_EQ(s.repo_state("/r").hidden_branches, (std::set<std::string>{"wip"}));
  EXPECT_TRUE(s.repo_state("/r").collapsed_sections.empty());
  EXPECT_EQ(s.repo_state("/elsewhere"), RepoState{});

  // The same sections again, this time without a second entry to replace them: the repeated "Tags"
  // collapses in the set.
  UiState focus = read_ui_state("[[repos]]\npath = \"/r\"\ncollapsed_sections = [\"Tags\", \"Branches\", \"Tags\"]\n"
                       "[repos.graph]\nfocus = \"\"\n");
  EXPECT_EQ(focus.repo_state("/r").collapsed_sections, (std::set<std::string>{"Branches", "Tags"}));
  // The optional holds an empty string here, which differs from holding nothing.
  EXPECT_EQ(focus.repo_state("/r").focus, "");
  // Valid TOML, but an array of inline tables is not the [[repos]] form, so no entry is read.
  EXPECT_TRUE(read_ui_state("repos = [{ path = \"/r\", hidden_branches = [\"x\"] }]").repos.empty());
}

// The program writes the repository open last only as an absolute path: any other is none, not
// a folder of whatever the working folder is.
TEST(UiState, OnlyAnAbsoluteUnlistedRepoIsOne) {
  struct Case {
    const char* value;
    std::optional<std::filesystem::path> read;
  };
  const Case cases[] = {
      {"/src/repo", "/src/repo"}, {"repo", std::nullopt},    {"./repo", std::nullopt},
      {"../repo", std::nullopt},  {"~/repo", std::nullopt},  {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the value in any failure message, since all cases share one expectation.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(read_ui_state(std::string("unlisted_repo = \"") + c.value + "\"\n").unlisted_repo, c.read);
  }
}

TEST(UiState, WritesTheWholeFileInItsFixedOrder) {
  UiState s;
  s.active_profile = "work";
  s.open_repos = {{"work", "/src/a"}, {"z z", "/src/b"}};
  // The byte 0xff never occurs in UTF-8, so the middle path cannot be written and must vanish
  // without disturbing its neighbours.
  s.loaded_repos = {"/src/a", "/bad\xff", "/src/b"};
  s.unlisted_repo = "/elsewhere/c";
  s.onboarded = true;
  s.recent_commands = {"repo.fetch"};
  s.graph_columns.author = {false, 120};
  s.graph_columns.sha = {std::nullopt, 80};
  // "both" is a size here and a flag below; the file may hold the name only once, and the size is
  // expected to win.
  s.layout_sizes = {{"sidebar", 250}, {"both", 1}};
  s.layout_flags = {{"both", true}, {"files_as_tree", false}};
  s.repos["/src/a"].collapsed_sections = {"Tags", "Branches"};
  s.repos["/src/b"].show_tags = false;
  // Equal to the defaults, so it must produce no [[repos]] entry.
  s.repos["/src/c"] = RepoState{};
  s.repos["/bad\xff"].main_line_only = true;
  // Two settings on one repository check that focus and main_line_only follow the three values
  // written in every graph table.
  s.repos["/src/d"].focus = "main";
  s.repos["/src/d"].main_line_only = true;
  const char* expected =
      "version = 1\n"
      "active_profile = \"work\"\n"
      "loaded_repos = [\"/src/a\", \"/src/b\"]\n"
      "unlisted_repo = \"/elsewhere/c\"\n"
      "onboarded = true\n"
      "recent_commands = [\"repo.fetch\"]\n"
      "\n[open_repos]\nwork = \"/src/a\"\n\"z z\" = \"/src/b\"\n"
      "\n[graph_columns.author]\nshown = false\nwidth = 120\n"
      "\n[graph_columns.sha]\nwidth = 80\n"
      "\n[layout]\nboth = 1\nsidebar = 250\nfiles_as_tree = false\n"
      "\n[[repos]]\npath = \"/src/a\"\ncollapsed_sections = [\"Branches\", \"Tags\"]\n"
      "\n[[repos]]\npath = \"/src/b\"\n"
      "\n[repos.graph]\nshow_remote_branches = true\nshow_tags = false\ncurrent_branch_only = false\n"
      "\n[[repos]]\npath = \"/src/d\"\n"
      "\n[repos.graph]\nshow_remote_branches = true\nshow_tags = true\ncurrent_branch_only = false\n"
      "focus = \"main\"\nmain_line_only = true\n";
  EXPECT_EQ(s.to_toml(), expected);

  // Read back it is the same state, less what the file cannot hold.
  UiState back = read_ui_state(s.to_toml());
  // Lists exactly what is lost: the two invalid paths, the default entry and the flag hidden by a
  // size of the same name.
  UiState want = s;
  want.loaded_repos = {"/src/a", "/src/b"};
  want.repos.erase("/src/c");
  want.repos.erase("/bad\xff");
  want.layout_flags.erase("both");
  EXPECT_EQ(back, want);
}

TEST(UiState, EqualityComparesPathsAsPaths) {
  UiState a, b;
  a.loaded_repos = {"/a/"};
  b.loaded_repos = {"/a"};
  // Subscripting is enough to insert a default entry; the spellings differ only in the doubled
  // slash.
  a.repos["/r//x"];
  b.repos["/r/x"];
  EXPECT_EQ(a, b);
  // Gives `b` a second entry, so the maps differ in length.
  b.repos["/r/y"];
  EXPECT_NE(a, b);
}

TEST(UiChange, AppliesEachKind) {
  UiState s;
  apply_ui_change(s, ui_change::SetSectionCollapsed{"/r", "Tags", true});
  // Collapsing a section twice must be harmless, and the one expansion below must undo both.
  apply_ui_change(s, ui_change::SetSectionCollapsed{"/r", "Tags", true});
  EXPECT_EQ(s.repo_state("/r").collapsed_sections, (std::set<std::string>{"Tags"}));
  apply_ui_change(s, ui_change::SetSectionCollapsed{"/r", "Tags", false});
  EXPECT_TRUE(s.repo_state("/r").collapsed_sections.empty());

  RepoFilter named;
  named.focus = RepoFilter::Focus::Branch;
  named.branch = "feature";
  named.hidden = {"old"};
  named.hide_tags = true;
  apply_ui_change(s, ui_change::SetRepoFilter{"/r", named});
  RepoState r = s.repo_state("/r");
  EXPECT_EQ(r.focus, "feature");
  EXPECT_FALSE(r.current_branch_only);
  EXPECT_FALSE(r.show_tags);
  EXPECT_TRUE(r.show_remote_branches);
  EXPECT_EQ(r.hidden_branches, (std::set<std::string>{"old"}));

  // Applied over the previous filter with `hidden` and `branch` left empty, to show that a filter
  // replaces the old one: the focus "feature" and the hidden "old" must both go.
  RepoFilter current;
  current.focus = RepoFilter::Focus::CurrentBranch;
  current.main_line_only = true;
  apply_ui_change(s, ui_change::SetRepoFilter{"/r", current});
  r = s.repo_state("/r");
  EXPECT_EQ(r.focus, std::nullopt);
  EXPECT_TRUE(r.current_branch_only);
  EXPECT_TRUE(r.main_line_only);
  EXPECT_TRUE(r.hidden_branches.empty());

  apply_ui_change(s, ui_change::SetOpenRepo{"work", "/a"});
  // A profile has one current repository, so the second path overwrites the first.
  apply_ui_change(s, ui_change::SetOpenRepo{"work", "/b"});
  EXPECT_EQ(s.open_repos, (std::map<std::string, std::filesystem::path>{{"work", "/b"}}));

  // A repository no profile lists is the one open last until a profile's is opened or shown.
  apply_ui_change(s, ui_change::SetUnlistedRepo{"/c"});
  EXPECT_EQ(s.unlisted_repo, std::filesystem::path("/c"));
  apply_ui_change(s, ui_change::SetOpenRepo{"work", "/a"});
  EXPECT_EQ(s.unlisted_repo, std::nullopt);
  apply_ui_change(s, ui_change::SetUnlistedRepo{"/c"});
  // Switching to a profile with no open repository still clears the unlisted one, and leaves the
  // entry for "work" alone.
  apply_ui_change(s, ui_change::SetActiveProfile{"home"});
  EXPECT_EQ(s.unlisted_repo, std::nullopt);
  EXPECT_EQ(s.open_repos.at("work"), std::filesystem::path("/a"));
}

}  // namespace
}  // namespace zorv_store::store
