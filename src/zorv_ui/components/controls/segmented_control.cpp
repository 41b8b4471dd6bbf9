/*
 * Builds the track and then one child per segment, choosing text colour, shadow, fill and click
 * handling from the selected index and the disabled state. Focus and whole-control opacity belong
 * to the track, while hover and pressed looks belong to the segments. A click calls the owner's
 * function with the index and leaves selected_ as it is.
 */
#include "zorv_ui/components/controls/segmented_control.h"

#include <algorithm>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_ui/components/controls/states.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::controls {

frame::Div SegmentedControl::render(frame::Window& window, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  bool focused = focus_ && focus_.is_focused(window);

  frame::Div track = frame::h_flex().id(id_).flex_none().p(frame::px(2)).rounded(8).bg(theme.hover);
  if (focus_) track.track_focus(focus_);
  // The opacity sits on the track and covers its segments, so they must not fade again: 0.45 twice
  // would give about 0.2.
  if (disabled_) track.opacity(kDisabledOpacity);
  if (focused && window.focus_visible()) track.shadow(focus_ring(theme, true));

  for (size_t i = 0; i < segments_.size(); ++i) {
    bool listed = std::find(disabled_segments_.begin(), disabled_segments_.end(), i) != disabled_segments_.end();
    bool blocked = disabled_ || listed;
    // An index past the end matches no segment, and the control is drawn without a selection.
    bool selected = i == selected_;
    frame::Div segment = frame::h_flex()
                             .id(frame::ElementId("segment", i))
                             .h(frame::px(24))
                             .px(frame::px(8))
                             .rounded(6)
                             .text_size(frame::px(12))
                             .font_weight(frame::FontWeight::Medium)
                             .text_color(selected ? theme.text : theme.text_muted);
    if (selected) {
      segment.shadow(frame::BoxShadow{.color = theme.shadow.alpha_scaled(0.14f), .offset = {0, 1}, .blur = 2});
    }
    // A wholly disabled control keeps the raised fill of its selection. A segment disabled by the
    // list gets no fill even when selected, though it keeps its shadow and text colour.
    if (disabled_) {
      if (selected) segment.bg(theme.elevated);
    } else if (listed) {
      segment.opacity(kDisabledOpacity);
    } else {
      // With no resting fill, an unselected segment shows the track until it is hovered or
      // pressed.
      apply_surface_states(segment,
                           SurfaceStates{.background = std::nullopt,
                                         .selection = theme.elevated,
                                         .selected = selected,
                                         .disabled = false,
                                         .focused = false},
                           theme, window);
    }
    if (!blocked && on_select_) {
      // The handlers share one function through the shared pointer, which keeps it alive after the
      // control itself is gone.
      segment.cursor_pointer().on_click([fn = on_select_, i](const frame::ClickEvent&, frame::Window& w,
                                                             frame::App& a) { (*fn)(i, w, a); });
    }
    segment.child(frame::text(segments_[i]));
    track.child(std::move(segment));
  }
  return track;
}

}  // namespace zorv_ui::components::controls
