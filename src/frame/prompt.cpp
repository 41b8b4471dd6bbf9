/*
 * Queues prompts for a window and draws the front one as a centred card over a backdrop that fills
 * the viewport. Window::prompt() creates the stack on first use, pushes the request and hands the
 * caller a receiver; a later render() builds the card and moves the focus into it. Clicks and keys
 * end in answer(), which sends the chosen index, gives the focus back and asks for a new frame,
 * where the next queued prompt shows. Every queued entry has at least one answer, and the index
 * arithmetic relies on that.
 */
#include "frame/prompt.h"

#include <algorithm>

#include "frame/div.h"
#include "frame/text.h"
#include "frame/window.h"

namespace frame {

PromptLook PromptLook::plain(bool dark) {
  PromptLook c;
  c.backdrop = dark ? rgba(0x00000099) : rgba(0x00000059);
  c.card = dark ? rgb(0x26262b) : rgb(0xffffff);
  c.border = dark ? rgb(0x3a3a42) : rgb(0xd9d9de);
  c.shadow = rgba(0x00000040);
  c.text = dark ? rgb(0xf2f2f5) : rgb(0x1c1c21);
  c.muted = dark ? rgb(0xa6a6b0) : rgb(0x5c5c66);
  c.button = dark ? rgb(0x34343b) : rgb(0xf0f0f3);
  c.button_border = c.border;
  c.button_text = c.text;
  for (size_t level = 0; level < c.highlight.size(); ++level) {
    // The index follows the order of PromptLevel: 2 (Critical) is red, 1 (Warning) amber and 0
    // (Info) blue.
    const Hsla accent = level == 2 ? rgb(0xd93b3b) : level == 1 ? rgb(0xc27c0e) : rgb(0x3b6fd9);
    c.highlight[level] = {accent, accent, rgb(0xffffff)};
  }
  return c;
}

OneshotReceiver<size_t> PromptStack::push(PromptLevel level, SharedString message, std::optional<SharedString> detail,
                                          std::vector<SharedString> answers) {
  auto [reply, receiver] = oneshot<size_t>();
  // Without an answer the prompt could never be left: the slot is closed at once.
  if (answers.empty()) return std::move(receiver);
  // The empty focus handle marks an entry that has not been shown yet; render() fills it and the
  // restore handle in. The highlight starts at 0, the first answer.
  queue_.push_back(
      Pending{level, std::move(message), std::move(detail), std::move(answers), std::move(reply), {}, {}, 0});
  // The explicit move is needed because a structured binding is not moved implicitly on return.
  return std::move(receiver);
}

AnyElement PromptStack::render(Window& window, App& app) {
  if (queue_.empty()) return AnyElement();
  Pending& p = queue_.front();
  // Runs only at the first render of each prompt, so later frames do not take the focus again. The
  // old focus must be recorded before the new one is set, or the prompt would restore the focus to
  // itself. With several prompts queued, answer() has already put the earlier focus back before
  // the next one records it here.
  if (!p.focus) {
    p.restore = window.focused().downgrade();
    p.focus = app.focus_handle();
    window.focus(p.focus);
  }
  const WindowAppearance appearance = window.appearance();
  const PromptLook* installed = app.try_global<PromptLook>();
  // Looked up at every render, so a look installed while a prompt is open is picked up by the next
  // frame.
  const PromptLook c = installed ? *installed
                                 : PromptLook::plain(appearance == WindowAppearance::Dark ||
                                                     appearance == WindowAppearance::VibrantDark);
  // The clamp keeps a level beyond Critical inside the three-entry array.
  const PromptLook::Highlight& lit_look = c.highlight[std::min<size_t>(static_cast<size_t>(p.level), 2)];
  // The handlers below hold this raw pointer, so the stack must outlive the elements built here.
  PromptStack* self = this;

  Div buttons = div().flex().flex_row().justify_end().gap(px(8)).mt(px(16));
  for (size_t i = 0; i < p.answers.size(); ++i) {
    bool lit = i == p.highlighted;
    // The click handler captures the index and not the entry, because answer() removes the entry
    // from the queue while the handler runs.
    buttons =
        std::move(buttons).child(div()
                                     .id(ElementId("prompt-answer", i))
                                     .px(px(14))
                                     .py(px(6))
                                     .rounded(6)
                                     .border(1)
                                     .border_color(lit ? lit_look.border : c.button_border)
                                     .bg(lit ? lit_look.background : c.button)
                                     .text_color(lit ? lit_look.text : c.button_text)
                                     .cursor_pointer()
                                     .whitespace_nowrap()
                                     .child(text(p.answers[i]))
                                     .on_click([self, i](const ClickEvent&, Window& w, App&) { self->answer(i, w); }));
  }

  // The width gives way in narrow windows: at 400 wide, the 0.9 limit makes the card 360 instead
  // of 380.
  Div card = div()
                 .id("prompt-card")
                 .track_focus(p.focus)
                 .flex()
                 .flex_col()
                 .w(px(380))
                 .max_w(relative(0.9f))
                 .p(px(20))
                 .rounded(10)
                 .border(1)
                 .border_color(c.border)
                 .bg(c.card)
                 .shadow(BoxShadow{c.shadow, {0, 8}, 24, 0, false})
                 .text_color(c.text)
                 .text_size(px(13))
                 .on_key_down([self](const KeyDownEvent& e, Window& w, App& a) {
                   // The handler reads the front of the queue afresh for each key and checks that
                   // there is one, since front() on an empty deque is undefined.
                   const Keystroke& k = e.keystroke;
                   bool shift = k.modifiers.shift && !k.modifiers.control && !k.modifiers.alt;
                   bool plain = !k.modifiers.any();
                   if (plain && k.key == "enter") {
                     if (!self->queue_.empty()) self->answer(self->queue_.front().highlighted, w);
                   } else if (plain && k.key == "escape") {
                     // The subtraction cannot wrap, because push() queues no prompt without
                     // answers; with three answers Escape gives index 2.
                     if (!self->queue_.empty()) self->answer(self->queue_.front().answers.size() - 1, w);
                   } else if (plain && (k.key == "tab" || k.key == "right")) {
                     self->move_highlight(1, w);
                   } else if ((shift && k.key == "tab") || (plain && k.key == "left")) {
                     self->move_highlight(-1, w);
                   } else {
                     // Other keys leave before stop_propagation() and go on to further handlers.
                     return;
                   }
                   a.stop_propagation();
                 })
                 .child(div().text_size(px(14)).font_weight(FontWeight::Semibold).child(text(p.message)));
  if (p.detail) card = std::move(card).child(div().mt(px(6)).text_color(c.muted).child(text(*p.detail)));
  card = std::move(card).child(std::move(buttons));

  AnyElement root = into_element(div()
                                     .id("prompt")
                                     .absolute()
                                     .top(px(0))
                                     .left(px(0))
                                     .size_full()
                                     .flex()
                                     .items_center()
                                     .justify_center()
                                     .bg(c.backdrop)
                                     .block_mouse()
                                     .child(std::move(card)));
  Size<float> viewport = window.viewport_size();
  // Laid out here against the viewport, so that the full size and the centring have definite
  // lengths to resolve against.
  root.layout_as_root({AvailableSpace::definite(viewport.width), AvailableSpace::definite(viewport.height)}, window,
                      app);
  return root;
}

// Takes the entry out of the queue before replying, so the queue no longer holds it when the
// receiver gets its value. An index past the end is clamped to the last answer, and a call with
// nothing queued does nothing.
void PromptStack::answer(size_t index, Window& window) {
  if (queue_.empty()) return;
  Pending done = std::move(queue_.front());
  queue_.pop_front();
  done.reply.send(std::min(index, done.answers.size() - 1));
  // The handle is weak, so whatever had the focus may be gone by now; the window is then left
  // without a focus.
  if (FocusHandle before = done.restore.upgrade()) {
    window.focus(before);
  } else {
    window.blur();
  }
  window.refresh();
}

// Only the sign of the step counts, and the highlight wraps at both ends. Adding n - 1 steps back
// without going below zero in unsigned arithmetic: with three answers, 0 becomes (0 + 2) % 3 = 2.
void PromptStack::move_highlight(int step, Window& window) {
  if (queue_.empty()) return;
  Pending& p = queue_.front();
  size_t n = p.answers.size();
  p.highlighted = step > 0 ? (p.highlighted + 1) % n : (p.highlighted + n - 1) % n;
  window.refresh();
}

OneshotReceiver<size_t> Window::prompt(PromptLevel level, SharedString message, std::optional<SharedString> detail,
                                       std::vector<SharedString> answers) {
  if (!prompts_) prompts_ = std::make_unique<PromptStack>();
  OneshotReceiver<size_t> receiver = prompts_->push(level, std::move(message), std::move(detail), std::move(answers));
  // Pushing only queues the prompt; the refresh brings the frame that shows it.
  refresh();
  return receiver;
}

}  // namespace frame
