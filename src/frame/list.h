#pragma once

// list: a list of rows of different heights that lays out only the rows in view, measuring
// each as it comes into view and remembering the heights. ListState, kept by the view, holds
// the position (a row and an offset into it) and takes scroll requests.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "frame/arena.h"
#include "frame/element.h"
#include "frame/styled.h"

namespace frame {

struct ListOffset {
  size_t item = 0;
  float offset = 0;  // pixels into the item
  friend bool operator==(const ListOffset&, const ListOffset&) = default;
};

class ListState {
 public:
  explicit ListState(size_t count) : state_(std::make_shared<State>()) { reset(count); }

  size_t item_count() const { return state_->heights.size(); }
  // New items; every height is measured again.
  void reset(size_t count);
  // Items [start, start + old_count) were replaced by `new_count` others.
  void splice(size_t start, size_t old_count, size_t new_count);
  void scroll_to(ListOffset top) {
    state_->top = top;
    state_->reveal.reset();
  }
  void scroll_to_reveal_item(size_t item) { state_->reveal = item; }
  ListOffset logical_scroll_top() const { return state_->top; }
  // The item under a window point, by the last frame's layout.
  std::optional<size_t> item_at(Point<float> point) const;
  // A measured height, or nothing before the item was in view.
  std::optional<float> item_height(size_t item) const;

  struct State {
    std::vector<float> heights;  // negative: not measured
    ListOffset top;
    std::optional<size_t> reveal;
    float width = -1;
    Bounds bounds;
    std::vector<std::pair<size_t, Bounds>> shown;
  };
  State& state() const { return *state_; }

 private:
  std::shared_ptr<State> state_;
};

class List final : public Element, public Styled<List> {
 public:
  using RenderItem = ArenaFn<AnyElement(size_t, Window&, App&)>;
  List(ListState state, RenderItem render) : state_(std::move(state)), render_(std::move(render)) {}

  Style& style_for(StyleField) { return style_; }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

 private:
  float measure(size_t item, float width, Window& window, App& app);

  Style style_;
  ListState state_;
  RenderItem render_;
  Elements shown_;
  uint32_t hitbox_ = 0;
};

// render(size_t item, Window&, App&) -> an element for the item.
template <class F>
List list(ListState state, F render) {
  return List(std::move(state), List::RenderItem(std::move(render)));
}

}  // namespace frame
