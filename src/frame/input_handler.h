#pragma once

// The input-method protocol of a text element. Offsets are UTF-16 code units; ranges are
// half-open. The window calls the handler that the focused element registered while painting.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "frame/entity.h"
#include "frame/fwd.h"
#include "frame/geometry.h"

namespace frame {

struct Utf16Range {
  size_t start = 0;
  size_t end = 0;
  friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

struct Utf16Selection {
  Utf16Range range;
  bool reversed = false;  // the caret is at the start
  friend bool operator==(const Utf16Selection&, const Utf16Selection&) = default;
};

class InputHandler {
 public:
  virtual ~InputHandler() = default;
  virtual std::optional<Utf16Selection> selected_text_range(bool ignore_disabled_input, Window& window,
                                                            App& app) = 0;
  virtual std::optional<Utf16Range> marked_text_range(Window& window, App& app) = 0;
  // The text of `range`; `adjusted` receives the range actually used.
  virtual std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted,
                                                    Window& window, App& app) = 0;
  // Typed or committed text: replaces `range`, or the marked text, or the selection.
  virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window& window,
                                     App& app) = 0;
  // A composition: replaces like replace_text_in_range and marks the new text;
  // `selected` is the selection inside the new text.
  virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                              std::optional<Utf16Range> selected, Window& window, App& app) = 0;
  virtual void unmark_text(Window& window, App& app) = 0;
  virtual std::optional<Bounds> bounds_for_range(Utf16Range range, Window& window, App& app) = 0;
  virtual std::optional<size_t> character_index_for_point(Point<float> point, Window& window, App& app) = 0;
  virtual bool accepts_text_input(Window&, App&) { return true; }
};

// What a view implements to take text input; ElementInputHandler adapts it to the window.
template <class V>
class EntityInputHandler {
 public:
  virtual ~EntityInputHandler() = default;
  virtual std::optional<Utf16Selection> input_selection(bool ignore_disabled_input, Window& window,
                                                        Context<V>& cx) = 0;
  virtual std::optional<Utf16Range> input_composition(Window& window, Context<V>& cx) = 0;
  virtual std::optional<std::string> input_text(Utf16Range range, std::optional<Utf16Range>& adjusted, Window& window,
                                                Context<V>& cx) = 0;
  virtual void replace_input(std::optional<Utf16Range> range, std::string_view text, Window& window,
                             Context<V>& cx) = 0;
  virtual void compose_input(std::optional<Utf16Range> range, std::string_view text,
                             std::optional<Utf16Range> selected, Window& window, Context<V>& cx) = 0;
  virtual void end_composition(Window& window, Context<V>& cx) = 0;
  virtual std::optional<Bounds> input_bounds(Utf16Range range, const Bounds& element_bounds, Window& window,
                                             Context<V>& cx) = 0;
  virtual std::optional<size_t> input_index_at(Point<float> point, Window& window, Context<V>& cx) = 0;
};

// The handler an element registers for a view V (V derives from EntityInputHandler<V>):
// every call is an update of the view's entity, with the element's bounds.
template <class V>
class ElementInputHandler final : public InputHandler {
 public:
  ElementInputHandler(Entity<V> view, Bounds element_bounds) : view_(std::move(view)), bounds_(element_bounds) {}

  std::optional<Utf16Selection> selected_text_range(bool ignore, Window& w, App& a) override {
    return view_.update(a, [&](V& v, Context<V>& cx) { return v.input_selection(ignore, w, cx); });
  }
  std::optional<Utf16Range> marked_text_range(Window& w, App& a) override {
    return view_.update(a, [&](V& v, Context<V>& cx) { return v.input_composition(w, cx); });
  }
  std::optional<std::string> text_for_range(Utf16Range r, std::optional<Utf16Range>& adjusted, Window& w,
                                            App& a) override {
    return view_.update(a, [&](V& v, Context<V>& cx) { return v.input_text(r, adjusted, w, cx); });
  }
  void replace_text_in_range(std::optional<Utf16Range> r, std::string_view text, Window& w, App& a) override {
    view_.update(a, [&](V& v, Context<V>& cx) { v.replace_input(r, text, w, cx); });
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> r, std::string_view text,
                                      std::optional<Utf16Range> selected, Window& w, App& a) override {
    view_.update(a, [&](V& v, Context<V>& cx) { v.compose_input(r, text, selected, w, cx); });
  }
  void unmark_text(Window& w, App& a) override {
    view_.update(a, [&](V& v, Context<V>& cx) { v.end_composition(w, cx); });
  }
  std::optional<Bounds> bounds_for_range(Utf16Range r, Window& w, App& a) override {
    return view_.update(a, [&](V& v, Context<V>& cx) { return v.input_bounds(r, bounds_, w, cx); });
  }
  std::optional<size_t> character_index_for_point(Point<float> p, Window& w, App& a) override {
    return view_.update(a, [&](V& v, Context<V>& cx) { return v.input_index_at(p, w, cx); });
  }

 private:
  Entity<V> view_;
  Bounds bounds_;
};

}  // namespace frame
