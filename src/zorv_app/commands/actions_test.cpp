/*
 * Checks the registered actions against the command table. A registry made in a test already holds
 * them, since they register before main() runs. The tests look at names, descriptions and building
 * by name, at equality by type, and at which actions no command makes.
 */
#include "zorv_app/commands/actions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "frame/action.h"
#include "zorv_app/commands/table.h"

namespace zorv_app::commands {
namespace {

// Names in other namespaces are passed over when counting. Actions in a new namespace of the app
// go unchecked until it is listed here.
const std::set<std::string_view> kNamespaces = {
    "zorv",          "graph",        "commit_search", "diff",        "inspector", "explore",
    "staging_panel", "working_diff", "commit_box",    "conflict_view", "rebase_list", "sidebar",
    "repo_picker",   "open_in",      "palette",       "command_log", "undo",      "settings"};

// "graph::SelectNext" gives "graph"; a name without "::" comes back whole.
std::string_view namespace_of(std::string_view name) { return name.substr(0, name.find("::")); }

TEST(Actions, EverySystemActionIsRegisteredOnceWithItsDescription) {
  frame::ActionRegistry registry;
  size_t system = 0;
  std::set<std::string_view> names;
  for (auto name : registry.names()) {
    // Checked before the namespace filter, so a name registered twice fails wherever it comes
    // from.
    EXPECT_TRUE(names.insert(name).second) << name;
    if (!kNamespaces.contains(namespace_of(name))) continue;
    ++system;
    EXPECT_FALSE(registry.description(name).empty()) << name;
    auto built = registry.build(name);
    ASSERT_TRUE(built.has_value()) << name;
    EXPECT_EQ(built->name(), name);
  }
  // This number changes with each action added to or removed from the listed namespaces.
  EXPECT_EQ(system, 123u);
  EXPECT_EQ(registry.description("zorv::Quit"), "Quits the app.");
  // A description of two lines keeps its line break.
  const std::pair<std::string_view, std::string_view> two_lines[] = {
      {"zorv::CloseFileView", "Close the open diff, history, blame, compare or conflict view,\nwherever the keyboard is."},
      {"graph::OpenDiff",
       "Open the selected commit's diff in the centre pane: its first\nfile, or the first changed file for the WIP row."},
      {"graph::ToggleMainLine",
       "Show only the main line, with merged branches folded into\ntheir merges, or every commit again."},
  };
  for (const auto& [name, description] : two_lines) EXPECT_EQ(registry.description(name), description) << name;
  EXPECT_EQ(registry.build("zorv::Fetch"), frame::Action(zorv::Fetch{}));
}

TEST(Actions, TypesDecideEquality) {
  // Two actions with the same short name in different namespaces are different types, and so not
  // equal.
  frame::Action a = graph::SelectNext{};
  frame::Action b = graph::SelectNext{};
  frame::Action other = sidebar::SelectNext{};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other);
  EXPECT_EQ(a.name(), "graph::SelectNext");
  EXPECT_EQ(other.name(), "sidebar::SelectNext");
}

TEST(Actions, FiveActionsAreMadeByNoCommand) {
  std::set<std::string_view> made;
  // The action is a temporary, so the set needs its name to be text that outlives it.
  for (const auto& c : all_commands()) made.insert(c.make_action().name());
  std::set<std::string_view> unmade;
  frame::ActionRegistry registry;
  for (auto name : registry.names()) {
    if (kNamespaces.contains(namespace_of(name)) && !made.contains(name)) unmade.insert(name);
  }
  // A new action that no command makes has to be added to this list.
  EXPECT_EQ(unmade, (std::set<std::string_view>{"zorv::RestartToUpdate", "inspector::OpenDiff",
                                                "inspector::OpenInEditor", "inspector::ShowInFinder",
                                                "inspector::CopyPath"}));
}

}  // namespace
}  // namespace zorv_app::commands
