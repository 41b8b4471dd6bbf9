#include "zorv_app/onboarding/onboarding.h"

#include <chrono>
#include <vector>

#include "frame/animation.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/actions/worker_job.h"
#include "zorv_app/onboarding/profile_save.h"
#include "zorv_app/open_in/known_apps.h"
#include "zorv_app/picker/picker_model.h"
#include "zorv_app/profiles/chooser.h"
#include "zorv_app/repo/display_name.h"
#include "zorv_app/welcome/welcome.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/icon_tile.h"
#include "zorv_ui/components/input.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::onboarding {

namespace {

using zorv_ui::components::controls::Button;
using zorv_ui::components::controls::ButtonStyle;
using zorv_ui::components::input::TextInput;
using zorv_ui::components::rows::IconTile;

constexpr std::string_view kSampleName = "Ada Lovelace";
constexpr std::string_view kSampleEmail = "ada@example.com";

frame::Entity<zorv_ui::text_field::TextField> new_field(std::string_view placeholder, const std::optional<std::string>& text,
                                                         frame::App& app) {
  return app.new_entity<zorv_ui::text_field::TextField>([&](zorv_ui::text_field::TextField::Cx& fcx) {
    zorv_ui::text_field::TextField field(fcx, false);
    field.set_placeholder(frame::SharedString(placeholder));
    if (text) field.set_text(field.normalize_text(*text), fcx);
    return field;
  });
}

struct StepTexts {
  std::string_view heading;
  std::string_view description;
  std::string_view next;
};

StepTexts texts_of(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::Welcome:
      return {"Welcome to Lorvandel", "A fast, offline-first Git client. Setting it up takes a minute.", "Get started"};
    case OnboardingStep::Profile:
      return {"Your profile",
              "A profile keeps repositories together with the Git identity used in them. More can be added later, "
              "such as Work beside Personal.",
              "Continue"};
    case OnboardingStep::Repositories:
      break;
  }
  return {"Your repositories", "Add the folders you work in. They join this profile.", "Continue"};
}

frame::Hsla accent_of(const zorv_store::profile::Profile& profile) {
  auto hsl = repo_picker::rgb_to_hsl(profile.accent.red, profile.accent.green, profile.accent.blue);
  return frame::Hsla{hsl.h, hsl.s, hsl.l, 1};
}

}  // namespace

frame::AnyElement progress_segment(OnboardingStep step, OnboardingStep current, const zorv_ui::theme::Theme& theme) {
  auto id = frame::ElementId("onboarding-progress", static_cast<size_t>(step));
  if (step != current) {
    auto color = static_cast<uint8_t>(step) < static_cast<uint8_t>(current) ? theme.text_muted : theme.border;
    return frame::into_element(frame::div().w(frame::px(6)).h(frame::px(6)).rounded(3).bg(color));
  }
  return frame::into_element(frame::with_animation(
      frame::div().id(id).h(frame::px(6)).rounded(3).bg(theme.text), id, frame::Animation(std::chrono::milliseconds(180)),
      [](frame::Div d, float t) { return std::move(d).w(frame::px((2 * t + 1) * 6)); }));
}

Onboarding::Onboarding(frame::Entity<profiles::Profiles> profiles, Cx& cx)
    : profiles_(std::move(profiles)), next_focus_(cx.focus_handle()) {
  const profiles::Profiles& model = profiles_.read(cx.app());
  auto profile = model.active();
  if (!profile && model.snapshot() && !model.snapshot()->profiles.empty()) profile = model.snapshot()->profiles.front();
  name_field_ = new_field(profile ? profile->name : std::string("Personal"), std::nullopt, cx.app());
  git_name_field_ = new_field(kSampleName, profile ? profile->identity.name : std::nullopt, cx.app());
  git_email_field_ = new_field(kSampleEmail, profile ? profile->identity.email : std::nullopt, cx.app());
  observation_ = cx.observe(profiles_, [](Onboarding&, const auto&, Cx& c) { c.notify(); });
}

void Onboarding::go_to_step(OnboardingStep step, frame::Window& window, Cx& cx) {
  step_ = step;
  error_.reset();
  if (step == OnboardingStep::Profile) name_field_.read(cx.app()).focus_handle().focus(window);
  cx.notify();
}

void Onboarding::advance(frame::Window& window, Cx& cx) {
  switch (step_) {
    case OnboardingStep::Welcome:
      go_to_step(OnboardingStep::Profile, window, cx);
      return;
    case OnboardingStep::Profile:
      save_profile(cx);
      return;
    case OnboardingStep::Repositories:
      cx.emit(OnboardingEvent::Done);
      return;
  }
}

bool Onboarding::key_down(const frame::Keystroke& key, frame::Window& window, Cx& cx) {
  const auto& m = key.modifiers;
  if (m.control || m.alt || m.platform || m.function) return false;
  // The stops in order: the profile step's fields, then Next, the only one of the other steps.
  std::vector<frame::FocusHandle> order;
  if (step_ == OnboardingStep::Profile) {
    order = {name_field_.read(cx.app()).focus_handle(), git_name_field_.read(cx.app()).focus_handle(),
             git_email_field_.read(cx.app()).focus_handle()};
  }
  order.push_back(next_focus_);
  const size_t n = order.size();
  size_t at = n;
  for (size_t i = 0; i < n; ++i) {
    if (order[i].is_focused(window)) at = i;
  }
  if (key.key == "enter" && !m.shift) {
    if (at == n) return false;
    advance(window, cx);
    return true;
  }
  if (key.key != "tab" || n < 2) return false;
  const size_t next = at == n ? (m.shift ? n - 1 : 0) : m.shift ? (at + n - 1) % n : (at + 1) % n;
  order[next].focus(window);
  cx.notify();
  return true;
}

void Onboarding::save_profile(Cx& cx) {
  auto entries = save_entries(name_field_.read(cx.app()).text(), git_name_field_.read(cx.app()).text(),
                              git_email_field_.read(cx.app()).text());
  const profiles::Profiles& model = profiles_.read(cx.app());
  auto profile = model.active();
  if (!profile && model.snapshot() && !model.snapshot()->profiles.empty()) profile = model.snapshot()->profiles.front();
  if (!model.store() || !profile) {
    step_ = OnboardingStep::Repositories;
    error_.reset();
    cx.notify();
    return;
  }
  auto answer = actions::on_workers<std::optional<std::string>>(
      model.workers(), [store = *model.store(), profile, entries]() -> std::optional<std::string> {
        return save_profile_fields(*profile, entries,
                                   [&](ProfileField field, const std::optional<std::string>& text)
                                       -> std::expected<void, std::string> {
                                     auto done = store.set_profile_field(profile->id, field, text);
                                     if (!done) return std::unexpected(done.error().message());
                                     return {};
                                   });
      });
  // A newer save replaces the one still pending: only its answer counts.
  pending_save_ = cx.spawn([answer = std::move(answer)](frame::WeakEntity<Onboarding> weak,
                                                        frame::AsyncApp app) mutable -> frame::Task<void> {
    std::optional<std::optional<std::string>> result = co_await answer;
    if (!result) co_return;
    (void)weak.update(app, [&](Onboarding& self, Cx& c) { self.profile_saved(std::move(*result), c); });
  });
}

void Onboarding::profile_saved(std::optional<std::string> error, Cx& cx) {
  profiles_.update(cx.app(), [](profiles::Profiles& p, profiles::Profiles::Cx& pcx) {
    if (p.store()) p.apply_snapshot(p.store()->snapshot(), pcx);
  });
  if (error) {
    error_ = std::move(error);
  } else {
    step_ = OnboardingStep::Repositories;
    error_.reset();
  }
  cx.notify();
}

frame::AnyElement Onboarding::repositories_body(Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  const profiles::Profiles& model = profiles_.read(cx.app());
  auto body = frame::div().flex().flex_col().gap(frame::px(12)).w_full();
  std::optional<std::string> add_error;
  if (model.notice()) add_error = model.notice()->str();
  if (auto notice = repos_notice(model.not_repos(), add_error)) {
    body = std::move(body).child(frame::div()
                                     .id("onboarding-notice")
                                     .flex()
                                     .flex_row()
                                     .items_center()
                                     .gap(frame::px(8))
                                     .child(zorv_ui::components::Icon(zorv_ui::IconName::Alert, 15, theme.warning))
                                     .child(frame::text(frame::SharedString(*notice))));
  }
  if (const auto& chooser = model.chooser_notice())
    body = std::move(body).child(profiles::chooser_notice(*chooser, cx.app()));
  auto profile = model.active();
  auto area = frame::div().w_full().h(frame::px(256)).overflow_hidden();
  if (profile && !profile->repos.empty()) {
    auto list = frame::div().id("onboarding-repos").size_full().overflow_y_scroll().flex().flex_col();
    auto home = open_in::home_folder();
    for (size_t i = 0; i < profile->repos.size(); ++i) {
      const auto& path = profile->repos[i];
      std::string name = repo::display_name(path);
      IconTile tile = IconTile::initial(name);
      tile.color = accent_of(*profile);
      list = std::move(list).child(
          frame::div()
              .flex()
              .flex_row()
              .items_center()
              .gap(frame::px(10))
              .h(frame::px(44))
              .px(frame::px(8))
              .child(std::move(tile))
              .child(frame::div()
                         .flex()
                         .flex_col()
                         .flex_1()
                         .min_w(frame::px(0))
                         .child(frame::div().truncate().child(frame::text(frame::SharedString(name))))
                         .child(frame::div().truncate().text_size(frame::px(12)).text_color(theme.text_muted).child(
                             frame::text(frame::SharedString(repo_picker::parent_text(path, home))))))
              .child(Button(frame::ElementId("onboarding-remove", i), "")
                         .icon(zorv_ui::IconName::Close)
                         .style(ButtonStyle::Ghost)
                         .tooltip("Remove")
                         .on_click([profiles = profiles_, path](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                           profiles.update(app, [&](profiles::Profiles& p, profiles::Profiles::Cx& pcx) {
                             p.remove_repo(path, pcx);
                           });
                         })));
    }
    area = std::move(area).child(std::move(list));
  } else {
    area = std::move(area).child(frame::div()
                                     .size_full()
                                     .flex()
                                     .flex_col()
                                     .items_center()
                                     .justify_center()
                                     .gap(frame::px(6))
                                     .rounded(12)
                                     .border(1)
                                     .border_dashed()
                                     .border_color(theme.border)
                                     .child(IconTile{zorv_ui::IconName::FolderOpen})
                                     .child(frame::text("Drop folders here"))
                                     .child(frame::div().text_color(theme.text_muted).child(frame::text("or add them below"))));
  }
  body = std::move(body).child(std::move(area));
  body = std::move(body).child(
      frame::div()
          .flex()
          .flex_row()
          .gap(frame::px(8))
          .child(Button("onboarding-add", "Add repositories…")
                     .icon(zorv_ui::IconName::Plus)
                     .style(ButtonStyle::Ghost)
                     .on_click([profiles = profiles_](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                       profiles.update(app, [](profiles::Profiles& p, profiles::Profiles::Cx& pcx) { p.pick_folders_to_add(pcx); });
                     }))
          .child(Button("onboarding-clone", "Clone…")
                     .icon(zorv_ui::IconName::Download)
                     .style(ButtonStyle::Ghost)
                     .on_click([weak = cx.weak_entity()](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                       (void)weak.update(app, [](Onboarding&, Cx& c) { c.emit(OnboardingEvent::Clone); });
                     })));
  return frame::into_element(std::move(body));
}

frame::AnyElement Onboarding::render(frame::Window& window, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  StepTexts texts = texts_of(step_);
  auto weak = cx.weak_entity();
  auto next = Button("onboarding-next", frame::SharedString(texts.next))
                  .style(ButtonStyle::Primary)
                  .track_focus(next_focus_)
                  .on_click([weak](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
                    (void)weak.update(app, [&](Onboarding& self, Cx& c) { self.advance(w, c); });
                  });
  const bool welcome = step_ == OnboardingStep::Welcome;
  if (welcome && !next_focused_) {
    // Once, when the first page is first drawn; the user's own moves are not undone.
    next_focused_ = true;
    window.defer(cx.app(), [focus = next_focus_](frame::Window& w, frame::App&) {
      if (!w.focused()) focus.focus(w);
    });
  }
  const auto base = welcome ? std::chrono::milliseconds(300) : std::chrono::milliseconds(0);
  auto heading = frame::into_element(frame::div()
                                         .text_size(frame::px(28))
                                         .line_height(frame::px(36))
                                         .font_weight(frame::FontWeight::Semibold)
                                         .text_color(theme.text)
                                         .child(frame::text(frame::SharedString(texts.heading))));
  auto description = frame::into_element(
      frame::div().mt(frame::px(8)).text_color(theme.text_muted).child(frame::text(frame::SharedString(texts.description))));
  auto page = frame::div()
                  .id(frame::ElementId("onboarding-step", static_cast<size_t>(step_)))
                  .flex()
                  .flex_col()
                  .w(frame::px(480));
  if (welcome) page = std::move(page).items_center().child(welcome::mark(cx.app()));
  page = std::move(page).child(welcome::line(std::move(heading), base, 0)).child(welcome::line(std::move(description), base, 1));
  if (welcome) {
    page = std::move(page).child(frame::div().mt(frame::px(32)).child(welcome::line(frame::into_element(std::move(next)), base, 2)));
  } else {
    frame::AnyElement body;
    if (step_ == OnboardingStep::Profile) {
      auto email = TextInput(git_email_field_).label("Email").hint("Left empty, Git's own name and email are used.");
      if (error_) email = std::move(email).error(frame::SharedString(*error_));
      body = frame::into_element(frame::div()
                                     .flex()
                                     .flex_col()
                                     .gap(frame::px(12))
                                     .child(TextInput(name_field_).label("Profile"))
                                     .child(TextInput(git_name_field_).label("Name"))
                                     .child(std::move(email)));
    } else {
      body = repositories_body(cx);
    }
    page = std::move(page).child(frame::div().mt(frame::px(24)).child(welcome::line(std::move(body), base, 2)));
    OnboardingStep back = step_ == OnboardingStep::Repositories ? OnboardingStep::Profile : OnboardingStep::Welcome;
    auto progress = frame::div().flex().flex_row().gap(frame::px(6)).items_center();
    for (OnboardingStep s : {OnboardingStep::Profile, OnboardingStep::Repositories}) {
      progress = std::move(progress).child(progress_segment(s, step_, theme));
    }
    page = std::move(page).child(
        frame::div()
            .mt(frame::px(24))
            .flex()
            .flex_row()
            .items_center()
            .justify_between()
            .child(Button("onboarding-back", "Back").style(ButtonStyle::Secondary).on_click(
                [weak, back](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
                  (void)weak.update(app, [&](Onboarding& self, Cx& c) { self.go_to_step(back, w, c); });
                }))
            .child(std::move(progress))
            .child(std::move(next)));
  }
  return frame::into_element(
      frame::div()
          .id("onboarding")
          .absolute()
          .inset(frame::px(0))
          .bg(theme.background)
          .block_mouse()
          // Before the button's own key listener, which leaves Enter to the button's owner, and
          // before a field takes a Tab as text.
          .capture_key_down([weak](const frame::KeyDownEvent& e, frame::Window& w, frame::App& app) {
            bool taken = false;
            (void)weak.update(app, [&](Onboarding& self, Cx& c) { taken = self.key_down(e.keystroke, w, c); });
            if (taken) app.stop_propagation();
          })
          .flex()
          .flex_col()
          .items_center()
          .justify_center()
          .child(frame::div().absolute().top(frame::px(16)).right(frame::px(16)).child(
              Button("onboarding-skip", "Skip setup")
                  .style(ButtonStyle::Ghost)
                  .on_click([weak](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                    (void)weak.update(app, [](Onboarding& self, Cx& c) { self.skip(c); });
                  })))
          .child(std::move(page)));
}

}  // namespace zorv_app::onboarding
