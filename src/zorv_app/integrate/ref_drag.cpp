/*
 * Wraps a ref's element so that it can be dragged and can take another ref's drop, and lets a
 * running ref drag be cancelled. The ref being dragged is known in two places: the app holds it as
 * the drag's payload, and the integrate actions hold a copy from the start of the drag until the
 * button is released or the drag is cancelled. A drop passes the dragged ref, the target and the
 * pointer position to the actions, which the handlers reach through a weak handle.
 */
#include "zorv_app/integrate/ref_drag.h"

#include "frame/app.h"
#include "frame/div.h"
#include "frame/window.h"
#include "zorv_app/graph/label_rules.h"
#include "zorv_app/integrate/integrate_actions.h"
#include "zorv_app/integrate/rebase_list.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::integrate {

using frame::px;

bool ref_drags(RefKind kind, const std::string& name) { return graph::labels::draggable(kind, name); }

frame::AnyElement draggable_ref(frame::ElementId id, bool row_style, RefKind kind, const std::string& name,
                                frame::WeakEntity<IntegrateActions> integrate, frame::AnyElement element,
                                frame::App& app) {
  if (!ref_drags(kind, name)) return element;
  const zorv_ui::theme::Theme& theme = zorv_ui::theme::Theme::global(app);
  // Held by value because the handlers below copy it and run long after this call, when the name
  // passed in may be gone.
  const DraggedRef self{name, kind};
  const DraggedRef* dragged = app.active_drag_payload<DraggedRef>();
  // Compares name and kind, so the same branch shown in both the sidebar and the graph counts as
  // itself and is not tinted or outlined as a target.
  const bool takes_drop = dragged && !(*dragged == self);

  auto wrapper = frame::div().id(std::move(id)).min_w(px(0));
  if (row_style) {
    wrapper = std::move(wrapper).rounded(8);
    if (takes_drop)
      wrapper = std::move(wrapper).hover([tint = theme.row_selected](frame::StyleRefinement s) {
        return std::move(s).bg(tint);
      });
  } else {
    // The border is there with or without a drag, so hovering changes its colour and not the
    // label's size.
    wrapper = std::move(wrapper).flex().rounded(6).border(1).border_color(frame::Hsla{});
    if (takes_drop)
      wrapper = std::move(wrapper).hover([ring = theme.handle](frame::StyleRefinement s) {
        return std::move(s).border_color(ring);
      });
  }
  return frame::into_element(
      std::move(wrapper)
          .child(std::move(element))
          .on_drag(self,
                   [integrate](const DraggedRef& ref, frame::Point<float>, frame::Window&, frame::App& a) {
                     (void)integrate.update(a, [&](IntegrateActions& s, IntegrateActions::Cx&) { s.set_dragged_ref(ref); });
                     return frame::AnyView::from(a.new_entity<DragLabel>([&](auto&) {
                       return DragLabel(DragLabel::Ref{ref.kind, frame::SharedString(ref.name)});
                     }));
                   })
          .can_drop([self](const frame::ActiveDrag& drag, frame::Window&, frame::App&) {
            // Null for another kind of payload, such as a dragged rebase row, which is refused
            // here.
            const DraggedRef* ref = drag.get<DraggedRef>();
            return ref && !(*ref == self);
          })
          .on_drop<DraggedRef>([integrate, self](const DraggedRef& ref, frame::Window& w, frame::App& a) {
            const frame::Point<float> at = w.mouse_position();
            (void)integrate.update(a, [&](IntegrateActions& s, IntegrateActions::Cx& cx) {
              s.compare_dropped(ref, self, at, w.handle().id(), cx);
            });
          })
          // A ref drag that ends anywhere is over: the drop, when there is one, carries its own copy.
          .on_mouse_event<frame::MouseUpEvent>(
              [integrate](const frame::MouseUpEvent&, frame::DispatchPhase phase, bool, frame::Window&, frame::App& a) {
                // Acts in the capture phase and for ref drags alone, so a release away from any
                // target clears the actions' copy too.
                if (phase != frame::DispatchPhase::Capture || !a.active_drag_payload<DraggedRef>()) return;
                (void)integrate.update(a, [](IntegrateActions& s, IntegrateActions::Cx&) { s.forget_dragged_ref(); });
              }));
}

bool cancel_ref_drag(const frame::WeakEntity<IntegrateActions>& integrate, frame::App& app) {
  auto actions = integrate.upgrade();
  // Both checks are needed: an active drag may be a rebase row, which has no dragged ref here and
  // must be left running.
  if (!actions || !actions->read(app).dragged_ref() || !app.has_active_drag()) return false;
  app.cancel_drag();
  // The release handler above ignores a mouse-up with no ref payload, so after a cancel the copy
  // has to be cleared here.
  actions->update(app, [](IntegrateActions& s, IntegrateActions::Cx&) { s.forget_dragged_ref(); });
  return true;
}

}  // namespace zorv_app::integrate
