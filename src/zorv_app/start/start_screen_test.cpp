/*
 * Runs the parser over a table of values and compares whole StartScreen objects, so a wrong kind,
 * text or second each fails a row. A second test samples kinds on both sides of the repository
 * question and pins the notice text by its length and last character.
 */
#include "zorv_app/start/start_screen.h"

#include <gtest/gtest.h>

namespace zorv_app::start {
namespace {

using K = StartScreen::Kind;

TEST(StartScreen, ParsesNamesAndPrefixes) {
  struct Case {
    const char* value;
    StartScreen screen;
  } cases[] = {
      {"picker", {K::Picker, "", ""}},
      {"Picker", {K::Nothing, "Picker", ""}},  // letter case counts
      {"onboarding", {K::Nothing, "onboarding", ""}},
      {"onboarding:profile", {K::OnboardingProfile, "", ""}},
      {"onboarding:repos", {K::OnboardingRepos, "", ""}},
      {"onboarding:repos:/tmp/a b", {K::OnboardingAddRepo, "/tmp/a b", ""}},
      {"onboarding:repos:", {K::OnboardingAddRepo, "", ""}},
      {"settings", {K::Settings, "", ""}},
      {"settings:keymap", {K::Settings, "keymap", ""}},
      {"settings:settings:about", {K::Settings, "about", ""}},  // a repeated prefix
      {"settings:APPEARANCE", {K::Settings, "APPEARANCE", ""}},
      {"settings:layout", {K::Settings, "layout", ""}},
      {"about", {K::Settings, "about", ""}},
      {"no-panes", {K::NoPanes, "", ""}},
      {"long-notice", {K::LongNotice, "", ""}},
      {"run:repo.fetch", {K::Run, "repo.fetch", ""}},
      {"run:run:view.toggle-sidebar", {K::Run, "view.toggle-sidebar", ""}},
      {"compare:main:topic", {K::Compare, "main", "topic"}},
      {"compare:a:b:c", {K::Compare, "a", "b:c"}},
      {"compare::", {K::Compare, "", ""}},
      {"compare:compare:x:y", {K::Compare, "x", "y"}},
      {"compare:main", {K::CompareWithout, "compare:main", ""}},
      {"", {K::Nothing, "", ""}},
  };
  // EXPECT_EQ lets the later rows run after a failure, and the streamed value tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(parse_start_screen(c.value), c.screen) << c.value;
}

TEST(StartScreen, WhichNeedARepository) {
  EXPECT_TRUE(needs_repository(K::Run));
  EXPECT_TRUE(needs_repository(K::CommitOutput));
  EXPECT_FALSE(needs_repository(K::Picker));
  EXPECT_FALSE(needs_repository(K::OnboardingAddRepo));
  // The sentence with its trailing space is 57 characters, and 6 * 57 = 342. The last space keeps
  // text appended to the prefix apart from it.
  EXPECT_EQ(long_notice_prefix().size(), 342u);
  EXPECT_EQ(long_notice_prefix().back(), ' ');
}

}  // namespace
}  // namespace zorv_app::start
