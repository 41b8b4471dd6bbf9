#pragma once

// The first-run steps the main window shows before anything else: a welcome page, the
// profile's name and Git identity, and the profile's repositories; Next, Back and "Skip setup".

#include <cstdint>
#include <optional>
#include <string>

#include "frame/app.h"
#include "frame/executor.h"
#include "frame/focus.h"
#include "frame/keystroke.h"
#include "frame/subscription.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::onboarding {

enum class OnboardingStep : uint8_t { Welcome = 0, Profile = 1, Repositories = 2 };
enum class OnboardingEvent : uint8_t { Done = 0, Clone = 1 };

class Onboarding {
 public:
  using Cx = frame::Context<Onboarding>;
  using TextField = zorv_ui::text_field::TextField;

  Onboarding(frame::Entity<profiles::Profiles> profiles, Cx& cx);

  void go_to_step(OnboardingStep step, frame::Window& window, Cx& cx);
  void advance(frame::Window& window, Cx& cx);
  // The step's own keys, as a sheet has them: Enter presses Next from its button (and, on the
  // profile step, from any field), Tab and Shift-Tab move through the profile step's fields and
  // Next. False for a key left to others.
  bool key_down(const frame::Keystroke& key, frame::Window& window, Cx& cx);
  void skip(Cx& cx) { cx.emit(OnboardingEvent::Done); }
  // The save's answer: none, or the store's error text.
  void profile_saved(std::optional<std::string> error, Cx& cx);

  OnboardingStep step() const { return step_; }
  const std::optional<std::string>& error() const { return error_; }
  bool save_pending() const { return static_cast<bool>(pending_save_) && !pending_save_.is_ready(); }
  const frame::Entity<TextField>& name_field() const { return name_field_; }
  const frame::Entity<TextField>& git_name_field() const { return git_name_field_; }
  const frame::Entity<TextField>& git_email_field() const { return git_email_field_; }
  // The Next button's; the welcome page gives it the keyboard so that Enter presses it.
  const frame::FocusHandle& next_focus() const { return next_focus_; }

  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  void save_profile(Cx& cx);
  frame::AnyElement repositories_body(Cx& cx);

  frame::Entity<profiles::Profiles> profiles_;
  frame::Entity<TextField> name_field_;
  frame::Entity<TextField> git_name_field_;
  frame::Entity<TextField> git_email_field_;
  frame::Task<void> pending_save_;
  std::optional<std::string> error_;
  OnboardingStep step_ = OnboardingStep::Welcome;
  frame::FocusHandle next_focus_;
  bool next_focused_ = false;
  frame::Subscription observation_;
};

}  // namespace zorv_app::onboarding
