/*
 * Turns one string into a StartScreen and tells which kinds need a repository. The parser tries
 * the table of whole names first, then the prefixes that carry an argument, and otherwise returns
 * Nothing with the whole value as its text. No function here keeps state, so they can be called in
 * any order.
 */
#include "zorv_app/start/start_screen.h"

#include <array>
#include <utility>

namespace zorv_app::start {

namespace {

// The prefix must not be empty: each view starts with an empty one, and removing it shortens
// nothing, so the loop would not end.
std::string_view strip_repeated(std::string_view value, std::string_view prefix) {
  while (value.starts_with(prefix)) value.remove_prefix(prefix.size());
  return value;
}

}  // namespace

StartScreen parse_start_screen(std::string_view value) {
  using K = StartScreen::Kind;
  constexpr std::array<std::pair<std::string_view, K>, 24> exact = {{
      {"picker", K::Picker},
      {"profiles", K::Profiles},
      {"onboarding:profile", K::OnboardingProfile},
      {"onboarding:repos", K::OnboardingRepos},
      {"settings", K::Settings},
      {"no-sidebar", K::NoSidebar},
      {"no-inspector", K::NoInspector},
      {"no-panes", K::NoPanes},
      {"command-log", K::CommandLog},
      {"palette", K::Palette},
      {"wip", K::Wip},
      {"conflict", K::Conflict},
      {"diff", K::Diff},
      {"split", K::Split},
      {"blame", K::Blame},
      {"history", K::History},
      {"select", K::Select},
      {"menu", K::Menu},
      {"ref-menu", K::RefMenu},
      {"notice", K::Notice},
      {"long-notice", K::LongNotice},
      {"commit-failed", K::CommitFailed},
      {"commit-output", K::CommitOutput},
      {"about", K::Settings},
  }};
  for (const auto& [name, kind] : exact) {
    if (value != name) continue;
    // "about" shares the kind Settings, so its name stays as the text, giving the same result as
    // "settings:about".
    return {kind, name == "about" ? std::string(name) : std::string(), {}};
  }
  if (value.starts_with("onboarding:repos:")) {
    return {K::OnboardingAddRepo, std::string(strip_repeated(value, "onboarding:repos:")), {}};
  }
  if (value.starts_with("settings:")) {
    return {K::Settings, std::string(strip_repeated(value, "settings:")), {}};
  }
  if (value.starts_with("run:")) return {K::Run, std::string(strip_repeated(value, "run:")), {}};
  if (value.starts_with("compare:")) {
    std::string_view rest = strip_repeated(value, "compare:");
    // The first colon splits, so "compare:a:b:c" gives "a" and "b:c". Without one, the text keeps
    // the prefix too.
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return {K::CompareWithout, std::string(value), {}};
    return {K::Compare, std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 1))};
  }
  return {K::Nothing, std::string(value), {}};
}

bool needs_repository(StartScreen::Kind kind) {
  using K = StartScreen::Kind;
  // A new kind falls to the default and counts as needing no repository until it is listed here.
  switch (kind) {
    case K::Palette:
    case K::Wip:
    case K::Conflict:
    case K::Diff:
    case K::Split:
    case K::Blame:
    case K::History:
    case K::Select:
    case K::Menu:
    case K::RefMenu:
    case K::Notice:
    case K::LongNotice:
    case K::CommitFailed:
    case K::CommitOutput:
    case K::Run:
    case K::Compare:
      return true;
    default:
      return false;
  }
}

std::string long_notice_prefix() {
  std::string out;
  for (int i = 0; i < 6; ++i) out += "Fetching origin, which has a great deal to say about it. ";
  return out;
}

}  // namespace zorv_app::start
