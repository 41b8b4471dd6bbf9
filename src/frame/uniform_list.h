#pragma once

// uniform_list: a list of rows of one height that builds, lays out and paints only the rows
// in its viewport. Its UniformListState, kept by the view, holds the scroll offset and takes
// scroll requests, which the next frame applies. The list scrolls vertically by the wheel.

#include <cstddef>
#include <memory>
#include <optional>

#include "frame/arena.h"
#include "frame/element.h"
#include "frame/styled.h"

namespace frame {

struct RowRange {
  size_t start = 0;
  size_t end = 0;
  size_t size() const { return end > start ? end - start : 0; }
  friend bool operator==(const RowRange&, const RowRange&) = default;
};

enum class RevealStrategy : uint8_t {
  // Scroll as little as shows the row; a row more than a viewport away is centred.
  Nearest,
  // Centre the row.
  Center,
};

class UniformListState {
 public:
  UniformListState() : state_(std::make_shared<State>()) {}

  // Scroll to the row's top (row 0: to the very top).
  void scroll_to_row(size_t row) { state_->request = Request{Request::Kind::ToRow, row, 0, {}}; }
  void scroll_to_offset(double offset) { state_->request = Request{Request::Kind::ToOffset, 0, offset, {}}; }
  void reveal_row(size_t row, RevealStrategy strategy = RevealStrategy::Nearest) {
    state_->request = Request{Request::Kind::Reveal, row, 0, strategy};
  }
  // Rows were inserted above the current ones: a scrolled list keeps its rows in view.
  void rows_added_above(size_t count) { state_->added_above += count; }

  double scroll_offset() const { return state_->offset; }
  // The offset the next frame settles on: a pending request's target (measured by the last
  // frame; a reveal of a list not yet measured keeps the offset), else the current offset.
  double settling_offset() const;
  RowRange visible_rows() const { return {state_->first, state_->end}; }
  size_t first_visible_row() const { return state_->first; }
  Size<float> viewport_size() const { return state_->viewport; }
  // The row under a window point, by the last frame's layout.
  std::optional<size_t> row_at(Point<float> point) const;

  struct Request {
    enum class Kind : uint8_t { ToRow, ToOffset, Reveal };
    Kind kind;
    size_t row;
    double offset;
    RevealStrategy strategy;
  };
  struct Measured {
    Bounds bounds;
    size_t rows;
    double row_height;
    double top_padding;
  };
  struct State {
    std::optional<Measured> measured;
    std::optional<Request> request;
    double offset = 0;
    Size<float> viewport;
    size_t first = 0;
    size_t end = 0;
    size_t added_above = 0;
    // A frame was added for a request that landed elsewhere than told; one per run of requests.
    bool settle_redrawn = false;
  };
  State& state() const { return *state_; }

 private:
  std::shared_ptr<State> state_;
};

class UniformList final : public Element, public Styled<UniformList> {
 public:
  using RenderRows = ArenaFn<Elements(RowRange, Window&, App&)>;

  UniformList(ElementId id, UniformListState state, size_t rows, float row_height, RenderRows render)
      : id_(std::move(id)), state_(std::move(state)), rows_(rows), row_height_(row_height), render_(std::move(render)) {}

  Style& style_for(StyleField) { return style_; }
  UniformList&& top_padding(float px) {
    top_padding_ = px;
    return self();
  }

  const ElementId* element_id() const override { return &id_; }
  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

 private:
  Style style_;
  ElementId id_;
  UniformListState state_;
  size_t rows_;
  float row_height_;
  float top_padding_ = 0;
  RenderRows render_;
  Elements elements_;
  size_t shown_ = 0;
  uint32_t hitbox_ = 0;
};

// render(RowRange, Window&, App&) -> Elements, one per row of the range.
template <class F>
UniformList uniform_list(ElementId id, UniformListState state, size_t rows, float row_height, F render) {
  return UniformList(std::move(id), std::move(state), rows, row_height, UniformList::RenderRows(std::move(render)));
}

}  // namespace frame
