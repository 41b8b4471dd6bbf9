#pragma once

// The element tree the program wrote after a frame (ZORV_TEST_DUMP): elements with ids and
// their nesting, the texts on screen, the focus path and the window's title, in window
// coordinates (logical pixels).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv_testing::e2e {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  Point center() const { return {x + width / 2, y + height / 2}; }
  bool empty() const { return width <= 0 || height <= 0; }
  bool contains(const Rect& o) const {
    return o.x >= x && o.y >= y && o.right() <= right() && o.bottom() <= bottom();
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Element {
  int index = -1;
  int parent = -1;   // index of the enclosing element, -1 at the top
  std::string id;    // "palette", "row:3" (name and number), "17" (a view)
  Rect bounds;
};

struct TextRun {
  std::string text;
  std::string color;  // "#rrggbbaa"
};

struct Text {
  int parent = -1;  // the innermost element with an id around it
  std::string parent_id;  // and its id
  std::string text;  // as shown (cut with an ellipsis when it did not fit)
  Rect bounds;       // where its glyphs lie
  Rect visible;      // what is not clipped away
  std::vector<TextRun> runs;
  // Not clipped by any scroller or box it sits in; a cut of less than half a pixel shows nothing.
  bool whole() const {
    constexpr double kUnseen = 0.5;
    return visible.x - bounds.x < kUnseen && visible.y - bounds.y < kUnseen &&
           bounds.right() - visible.right() < kUnseen && bounds.bottom() - visible.bottom() < kUnseen &&
           !visible.empty();
  }
};

class Tree {
 public:
  // Throws std::runtime_error on a malformed dump.
  static Tree parse(std::string_view json);

  uint64_t seq = 0;  // grows with every tree the program writes
  std::string title;
  double width = 0, height = 0;
  bool active = false;
  // The focused element (the innermost element with an id around the focused handle) and the
  // elements with ids around it, outermost first; empty when nothing has the focus.
  std::vector<std::string> focus;
  std::optional<std::string> focused;  // the focused element's id
  std::vector<Element> elements;
  std::vector<Text> texts;

  // The first element matching `path`: an id ("palette"), or ids separated by "/" where each
  // lies (at any depth) inside the one before ("palette/row:2"); an id ending in "*" matches
  // every id it begins ("palette/row:*" finds all rows).
  const Element* find(std::string_view path) const;
  std::vector<const Element*> find_all(std::string_view path) const;
  // The first text exactly equal to `text` (under `within` when given).
  const Text* text(std::string_view text, const Element* within = nullptr) const;
  const Text* text_containing(std::string_view part, const Element* within = nullptr) const;
  // Every text inside the element, in paint order.
  std::vector<const Text*> texts_in(const Element& element) const;
  // The texts inside the element joined with single spaces.
  std::string text_of(const Element& element) const;
  // The innermost element matching `path` that holds a text equal to `text`: a row by its text.
  const Element* find_with_text(std::string_view path, std::string_view text) const;
  std::vector<const Element*> children(const Element& element) const;
  const Element* parent(const Element& element) const;
  bool is_inside(const Element& inner, const Element& outer) const;
  // Whether an element with this id is on the focus path (it or something inside it has the
  // focus).
  bool has_focus(std::string_view id) const;

  // An indented outline of the tree, for failure messages.
  std::string describe() const;

 private:
  bool inside_id(int element, std::string_view id) const;
  bool matches(const Element& e, const std::vector<std::string_view>& parts) const;
};

}  // namespace zorv_testing::e2e
