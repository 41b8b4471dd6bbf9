// The remote bar (Fetch, Pull, Push with their counts, Cancel on the running one's button, the
// push menu on a right click) and the block that shows Git's answer.

#include "frame/div.h"
#include "frame/window.h"
#include "zorv_app/remotes/remote_actions.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::remotes {

namespace {

using zorv_ui::IconName;
using zorv_ui::components::controls::Button;
using zorv_ui::components::controls::ButtonSize;
using zorv_ui::components::controls::ButtonStyle;
using zorv_ui::components::menu::MenuItem;
using zorv_ui::theme::Theme;

IconName icon_of(RemoteKind kind) {
  switch (kind) {
    case RemoteKind::Fetch: return IconName::Fetch;
    case RemoteKind::Pull: return IconName::Pull;
    case RemoteKind::Push:
    case RemoteKind::ForcePush: return IconName::Push;
  }
  return IconName::Fetch;
}

}  // namespace

frame::AnyElement output_lines(const std::vector<std::string>& lines, frame::App& app) {
  const Theme& theme = Theme::global(app);
  auto column = frame::div()
                    .id("git-answer")
                    .flex()
                    .flex_col()
                    .w_full()
                    .font_family("Geist Mono")
                    .text_size(frame::px(12))
                    .line_height(frame::px(18))
                    .text_color(theme.text_muted);
  for (const std::string& line : lines) column = std::move(column).child(frame::div().child(frame::SharedString(line)));
  return frame::into_element(std::move(column));
}

void RemoteActions::open_push_menu(frame::Point<float> position, frame::Window& window, Cx& cx) {
  if (!idle()) return;
  window_ = window.handle().id();
  auto row = [weak = cx.weak_entity()](frame::SharedString label, RemoteKind kind) {
    return MenuItem::make_action(std::move(label), [weak, kind](frame::Window& w, frame::App& app) {
      (void)weak.update(app, [&](RemoteActions& self, Cx& c) { self.run(kind, w, c); });
    });
  };
  push_menu_.open_at({row("Push", RemoteKind::Push), row("Force push…", RemoteKind::ForcePush)}, position, window,
                     cx.app(), cx.entity_id());
  cx.notify();
}

frame::AnyElement RemoteActions::render(frame::Window& window, Cx& cx) {
  window_ = window.handle().id();
  if (sheet_ && !sheet_->host.focus_taken) {
    // The keyboard moves into the sheet once the shell has drawn it.
    window.defer(cx.app(), [weak = cx.weak_entity()](frame::Window& w, frame::App& app) {
      (void)weak.update(app, [&](RemoteActions& self, Cx&) {
        if (self.sheet_) self.sheet_->host.take_focus(w, app);
      });
    });
  }
  auto buttons = bar_buttons(busy_kind(), counts(cx.app()));
  auto bar = frame::h_flex().id("remote-bar").flex_none().gap(frame::px(4));
  for (const BarButton& b : buttons) {
    auto button = Button(frame::ElementId(frame::SharedString(b.id)), frame::SharedString(b.label))
                      .icon(icon_of(b.kind))
                      .style(ButtonStyle::Ghost)
                      .size(ButtonSize::Medium)
                      .disabled(!b.enabled);
    if (b.count != 0) button = std::move(button).badge(frame::SharedString(std::to_string(b.count)));
    const bool cancel = b.cancel;
    const RemoteKind kind = b.kind;
    button = std::move(button).on_click(
        [weak = cx.weak_entity(), cancel, kind](const frame::ClickEvent&, frame::Window& w, frame::App& app) {
          (void)weak.update(app, [&](RemoteActions& self, Cx& c) {
            if (cancel) {
              self.cancel(c);
            } else {
              self.run(kind, w, c);
            }
          });
        });
    if (kind == RemoteKind::Push) {
      bar = std::move(bar).child(frame::div()
                                     .id("push-menu-target")
                                     .on_mouse_down(frame::MouseButton::Right,
                                                    cx.listener([](RemoteActions& self, const frame::MouseDownEvent& e,
                                                                   frame::Window& w, Cx& c) {
                                                      self.open_push_menu(e.position, w, c);
                                                    }))
                                     .child(std::move(button).to_element()));
    } else {
      bar = std::move(bar).child(std::move(button).to_element());
    }
  }
  if (auto menu = push_menu_.render()) bar = std::move(bar).child(std::move(*menu));
  return frame::into_element(std::move(bar));
}

}  // namespace zorv_app::remotes
