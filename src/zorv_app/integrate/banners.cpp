/*
 * Shows an operation in progress, such as a merge or rebase, as banners and a short progress
 * label. The work is split in two: plain functions turn the state, the busy flag and the conflict
 * count into texts and buttons, and the functions at the end read those inputs from
 * IntegrateActions and build elements from the result. A click goes back to IntegrateActions as
 * the request stored in its button. With no operation, each banner and the label are nullopt.
 */
#include "zorv_app/integrate/banners.h"

#include <fmt/format.h>

#include "frame/div.h"
#include "frame/window.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::integrate {

using zorv_ui::components::controls::Button;
using zorv_ui::components::controls::ButtonSize;
using zorv_ui::components::controls::ButtonStyle;

namespace {

// The first name is for the top bar's banner, the second for the progress label.
struct Names {
  const char* top;
  const char* label;
};

Names names_of(InProgressOperation operation) {
  switch (operation) {
    case InProgressOperation::Merge:
      return {"MERGING", "Merging"};
    case InProgressOperation::Rebase:
      return {"REBASING", "Rebasing"};
    case InProgressOperation::CherryPick:
      return {"CHERRY-PICKING", "Cherry-picking"};
    case InProgressOperation::Revert:
      return {"REVERTING", "Reverting"};
    case InProgressOperation::Bisect:
      return {"BISECTING", "Bisecting"};
    case InProgressOperation::ApplyPatches:
      break;
  }
  // Reached by ApplyPatches, which breaks out of the switch. Leaving out a default lets the
  // compiler warn when a new operation has no case.
  return {"AM", "Applying patches"};
}

// Shared by both banners, so Abort looks and acts the same in each. It is disabled only while
// busy; conflicts don't block it.
BannerButton abort_button(bool busy) { return {"Abort", "abort-in-progress", false, busy, requests::Abort{}}; }

}  // namespace

std::string conflict_detail(uint64_t conflicts) {
  if (conflicts == 0) return "Ready to continue";
  if (conflicts == 1) return "1 conflict";
  return fmt::format("{} conflicts", conflicts);
}

// Step 3 of 7 in a rebase with 2 conflicts reads "REBASING 3/7 · 2 conflicted files". The step is
// added only when it is known, and with no conflicts the name stands alone. Buttons are shown in
// the order they are pushed here.
std::optional<BannerModel> top_bar_banner_model(const InProgressState& state, bool busy, uint64_t conflicts) {
  if (!state.operation) return std::nullopt;
  const InProgressOperation op = *state.operation;
  std::string name = names_of(op).top;
  if (op == InProgressOperation::Rebase && state.rebase)
    name = fmt::format("{} {}/{}", name, state.rebase->step, state.rebase->total);
  BannerModel model;
  if (conflicts == 0)
    model.text = name;
  else if (conflicts == 1)
    model.text = name + " · 1 conflicted file";
  else
    model.text = fmt::format("{} · {} conflicted files", name, conflicts);
  model.buttons.push_back(abort_button(busy));
  // Merge and bisect get no Skip: a merge has no series of commits to step through, and a bisect
  // offers Abort alone. The other operations get Abort, Skip and Continue.
  if (op != InProgressOperation::Merge && op != InProgressOperation::Bisect)
    model.buttons.push_back({"Skip", "skip-in-progress", false, busy, requests::Skip{}});
  // Continue is the emphasised button, yet it stays disabled until the conflict count is 0,
  // because git won't go on with unmerged files. Skip and Abort stay usable meanwhile, as ways out
  // of a conflict.
  if (op != InProgressOperation::Bisect)
    model.buttons.push_back({"Continue", "continue-in-progress", true, busy || conflicts > 0, requests::Continue{}});
  return model;
}

// An empty operation compares unequal to Bisect, so this one test also covers the idle state. The
// conflict count plays no part in the model; inspector_banner shows it as a text of its own.
std::optional<BannerModel> inspector_banner_model(const InProgressState& state, bool busy, uint64_t conflicts) {
  if (state.operation != InProgressOperation::Bisect) return std::nullopt;
  BannerModel model{"Bisecting", {}};
  model.buttons.push_back(abort_button(busy));
  (void)conflicts;
  return model;
}

// The flag is true when there are conflicts. A rebase at step 3 of 7 with one conflict gives
// "Rebasing 3/7 · 1 conflict" and true; a merge without any gives "Merging · Ready to continue"
// and false.
std::optional<std::pair<std::string, bool>> progress_label_of(const InProgressState& state, uint64_t conflicts) {
  if (!state.operation) return std::nullopt;
  std::string label = names_of(*state.operation).label;
  if (*state.operation == InProgressOperation::Rebase && state.rebase)
    label = fmt::format("{} {}/{}", label, state.rebase->step, state.rebase->total);
  return std::pair{fmt::format("{} · {}", label, conflict_detail(conflicts)), conflicts > 0};
}

// Gives 0 when there is no status, so callers can't tell that apart from a status without
// conflicts.
uint64_t conflict_count(const IntegrateActions& actions, frame::App& app) {
  const auto& status = actions.repo().read(app).status();
  return status ? status->conflicted : 0;
}

namespace {

InProgressState state_of(const IntegrateActions& actions) { return {actions.in_progress(), actions.rebase_step()}; }

// The handler holds a weak reference, so a button doesn't keep the actions alive, and a click
// after they are gone does nothing. The request is copied into it because the button belongs to a
// model that is local to the calling banner function and is gone by the time of a click.
frame::AnyElement button_of(const frame::Entity<IntegrateActions>& actions, const BannerButton& button,
                            ButtonSize size) {
  return Button(frame::SharedString(button.id), frame::SharedString(button.label))
      .style(button.emphasised ? ButtonStyle::Primary : ButtonStyle::Secondary)
      .size(size)
      .disabled(button.disabled)
      .on_click([weak = actions.downgrade(), request = button.request](const frame::ClickEvent&, frame::Window& w,
                                                                      frame::App& app) {
        (void)weak.update(app, [&](IntegrateActions& s, IntegrateActions::Cx& cx) { s.run(request, w.handle().id(), cx); });
      })
      .to_element();
}

}  // namespace

std::optional<frame::AnyElement> top_bar_banner(const frame::Entity<IntegrateActions>& actions, frame::App& app) {
  const IntegrateActions& read = actions.read(app);
  const uint64_t conflicts = conflict_count(read, app);
  auto model = top_bar_banner_model(state_of(read), read.running(), conflicts);
  if (!model) return std::nullopt;
  const auto& theme = zorv_ui::theme::Theme::global(app);
  // The same count picks the tint and the model's text, so a warning colour always comes with a
  // conflict text.
  const auto tint = conflicts > 0 ? theme.warning : theme.accent;
  auto row = frame::h_flex()
                 .id("in-progress-banner")
                 .flex_none()
                 .w_full()
                 .h(frame::px(44))
                 .px(frame::px(16))
                 .gap(frame::px(8))
                 .items_center()
                 .bg(tint.with_alpha(0.12f))
                 .border_b(1)
                 .border_color(theme.border)
                 .child(frame::div()
                            .id("in-progress-text")
                            .flex_1()
                            .min_w(frame::px(0))
                            .text_ellipsis()
                            .font_weight(frame::FontWeight::Semibold)
                            .text_color(theme.text)
                            .child(zorv_ui::components::shown_label(frame::SharedString(model->text))));
  for (const BannerButton& button : model->buttons) row = std::move(row).child(button_of(actions, button, ButtonSize::Large));
  return frame::into_element(std::move(row));
}

// Appears only during a bisect, when top_bar_banner has a banner too. The title keeps its place
// while the conflict detail takes the remaining width, which pushes the button to the right end.
std::optional<frame::AnyElement> inspector_banner(const frame::Entity<IntegrateActions>& actions, frame::App& app) {
  const IntegrateActions& read = actions.read(app);
  const uint64_t conflicts = conflict_count(read, app);
  auto model = inspector_banner_model(state_of(read), read.running(), conflicts);
  if (!model) return std::nullopt;
  const auto& theme = zorv_ui::theme::Theme::global(app);
  const auto tint = conflicts > 0 ? theme.warning : theme.accent;
  auto row = frame::h_flex()
                 .id("bisect-banner")
                 .flex_none()
                 .w_full()
                 .px(frame::px(12))
                 .py(frame::px(8))
                 .gap(frame::px(8))
                 .items_center()
                 .bg(tint.with_alpha(0.12f))
                 .child(frame::div().font_weight(frame::FontWeight::Semibold).child(zorv_ui::components::shown_label(frame::SharedString(model->text))))
                 .child(frame::div()
                            .flex_1()
                            .min_w(frame::px(0))
                            .text_ellipsis()
                            .text_color(theme.text_muted)
                            .child(frame::SharedString(conflict_detail(conflicts))));
  for (const BannerButton& button : model->buttons)
    row = std::move(row).child(button_of(actions, button, ButtonSize::Medium));
  return frame::into_element(std::move(row));
}

// Reads the state and the count at each call and keeps nothing, so a caller has to ask again after
// a change.
std::optional<std::pair<std::string, bool>> progress_label(const frame::Entity<IntegrateActions>& actions,
                                                           frame::App& app) {
  const IntegrateActions& read = actions.read(app);
  return progress_label_of(state_of(read), conflict_count(read, app));
}

}  // namespace zorv_app::integrate
