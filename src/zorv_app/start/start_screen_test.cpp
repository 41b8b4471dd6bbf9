#include "zorv_app/start/start_screen.h"

#include <gtest/gtest.h>

namespace zorv_app::start {
namespace {

using K = StartScreen::Kind;
using P = SettingsPaneName;

TEST(StartScreen, ParsesNamesAndPrefixes) {
  struct Case {
    const char* value;
    StartScreen screen;
  } cases[] = {
      {"picker", {K::Picker, "", "", std::nullopt}},
      {"Picker", {K::Nothing, "Picker", "", std::nullopt}},  // letter case counts
      {"onboarding", {K::Nothing, "onboarding", "", std::nullopt}},
      {"onboarding:profile", {K::OnboardingProfile, "", "", std::nullopt}},
      {"onboarding:repos", {K::OnboardingRepos, "", "", std::nullopt}},
      {"onboarding:repos:/tmp/a b", {K::OnboardingAddRepo, "/tmp/a b", "", std::nullopt}},
      {"onboarding:repos:", {K::OnboardingAddRepo, "", "", std::nullopt}},
      {"settings", {K::Settings, "", "", std::nullopt}},
      {"settings:keymap", {K::Settings, "", "", P::Keymap}},
      {"settings:settings:about", {K::Settings, "", "", P::About}},  // a repeated prefix
      {"settings:APPEARANCE", {K::Settings, "", "", P::Appearance}},
      {"settings:layout", {K::Settings, "", "", std::nullopt}},
      {"about", {K::Settings, "", "", P::About}},
      {"no-panes", {K::NoPanes, "", "", std::nullopt}},
      {"long-notice", {K::LongNotice, "", "", std::nullopt}},
      {"run:repo.fetch", {K::Run, "repo.fetch", "", std::nullopt}},
      {"run:run:view.toggle-sidebar", {K::Run, "view.toggle-sidebar", "", std::nullopt}},
      {"compare:main:topic", {K::Compare, "main", "topic", std::nullopt}},
      {"compare:a:b:c", {K::Compare, "a", "b:c", std::nullopt}},
      {"compare::", {K::Compare, "", "", std::nullopt}},
      {"compare:compare:x:y", {K::Compare, "x", "y", std::nullopt}},
      {"compare:main", {K::CompareWithout, "compare:main", "", std::nullopt}},
      {"", {K::Nothing, "", "", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_start_screen(c.value), c.screen) << c.value;
}

TEST(StartScreen, WhichNeedARepository) {
  EXPECT_TRUE(needs_repository(K::Run));
  EXPECT_TRUE(needs_repository(K::CommitOutput));
  EXPECT_FALSE(needs_repository(K::Picker));
  EXPECT_FALSE(needs_repository(K::OnboardingAddRepo));
  EXPECT_EQ(long_notice_prefix().size(), 342u);
  EXPECT_EQ(long_notice_prefix().back(), ' ');
}

}  // namespace
}  // namespace zorv_app::start
