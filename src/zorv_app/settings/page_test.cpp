/*
 * Runs pane_from_name over a table of names that must match in either letter case and names that
 * must match no pane.
 */
#include "zorv_app/settings/page.h"

#include <gtest/gtest.h>

namespace zorv_app::settings {
namespace {

TEST(SettingsPage, PaneFromNameIgnoresAsciiCaseOnly) {
  struct Case {
    const char* name;
    std::optional<SettingsPane> pane;
  } cases[] = {
      {"general", SettingsPane::General},
      {"profiles", SettingsPane::Profiles},
      {"appearance", SettingsPane::Appearance},
      {"keymap", SettingsPane::Keymap},
      {"KEYMAP", SettingsPane::Keymap},
      {"About", SettingsPane::About},
      {"layout", std::nullopt},
      {"", std::nullopt},
      {"keymap ", std::nullopt},
      {"ABOUT\xc3\x89", std::nullopt},
  };
  // The name goes into the failure message, which otherwise would not tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(pane_from_name(c.name), c.pane) << c.name;
}

}  // namespace
}  // namespace zorv_app::settings
