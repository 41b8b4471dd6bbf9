/*
 * Pins down the command table: its lookups, its order and size, and the rules each entry has to
 * keep. Most checks walk all_commands(), so a new command is covered without a new test. The
 * count, the listed positions and the number of contexts are fixed numbers, which must be updated
 * when commands or contexts are added or moved.
 */
#include "zorv_app/commands/table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "frame/keymap.h"
#include "frame/keystroke.h"
#include "zorv_app/commands/actions.h"

namespace zorv_app::commands {
namespace {

// Near misses must fail: another letter case, a trailing space, a prefix, a bare dot and the empty
// text all give a null pointer.
TEST(CommandTable, LookupMatchesWholeIdsExactly) {
  const Command* fetch = command_by_id("repo.fetch");
  ASSERT_NE(fetch, nullptr);
  EXPECT_EQ(fetch->title, "Fetch");
  EXPECT_TRUE(fetch->make_action().is<zorv::Fetch>());
  for (std::string_view id : {"Repo.fetch", "repo.fetch ", "repo", "", "repo.", ".fetch"}) {
    EXPECT_EQ(command_by_id(id), nullptr) << "\"" << id << "\"";
  }
}

TEST(CommandTable, HoldsEveryCommandOnceInTableOrder) {
  auto all = all_commands();
  ASSERT_EQ(all.size(), 119u);
  EXPECT_EQ(all.front().id, "palette.toggle");
  EXPECT_EQ(all.back().id, "app.check_for_updates");
  // The first command of a few sections, at their places in the table.
  std::map<size_t, std::string_view> starts = {{26, "repo.undo"},       {27, "search.focus"},
                                               {32, "graph.select-previous"}, {44, "diff.close"},
                                               {90, "repo-picker.select-next"}, {118, "app.check_for_updates"}};
  for (auto [index, id] : starts) EXPECT_EQ(all[index].id, id);

  std::set<std::string_view> ids;
  for (const auto& c : all) {
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    // Compares addresses: the lookup has to return the table's own entry. A repeated id would fail
    // here too, as its second entry would find the first.
    EXPECT_EQ(command_by_id(c.id), &c) << c.id;
  }
}

TEST(CommandTable, EntriesAreWellFormed) {
  std::map<std::string_view, std::string_view> descriptions;
  for (const auto& c : all_commands()) {
    SCOPED_TRACE(std::string(c.id));
    // An id is two parts around exactly one dot, like "repo.fetch", with neither part empty.
    auto dot = c.id.find('.');
    ASSERT_NE(dot, std::string_view::npos);
    EXPECT_EQ(c.id.find('.', dot + 1), std::string_view::npos);
    EXPECT_GT(dot, 0u);
    EXPECT_LT(dot + 1, c.id.size());
    EXPECT_EQ(c.context.has_value(), c.context_description.has_value());
    if (c.context) {
      // emplace keeps the first description seen for a context, so a later command of that context
      // with another description fails the next check.
      auto [it, fresh] = descriptions.emplace(*c.context, *c.context_description);
      EXPECT_EQ(it->second, *c.context_description) << "one description per context";
      EXPECT_TRUE(frame::KeyContextPredicate::parse(*c.context).has_value());
    }
    // Commands the palette never offers are limited to a view, but for the palette's toggle.
    if (c.palette == 0 && c.id != "palette.toggle") {
      EXPECT_TRUE(c.context.has_value());
    }
    EXPECT_GE(c.default_keys().size(), 1u);
    // Each default key must parse as a single keystroke, so a default cannot be a sequence like
    // "secondary-k g".
    for (auto key : c.default_keys()) EXPECT_TRUE(frame::Keystroke::parse(key).has_value()) << key;
    EXPECT_TRUE(static_cast<bool>(c.make_action()));
  }
  EXPECT_EQ(descriptions.size(), 15u);
  EXPECT_EQ(descriptions["Graph"], "the graph");
}

// Two commands may share an action, and one key may serve two commands in different contexts.
TEST(CommandTable, SharedActionsAndKeys) {
  EXPECT_EQ(command_by_id("search.next-match")->make_action(), command_by_id("search.find-next")->make_action());
  auto previous = command_by_id("graph.select-previous")->default_keys();
  ASSERT_EQ(previous.size(), 2u);
  EXPECT_EQ(previous[0], "up");
  EXPECT_EQ(previous[1], "k");
  // "secondary-w" closes the window and, inside the Settings, the Settings.
  EXPECT_EQ(command_by_id("app.close-window")->context, "ZorvWindow");
  // The shared key is the second default of "settings.close", so it is not the one shown as its
  // hint.
  EXPECT_EQ(command_by_id("settings.close")->default_keys()[1], "secondary-w");
  EXPECT_EQ(command_by_id("settings.close")->context, "Settings");
}

TEST(CommandTable, GroupNames) {
  const std::pair<CommandGroup, std::string_view> cases[] = {
      {CommandGroup::Repository, "Repository"}, {CommandGroup::Branch, "Branch"},
      {CommandGroup::Commit, "Commit"},         {CommandGroup::Changes, "Changes"},
      {CommandGroup::OpenIn, "Open in"},        {CommandGroup::View, "View"},
      {CommandGroup::Settings, "Settings"},     {CommandGroup::App, "App"}};
  for (auto [group, name] : cases) EXPECT_EQ(group_name(group), name);
  EXPECT_EQ(group_name(command_by_id("open.copy-file-path")->group), "Open in");
}

}  // namespace
}  // namespace zorv_app::commands
