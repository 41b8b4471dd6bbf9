/*
 * Makes a tooltip in two stages: an element keeps a callable that holds the text, and calling it
 * creates a new Tooltip entity wrapped as an AnyView. Rendering reads the global Theme anew, so a
 * changed theme shows at the next render.
 */
#include "zorv_ui/components/tooltip.h"

#include <utility>

#include "frame/window.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components {

frame::AnyView Tooltip::text(frame::SharedString text, frame::Window&, frame::App& app) {
  return frame::AnyView::from(
      app.new_entity<Tooltip>([&](frame::Context<Tooltip>&) { return Tooltip{std::move(text)}; }));
}

std::function<frame::AnyView(frame::Window&, frame::App&)> Tooltip::builder(frame::SharedString text) {
  // The lambda keeps its text and passes on a copy, because the same callable serves every
  // showing; moving the text out would leave nothing for the second one.
  return [shown = std::move(text)](frame::Window& window, frame::App& app) { return Tooltip::text(shown, window, app); };
}

frame::Div Tooltip::render(frame::Window&, frame::Context<Tooltip>& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);
  // The framework puts the view at the pointer: the padding sets the bubble below and right of it.
  return frame::div().pt(frame::px(16)).pl(frame::px(8)).child(
      frame::div()
          .max_w(frame::px(520))
          .py(frame::px(4))
          .px(frame::px(8))
          .rounded(6)
          .bg(theme.elevated)
          .border(1)
          .border_color(theme.overlay_border)
          .shadow(frame::BoxShadow{.color = theme.shadow.alpha_scaled(0.14f), .offset = {0, 1}, .blur = 2})
          .font_family("Geist")
          .text_size(frame::px(12))
          .line_height(frame::px(16))
          .text_color(theme.text)
          .child(shown_lines(content)));
}

}  // namespace zorv_ui::components
