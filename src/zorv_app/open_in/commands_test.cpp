#include "zorv_app/open_in/commands.h"

#include <gtest/gtest.h>

namespace zorv_app::open_in {
namespace {

using zorv_store::profile::Profile;

TEST(OpenInCommands, TheOwnerOverridesEachCommandAlone) {
  zorv_store::store::Snapshot snapshot;
  snapshot.settings.open_in.editor = "code";
  snapshot.settings.open_in.terminal = "xterm";
  Profile work;
  work.id = "work";
  work.open_in.terminal = "kitty";
  Profile home;
  home.id = "home";
  home.open_in.editor = "zed";
  snapshot.profiles = {std::make_shared<Profile>(home), std::make_shared<Profile>(work)};
  snapshot.repo_profiles["/w/repo"] = "work";
  snapshot.repo_profiles["/x/orphan"] = "deleted";
  struct Case {
    const char* repo;
    std::optional<std::string> active;
    OpenInCommands commands;
  } cases[] = {
      {"/w/repo", "home", {"code", "kitty", std::nullopt}},   // the owner, not the active profile
      {"/w/repo/", "home", {"code", "kitty", std::nullopt}},  // paths compare by components
      {"/x/orphan", "work", {"code", "kitty", std::nullopt}},  // an owner that is gone: the active one
      {"/y", std::nullopt, {"zed", "xterm", std::nullopt}},    // no active profile: the first
  };
  for (const auto& c : cases) EXPECT_EQ(open_in_commands(&snapshot, c.active, c.repo), c.commands) << c.repo;
  EXPECT_EQ(open_in_commands(nullptr, std::nullopt, "/w/repo"), OpenInCommands{});
}

}  // namespace
}  // namespace zorv_app::open_in
