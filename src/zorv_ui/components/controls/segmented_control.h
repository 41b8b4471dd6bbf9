#pragma once

// A row of mutually exclusive text segments on a shared track. The owner keeps the selected
// index: a click on a segment reports its index (also when it is already selected) and the
// owner renders the control again.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "frame/element.h"
#include "frame/focus.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"

namespace zorv_ui::components::controls {

// fn(size_t index, Window&, App&)
using SelectFn = std::function<void(size_t, frame::Window&, frame::App&)>;

class SegmentedControl {
 public:
  SegmentedControl(frame::ElementId id, std::vector<frame::SharedString> segments, size_t selected)
      : id_(std::move(id)), segments_(std::move(segments)), selected_(selected) {}

  SegmentedControl&& disabled_segments(std::vector<size_t> indices) && {
    disabled_segments_ = std::move(indices);
    return std::move(*this);
  }
  template <class F>
  SegmentedControl&& on_select(F handler) && {
    on_select_ = std::make_shared<const SelectFn>(std::move(handler));
    return std::move(*this);
  }
  SegmentedControl&& disabled(bool on) && {
    disabled_ = on;
    return std::move(*this);
  }
  SegmentedControl&& track_focus(const frame::FocusHandle& handle) && {
    focus_ = handle;
    return std::move(*this);
  }

  frame::AnyElement to_element() && { return frame::into_element(std::move(*this)); }
  frame::Div render(frame::Window& window, frame::App& app) &&;

 private:
  frame::ElementId id_;
  std::vector<frame::SharedString> segments_;
  size_t selected_;
  std::vector<size_t> disabled_segments_;
  std::shared_ptr<const SelectFn> on_select_;
  bool disabled_ = false;
  frame::FocusHandle focus_;
};

}  // namespace zorv_ui::components::controls
