/*
 * Checks which palette entries result from given inputs, in what order and group, how many at
 * most, and that running an entry reaches the callback made for it. Helpers supply menu items with
 * an empty action and callbacks that note what they were made for. The order tests reduce the
 * entries to rows of title and group, while the last test runs the stored actions and compares the
 * notes.
 */
#include "zorv_app/shell/window_palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/headless/headless.h"
#include "zorv_app/commands/table.h"

namespace zorv_app::shell {
namespace {

palette::FlatMenuItem item(std::string label) {
  palette::FlatMenuItem out;
  out.label = frame::SharedString(std::move(label));
  out.action = std::make_shared<const zorv_ui::components::menu::MenuAction>([](frame::Window&, frame::App&) {});
  return out;
}

// All callbacks are set even when ran is null, so their entries are offered but running them notes
// nothing. A vector passed in must outlive the callbacks, which keep only the pointer.
PaletteCallbacks all_callbacks(std::vector<std::string>* ran = nullptr) {
  auto noting = [ran](std::string what) -> PaletteCallback {
    return [ran, what](frame::Window&, frame::App&) {
      if (ran) ran->push_back(what);
    };
  };
  // Each factory copies noting, and each callback copies its text, so they stay usable after this
  // function returns.
  PaletteCallbacks c;
  c.conflict = [noting](ConflictChoice choice, const std::string& path) {
    return noting("conflict " + std::to_string(static_cast<int>(choice)) + " " + path);
  };
  c.checkout = [noting](const std::string& branch) { return noting("checkout " + branch); };
  c.amend = noting("amend");
  c.open_repo = [noting](const std::filesystem::path& p) { return noting("open " + p.string()); };
  c.switch_profile = [noting](const std::string& p) { return noting("switch " + p); };
  return c;
}

// Ids and actions are not part of a row, so comparing rows says nothing about them.
struct Row {
  std::string title;
  std::string group;
  friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> rows(const std::vector<palette::PaletteEntry>& entries) {
  std::vector<Row> out;
  for (const auto& e : entries) out.push_back({std::string(e.title.view()), std::string(e.group_name)});
  return out;
}

TEST(WindowPalette, EntriesInOrderWithTheirGroups) {
  frame::headless::TestApp t;
  PaletteInputs in;
  in.repo_shown = true;
  in.conflict_path = "src/a.c";
  in.graph_items = {item("Checkout"), item("Copy commit id")};
  in.file_path = "README.md";
  in.file_items = {item("File history"), item("Blame")};
  in.commands = {palette::PaletteEntry::from_command(*commands::command_by_id("repo.fetch"), t.app())};
  in.current_branch_items = {item("Push main"), item("Copy commit id")};  // the second repeats a graph item
  in.other_branches = {"topic", "wip"};
  // One label ends in an ellipsis and one does not; both must come out with the stash name after a
  // plain colon.
  in.stashes = {{"stash@{0}", {item("Apply stash"), item("Drop stash…")}}};
  // Only app and tool are expected from these four: gone is marked unusable, and "/src/lib/" is
  // the current repository with a trailing slash.
  in.profile_repos = {{"/src/app", true}, {"/src/gone", false}, {"/src/lib/", true}, {"/src/tool", true}};
  in.current_repo = "/src/lib";
  in.other_profiles = {"Work"};
  // "Copy commit id" is listed once, under Commit, because the graph's items are added before the
  // current branch's menu.
  const std::vector<Row> expected = {
      {"Resolve src/a.c with ours", "Changes"},
      {"Resolve src/a.c with theirs", "Changes"},
      {"Mark src/a.c as resolved", "Changes"},
      {"Open src/a.c in the merge tool", "Changes"},
      {"Checkout", "Commit"},
      {"Copy commit id", "Commit"},
      {"File history: README.md", "View"},
      {"Blame: README.md", "View"},
      {"Fetch", "Repository"},
      {"Push main", "Branch"},
      {"Checkout topic", "Branch"},
      {"Checkout wip", "Branch"},
      {"Amend the last commit", "Commit"},
      {"Apply stash: stash@{0}", "Repository"},
      {"Drop stash: stash@{0}", "Repository"},
      {"Open repository app", "Repository"},
      {"Open repository tool", "Repository"},
      {"Switch to profile Work", "App"},
  };
  EXPECT_EQ(rows(window_palette_entries(in, all_callbacks())), expected);
}

TEST(WindowPalette, WithoutARepositoryOnlyCommandsRepositoriesAndProfiles) {
  frame::headless::TestApp t;
  PaletteInputs in;
  // The conflict, graph and branch inputs are filled while repo_shown stays false, so their
  // absence from the result is down to that flag.
  in.conflict_path = "a";
  in.graph_items = {item("Checkout")};
  in.other_branches = {"topic"};
  in.commands = {palette::PaletteEntry::from_command(*commands::command_by_id("repo.fetch"), t.app())};
  in.profile_repos = {{"/src/app", true}};
  in.other_profiles = {"Work"};
  EXPECT_EQ(rows(window_palette_entries(in, all_callbacks())),
            (std::vector<Row>{{"Fetch", "Repository"}, {"Open repository app", "Repository"},
                              {"Switch to profile Work", "App"}}));
  // Entries whose handler is not there are not offered.
  EXPECT_EQ(rows(window_palette_entries(in, PaletteCallbacks{})), (std::vector<Row>{{"Fetch", "Repository"}}));
}

TEST(WindowPalette, BranchesAndStashesAreCapped) {
  PaletteInputs in;
  in.repo_shown = true;
  // Both lists exceed their caps: 250 branches against 200, and 25 stashes against 20.
  for (int i = 0; i < 250; ++i) in.other_branches.push_back("b" + std::to_string(i));
  for (int i = 0; i < 25; ++i) in.stashes.push_back({"stash@{" + std::to_string(i) + "}", {item("Pop stash")}});
  auto entries = window_palette_entries(in, all_callbacks());
  auto count = [&](std::string_view prefix) {
    return std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.title.view().starts_with(prefix); });
  };
  EXPECT_EQ(count("Checkout "), 200);
  EXPECT_EQ(count("Pop stash: "), 20);
  // No conflict, graph, file or command input is set, so the checkouts open the list and index 199
  // is the last one kept.
  EXPECT_EQ(entries[199].title.view(), "Checkout b199");
}

TEST(WindowPalette, EntriesRunTheirCallbacks) {
  frame::headless::TestApp t;
  // The stored actions take a window and an app, so a view with an empty element is opened to
  // provide them.
  auto window = t.open_view({400, 300}, [](frame::Window&, frame::App&) { return frame::div(); });
  std::vector<std::string> ran;
  PaletteInputs in;
  in.repo_shown = true;
  in.other_branches = {"topic"};
  in.profile_repos = {{"/src/app", true}};
  in.other_profiles = {"Work"};
  for (const auto& entry : window_palette_entries(in, all_callbacks(&ran))) {
    // get_if gives null if the entry holds another kind of action, and the assertion then ends the
    // test before the pointer is used.
    const auto* menu = std::get_if<palette::MenuItemAction>(&entry.action);
    ASSERT_TRUE(menu);
    (*menu->item->action)(window.window(), t.app());
  }
  // The notes follow the order of the entries. Amending appears without an input of its own, since
  // a shown repository and a set callback are enough to offer it.
  EXPECT_EQ(ran, (std::vector<std::string>{"checkout topic", "amend", "open /src/app", "switch Work"}));
}

}  // namespace
}  // namespace zorv_app::shell
