#pragma once

// The grip between two panes: a thin line inside a wider strip that shows a resize cursor and
// lights up while the pointer is over it, after it has rested there for 150 ms and while the
// owner drags it. The owner positions the grip, handles the drag and keeps the pane sizes.

#include "frame/div.h"
#include "frame/element.h"
#include "frame/executor.h"
#include "frame/fwd.h"

namespace zorv_ui::components::splitter {

// Whether the pointer has rested on a grip; one per grip, kept under its id.
class Rest {
 public:
  // Called with true when the pointer comes over the grip, false when it leaves.
  void set_hover(bool hovered, frame::Context<Rest>& cx);
  bool shown() const { return shown_; }
  bool waiting() const { return static_cast<bool>(task_) && !task_.is_ready(); }

 private:
  frame::Task<void> task_;
  bool shown_ = false;
};

struct Splitter {
  frame::ElementId id;
  bool stacked = false;       // panes above each other: a horizontal line and the row cursor
  bool line_at_rest = false;  // draw the line in `border` when nothing else colours it
  bool active = false;        // the owner's drag is in progress
  bool inert = false;         // no cursor, no hover, no rest
  bool keyboard_highlight = false;

  // The grip, carrying `id`; the owner adds position, size and drag listeners.
  frame::Div render(frame::Window& window, frame::App& app) &&;
};

}  // namespace zorv_ui::components::splitter
