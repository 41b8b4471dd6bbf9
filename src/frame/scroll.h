#pragma once

// ScrollHandle: the shared scroll state of a scrolling box. The view keeps the handle; the
// box stores what it laid out into it and reads the offset back every frame.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "frame/geometry.h"

namespace frame {

class ScrollHandle {
 public:
  ScrollHandle() : state_(std::make_shared<State>()) {}

  // How far the content is scrolled (from 0 to max_offset()).
  Point<float> offset() const { return state_->offset; }
  void set_offset(Point<float> offset) { state_->offset = offset; }
  Point<float> max_offset() const { return state_->max; }
  // The box's bounds at the last frame.
  Bounds bounds() const { return state_->bounds; }
  // Scrolls (at the next frame) just enough to show the index-th child.
  void scroll_to_item(size_t index) { state_->pending_item = index; }
  std::optional<Bounds> child_bounds(size_t index) const {
    if (index >= state_->children.size()) return std::nullopt;
    return state_->children[index];
  }
  size_t child_count() const { return state_->children.size(); }

  friend bool operator==(const ScrollHandle& a, const ScrollHandle& b) { return a.state_ == b.state_; }

  struct State {
    Point<float> offset;
    Point<float> max;
    Bounds bounds;
    std::vector<Bounds> children;  // unscrolled, in window coordinates
    std::optional<size_t> pending_item;
  };
  State& state() const { return *state_; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace frame
