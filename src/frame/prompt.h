#pragma once

// Prompts drawn inside a window: a message, an optional detail and a row of answers over a
// dimmed window. The prompt holds the pointer and the keyboard until an answer is chosen:
// a click on it, Enter for the highlighted one (the first at the start), Escape for the last
// one, Tab, Shift-Tab and the left and right arrows to move the highlight.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "frame/color.h"
#include "frame/element.h"
#include "frame/executor.h"
#include "frame/focus.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"

namespace frame {

enum class PromptLevel : uint8_t { Info, Warning, Critical };

// The colours of the prompts. An application that draws in a theme of its own installs one as
// a global (and again when its theme changes); without one, prompts follow the window's light
// or dark appearance.
struct PromptLook {
  Hsla backdrop, card, border, shadow, text, muted;
  Hsla button, button_border, button_text;
  // The highlighted answer, by level (Info, Warning, Critical).
  struct Highlight {
    Hsla background, border, text;
  };
  std::array<Highlight, 3> highlight;

  // The built-in look for a light or dark window.
  static PromptLook plain(bool dark);
};

// The prompts of one window, in the order they were opened; the first one is on show.
class PromptStack {
 public:
  // Above every other overlay.
  static constexpr int kPriority = 1 << 30;

  OneshotReceiver<size_t> push(PromptLevel level, SharedString message, std::optional<SharedString> detail,
                               std::vector<SharedString> answers);
  bool empty() const { return queue_.empty(); }
  // The prompt on show laid out over the whole window, taking the focus when it first shows;
  // nothing when there is none.
  AnyElement render(Window& window, App& app);
  // Chooses answer `index` of the prompt on show and gives the focus back.
  void answer(size_t index, Window& window);

 private:
  struct Pending {
    PromptLevel level;
    SharedString message;
    std::optional<SharedString> detail;
    std::vector<SharedString> answers;
    OneshotSender<size_t> reply;
    FocusHandle focus;        // set once it shows
    WeakFocusHandle restore;  // what had the focus before
    size_t highlighted = 0;
  };
  void move_highlight(int step, Window& window);

  std::deque<Pending> queue_;
};

}  // namespace frame
