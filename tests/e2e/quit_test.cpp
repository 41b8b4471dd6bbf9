// Quitting with Ctrl+Q: the program ends, and what was asked for just before the key is on
// disk afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using namespace zorv_testing::e2e;

TEST(Quit, ASettingAndALayoutChangedRightBeforeAreSaved) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "one\n", "First");
  Desktop desk;
  Zorv app = desk.start({repo.path().string()});
  app.wait_for_element("commits/commit:0");
  app.wait_for_element("sidebar-column");
  // One xdotool run: the quit follows the two keys at once, before any frame could show them.
  app.key("ctrl+alt+shift+d ctrl+alt+s ctrl+q");
  EXPECT_EQ(app.wait_exit(), 0) << app.log();
  EXPECT_THAT(zorv_testing::read_file(desk.config_dir() / "settings.toml"), HasSubstr("theme = \"dark\""));
  EXPECT_THAT(zorv_testing::read_file(desk.state_dir() / "state.toml"), HasSubstr("sidebar_hidden = true"));
}

}  // namespace
