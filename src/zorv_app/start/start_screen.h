#pragma once

// What ZORV_SHOW names: one screen or state that the main window opens by itself after
// start-up, for screenshots and visual checks.

#include <cstdint>
#include <string>
#include <string_view>

namespace zorv_app::start {

struct StartScreen {
  enum class Kind : uint8_t {
    Nothing,  // matches no name: logged
    Picker,
    Profiles,
    OnboardingProfile,
    OnboardingRepos,
    OnboardingAddRepo,  // text: the path
    Settings,           // text: a pane's name, or empty
    NoSidebar,
    NoInspector,
    NoPanes,
    CommandLog,
    Palette,
    Wip,
    Conflict,
    Diff,
    Split,
    Blame,
    History,
    Select,
    Menu,
    RefMenu,
    Notice,
    LongNotice,
    CommitFailed,
    CommitOutput,
    Run,             // text: the command id
    Compare,         // text: a, second: b
    CompareWithout,  // "compare:" whose rest holds no colon: logged
  };
  Kind kind = Kind::Nothing;
  std::string text;
  std::string second;
  bool operator==(const StartScreen&) const = default;
};

// Names compare exactly; a prefix ("settings:") is removed as often as it repeats.
StartScreen parse_start_screen(std::string_view value);

// Whether the screen needs a shown repository.
bool needs_repository(StartScreen::Kind kind);

// "Fetching origin, which has a great deal to say about it. " six times.
std::string long_notice_prefix();

}  // namespace zorv_app::start
