/*
 * Composes a centred column whose rows arrive one after another. Welcome::render places the mark
 * first, then passes four rows through line with indexes 0 to 3, which set their order of arrival.
 * line wraps a row in an animation and asks line_progress how far it has come. The animations are
 * told apart by element id, so two rows must not share an index.
 */
#include "zorv_app/welcome/welcome.h"

#include <algorithm>

#include "frame/animation.h"
#include "frame/text.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/profiles/chooser.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::welcome {

namespace {

constexpr std::chrono::milliseconds kLineTime{420};
// Shorter than kLineTime, so neighbouring lines overlap: the next one starts while the one before
// is still moving.
constexpr std::chrono::milliseconds kLineStep{90};
constexpr std::chrono::milliseconds kMarkTime{900};

}  // namespace

// With a wait of 390 ms, an elapsed time of 600 ms gives 210 / 420 = 0.5, which ease-out cubic
// turns into 1 - 0.5³ = 0.875. The early return keeps the difference positive, and the cap holds a
// finished line at 1.
float line_progress(std::chrono::milliseconds elapsed, std::chrono::milliseconds wait) {
  if (elapsed <= wait) return 0;
  float t = std::min(1.0f, static_cast<float>((elapsed - wait).count()) / static_cast<float>(kLineTime.count()));
  return frame::ease_out_cubic(t);
}

// The animation spans the wait as well as the movement. For base 300 and index 2 the wait is 480
// ms and the total 900 ms: at t = 0.5 only 450 ms have passed and the line is still invisible.
frame::AnyElement line(frame::AnyElement element, std::chrono::milliseconds base, size_t index) {
  const auto wait = base + kLineStep * static_cast<int64_t>(index);
  const auto total = wait + kLineTime;
  return frame::into_element(frame::with_animation(
      frame::div().relative().child(std::move(element)), frame::ElementId("welcome-line", index),
      frame::Animation(total), [wait, total](frame::Div d, float t) {
        auto elapsed = std::chrono::milliseconds(static_cast<int64_t>(t * static_cast<float>(total.count())));
        float p = line_progress(elapsed, wait);
        // The line starts 8 px low and transparent; at p = 0.875 it is 1 px low, and at p = 1 it
        // sits in place.
        return std::move(d).opacity(p).top(frame::px((1 - p) * 8));
      }));
}

// The reveal widens a clipping box while the icon keeps its size: at p = 0.5 the box is 32 px
// wide. The fixed 64 px box around it is what gets centred in the frame; centring the clip itself
// would make the icon slide as it widens.
frame::AnyElement mark(frame::App& app) {
  const auto& theme = zorv_ui::theme::Theme::global(app);
  auto clip = frame::div().h_full().overflow_hidden().child(
      zorv_ui::components::Icon(zorv_ui::IconName::Mark, 64, theme.text));
  auto revealed = frame::with_animation(std::move(clip), "welcome-mark-reveal",
                                        frame::Animation(kMarkTime).with_easing(frame::ease_out_cubic),
                                        [](frame::Div d, float p) { return std::move(d).w(frame::px(p * 64)); });
  return frame::into_element(frame::div()
                                 .id("welcome-mark")
                                 .flex_none()
                                 .w(frame::px(88))
                                 .h(frame::px(88))
                                 .rounded(20)
                                 .border(1)
                                 .border_color(theme.border)
                                 .bg(theme.panel)
                                 .flex()
                                 .items_center()
                                 .justify_center()
                                 .child(frame::div().w(frame::px(64)).h(frame::px(64)).child(std::move(revealed))));
}

frame::Div Welcome::render(frame::Window&, frame::App& app) && {
  const auto& theme = zorv_ui::theme::Theme::global(app);
  using zorv_ui::components::controls::Button;
  using zorv_ui::components::controls::ButtonSize;
  using zorv_ui::components::controls::ButtonStyle;
  Button add = Button("welcome-add", "Open a repository…").style(ButtonStyle::Primary).size(ButtonSize::Large);
  if (auto hint = commands::shortcut_text("repo.add", app)) add = std::move(add).key_hint(frame::SharedString(*hint));
  Button clone = Button("welcome-clone", "Clone…").style(ButtonStyle::Secondary).size(ButtonSize::Large);
  if (auto hint = commands::shortcut_text("repo.clone", app)) {
    clone = std::move(clone).key_hint(frame::SharedString(*hint));
  }
  // The callback is copied into the handler, since a click comes after this render has returned.
  // Calling an empty std::function would throw, hence the test.
  add = std::move(add).on_click([f = on_add](const frame::ClickEvent&, frame::Window& w, frame::App& a) {
    if (f) f(w, a);
  });
  clone = std::move(clone).on_click([f = on_clone](const frame::ClickEvent&, frame::Window& w, frame::App& a) {
    if (f) f(w, a);
  });
  // The rows wait 300, 390, 480 and 570 ms, so the last one settles at 990 ms, shortly after the
  // mark's 900 ms.
  constexpr std::chrono::milliseconds kBase{300};
  auto screen = frame::div()
      .id("welcome")
      .flex_1()
      .w_full()
      .p(frame::px(24))
      .flex()
      .flex_col()
      .items_center()
      .justify_center()
      .child(mark(app))
      .child(frame::div().mt(frame::px(28)).child(line(frame::into_element(frame::div()
                                                                             .text_size(frame::px(28))
                                                                             .line_height(frame::px(36))
                                                                             .font_weight(frame::FontWeight::Semibold)
                                                                             .text_color(theme.text)
                                                                             .child(frame::text("Lorvandel"))),
                                                       kBase, 0)))
      .child(frame::div().mt(frame::px(4)).child(line(
          frame::into_element(frame::div().text_size(frame::px(13)).text_color(theme.text_muted).child(
              frame::text("A fast, offline-first Git client."))),
          kBase, 1)))
      .child(frame::div().mt(frame::px(24)).child(line(
          frame::into_element(frame::div().flex().flex_row().gap(frame::px(8)).child(std::move(add)).child(std::move(clone))),
          kBase, 2)))
      .child(frame::div().mt(frame::px(16)).child(line(
          frame::into_element(frame::div().text_size(frame::px(12)).text_color(theme.text_faint).child(
              frame::text("or drop a folder anywhere"))),
          kBase, 3)));
  // Not passed through line, so the notice does not wait for the entrance.
  if (chooser_notice) {
    screen = std::move(screen).child(
        frame::div().mt(frame::px(24)).max_w(frame::px(480)).child(profiles::chooser_notice(*chooser_notice, app)));
  }
  return screen;
}

}  // namespace zorv_app::welcome
