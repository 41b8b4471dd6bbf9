/*
 * Builds a one-line text tooltip as a view. text_tooltip stores the string in a new TextTooltip
 * entity, whose render reads the colours from the global theme.
 */
#include "zorv_ui/components/kit_tooltip_stand_in.h"

#include "frame/window.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::tooltip_stand_in {

namespace {

struct TextTooltip {
  frame::SharedString text;

  frame::Div render(frame::Window&, frame::Context<TextTooltip>& cx) {
    const theme::Theme& theme = theme::Theme::global(cx);
    return frame::div()
        .px(frame::px(8))
        .py(frame::px(4))
        .rounded(6)
        .bg(theme.elevated)
        .border(1)
        .border_color(theme.overlay_border)
        .text_size(frame::px(12))
        .text_color(theme.text)
        .whitespace_nowrap()
        .child(text);
  }
};

}  // namespace

frame::AnyView text_tooltip(frame::SharedString text, frame::App& app) {
  // The builder captures text by reference and moves it out, so it must run once, before
  // text_tooltip returns.
  return frame::AnyView::from(
      app.new_entity<TextTooltip>([&](frame::Context<TextTooltip>&) { return TextTooltip{std::move(text)}; }));
}

}  // namespace zorv_ui::components::tooltip_stand_in
