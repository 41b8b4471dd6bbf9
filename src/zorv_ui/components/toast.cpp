/*
 * Keeps the list of toasts, times them and draws them. A call to show or show_with_action changes
 * or appends an entry and sees to its timer task; when that ends, expire looks the entry up again
 * by id and either reveals or removes it. Changes notify the context so that the view is drawn
 * again, and render builds the cards from the list, with click handlers that come back through a
 * weak handle. Entries are held by value in a vector, so ids, not pointers, are what outlives a
 * call.
 */
#include "zorv_ui/components/toast.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "frame/animation.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/components/spinner.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::toast {

namespace {

using namespace std::chrono_literals;

constexpr frame::Duration kReveal = 300ms;
constexpr frame::Duration kSuccess = 4s;
constexpr frame::Duration kFailure = 8s;
constexpr frame::Duration kFailureWithAction = 10s;

struct ToasterGlobal {
  frame::WeakEntity<Toaster> toaster;
};

}  // namespace

// find also comes back empty once an earlier Toaster has been released; the new one then replaces
// it in the global, with ids from 0 again. The returned handle is the only strong one made here,
// so a caller that drops it loses the Toaster.
frame::Entity<Toaster> Toaster::global(frame::App& app) {
  if (auto found = find(app)) return *found;
  frame::Entity<Toaster> toaster = app.new_entity<Toaster>([](Cx&) { return Toaster(); });
  app.set_global(ToasterGlobal{toaster.downgrade()});
  return toaster;
}

std::optional<frame::Entity<Toaster>> Toaster::find(frame::App& app) {
  ToasterGlobal* g = app.try_global<ToasterGlobal>();
  if (!g) return std::nullopt;
  return g->toaster.upgrade();
}

// The pointer is good only until toasts_ next grows or shrinks.
Toast* Toaster::lookup(ToastId id) {
  auto it = std::find_if(toasts_.begin(), toasts_.end(), [id](const Toast& t) { return t.id == id; });
  return it == toasts_.end() ? nullptr : &*it;
}

const Toast* Toaster::find_toast(ToastId id) const { return const_cast<Toaster*>(this)->lookup(id); }

void Toaster::start_timer(Toast& toast, frame::Duration delay, Cx& cx) {
  // The task carries the id and a weak handle, since the toast may move within the vector or go,
  // and the Toaster may be released, before the delay ends. Assigning it drops the toast's earlier
  // timer, so a toast has at most one pending.
  toast.timer = cx.spawn([id = toast.id, delay](frame::WeakEntity<Toaster> weak, frame::AsyncApp async) -> frame::Task<void> {
    co_await async.timer(delay);
    (void)weak.update(async.app(), [id](Toaster& t, Cx& c) { t.expire(id, c); });
  });
}

ToastId Toaster::show(std::optional<ToastId> key, ToastKind kind, frame::SharedString text, Cx& cx) {
  Toast* target = key ? lookup(*key) : nullptr;
  if (!target) {
    Toast fresh;
    fresh.id = next_id_++;
    fresh.kind = kind;
    toasts_.push_back(std::move(fresh));
    target = &toasts_.back();
  }
  // A fresh toast already has the new kind, so previous equals kind for it; its empty timer is
  // what lets a first Progress get past the pending check below and start its reveal.
  ToastKind previous = target->kind;
  target->kind = kind;
  target->text = std::move(text);
  target->dismiss_on_action = false;
  switch (kind) {
    case ToastKind::Success:
      start_timer(*target, kSuccess, cx);
      target->visible = true;
      break;
    case ToastKind::Failure:
      // With a button to press, the toast waits for the user: the timer is cleared, even one that
      // was running.
      if (target->action) {
        target->timer = {};
      } else {
        start_timer(*target, kFailure, cx);
      }
      target->visible = true;
      break;
    case ToastKind::Progress:
      // A pending reveal goes on; a shown toast stays shown (a result timer still pending
      // ends without removing it).
      if (previous == ToastKind::Progress && target->timer && !target->timer.is_ready()) break;
      // For example, a success turned to progress after 1 s keeps its 4 s timer; at its end expire
      // finds a Progress toast and leaves it in the list.
      if (target->visible) break;
      start_timer(*target, kReveal, cx);
      break;
  }
  cx.notify();
  return target->id;
}

ToastId Toaster::show_with_action(std::optional<ToastId> key, frame::SharedString text, ToastAction action, Cx& cx) {
  ToastId id = show(key, ToastKind::Failure, std::move(text), cx);
  // show has just found or added this id, so the lookup succeeds. The flag and the timer must be
  // set after it, as show clears the flag and sets a timer of its own or none.
  Toast* toast = lookup(id);
  toast->action = std::move(action);
  toast->dismiss_on_action = true;
  start_timer(*toast, kFailureWithAction, cx);
  return id;
}

void Toaster::set_action(ToastId id, std::optional<ToastAction> action, Cx& cx) {
  Toast* toast = lookup(id);
  if (!toast) return;
  toast->action = std::move(action);
  cx.notify();
}

void Toaster::dismiss(ToastId id, Cx& cx) {
  // Erasing a toast destroys its task and so cancels a pending timer.
  auto removed = std::erase_if(toasts_, [id](const Toast& t) { return t.id == id; });
  if (removed > 0) cx.notify();
}

void Toaster::set_position(ToastPosition position, Cx& cx) {
  if (position == position_) return;
  position_ = position;
  cx.notify();
}

void Toaster::expire(ToastId id, Cx& cx) {
  Toast* toast = lookup(id);
  if (!toast) return;
  toast->timer = {};
  if (toast->kind == ToastKind::Progress) {
    toast->visible = true;
  } else {
    std::erase_if(toasts_, [id](const Toast& t) { return t.id == id; });
  }
  cx.notify();
}

frame::AnyElement Toaster::render(frame::Window&, Cx& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);

  frame::Div stack = frame::v_flex().absolute().gap(frame::px(8));
  switch (position_) {
    case ToastPosition::BottomCenter:
      // Stretched from edge to edge, so that items_center has the full width to centre in.
      stack.left(frame::px(0)).right(frame::px(0)).bottom(frame::px(16)).items_center();
      break;
    case ToastPosition::BottomRight:
      stack.right(frame::px(16)).bottom(frame::px(16)).items_end();
      break;
    case ToastPosition::TopRight:
      stack.top(frame::px(60)).right(frame::px(16)).items_end();
      break;
  }

  std::vector<const Toast*> shown;
  for (const Toast& t : toasts_)
    if (t.visible) shown.push_back(&t);
  // With five visible toasts and a limit of four, first is 1 and the oldest is skipped; the
  // comparison keeps the unsigned difference from wrapping when there are fewer.
  size_t first = shown.size() > kMaxDrawnToasts ? shown.size() - kMaxDrawnToasts : 0;

  frame::WeakEntity<Toaster> weak = cx.weak_entity();
  for (size_t i = first; i < shown.size(); ++i) {
    const Toast& toast = *shown[i];
    const ToastId id = toast.id;
    frame::SharedString hover_name = fmt::format("toast-{}", id);

    frame::Div mark = frame::div().flex_none().pt(frame::px(2));
    switch (toast.kind) {
      case ToastKind::Progress:
        mark.child(spinner::Spinner{.color = theme.text_muted, .size = 15});
        break;
      case ToastKind::Success:
        mark.child(Icon(IconName::Check, 15, theme.success));
        break;
      case ToastKind::Failure:
        mark.child(Icon(IconName::Alert, 15, theme.danger));
        break;
    }

    frame::Div card = surfaces::raised(theme, 12)
                          .id(frame::ElementId("toast", id))
                          .group(hover_name)
                          .relative()
                          .flex()
                          .flex_row()
                          .gap(frame::px(8))
                          .w(frame::px(kToastWidth))
                          .p(frame::px(12))
                          .text_size(frame::px(12))
                          .text_color(theme.text);
    if (toast.action) {
      card.items_center();
    } else {
      card.items_start();
    }
    card.child(std::move(mark));
    // The zero minimum lets long text shrink to the space left beside the mark and button, and
    // equal-width digits keep a changing count from shifting the text.
    card.child(frame::div().flex_1().min_w(frame::px(0)).font_feature("tnum").child(shown_label(toast.text)));
    if (toast.action) {
      // The callback runs outside any update of the Toaster, so that it may show or dismiss
      // toasts itself.
      bool dismiss_after = toast.dismiss_on_action;
      // The handler holds its own share of the callback, which thus survives the callback
      // dismissing or changing this toast. The dismissal comes last and uses the flag as it was
      // when drawn.
      card.child(frame::div().flex_none().child(
          controls::Button(frame::ElementId("toast-action", id), toast.action->label)
              .style(controls::ButtonStyle::Secondary)
              .size(controls::ButtonSize::Small)
              .on_click([weak, id, dismiss_after, callback = toast.action->callback](const frame::ClickEvent&,
                                                                                  frame::Window& w, frame::App& a) {
                if (weak.is_released()) return;
                (*callback)(w, a);
                if (dismiss_after) (void)weak.update(a, [id](Toaster& t, Cx& c) { t.dismiss(id, c); });
              })));
    }
    card.child(frame::h_flex()
                   .id(frame::ElementId("toast-close", id))
                   .absolute()
                   .top(frame::px(-8))
                   .left(frame::px(-8))
                   .size(frame::px(20))
                   .justify_center()
                   .rounded(9999)
                   .bg(theme.elevated)
                   .border(1)
                   .border_color(theme.overlay_border)
                   .shadow(frame::BoxShadow{.color = theme.shadow.alpha_scaled(0.14f), .offset = {0, 1}, .blur = 2})
                   .invisible()
                   .group_hover(hover_name, [](frame::StyleRefinement s) { return std::move(s).visible(); })
                   // Over its corner outside the card it stays: the pointer is still over the toast.
                   .hover([&](frame::StyleRefinement s) {
                     return std::move(s).visible().bg(theme::over(theme.hover, theme.elevated));
                   })
                   .block_mouse()
                   .cursor_pointer()
                   .on_click([weak, id](const frame::ClickEvent&, frame::Window&, frame::App& a) {
                     (void)weak.update(a, [id](Toaster& t, Cx& c) { t.dismiss(id, c); });
                   })
                   .child(Icon(IconName::Close, 13, theme.text_faint)));

    // Halfway, at p = 0.5, a card has half its opacity and a 6 px top margin.
    stack.child(frame::with_animation(
        std::move(card), frame::ElementId("toast-in", id),
        frame::Animation(std::chrono::milliseconds(150)).with_easing(frame::ease_out_cubic),
        [](frame::Div d, float p) { return std::move(d).opacity(p).mt(frame::px((1 - p) * 12)); }));
  }
  return frame::into_element(std::move(stack));
}

}  // namespace zorv_ui::components::toast
