/*
 * Turns the JSON element tree that the program dumps into a Tree and answers questions about it.
 * Elements and texts are flat lists in dump order, tied together by parent indexes, with a
 * negative index at the top. Nearly every query therefore starts at an element or text and climbs
 * the parents. Queries hand out pointers into these lists, so the Tree must outlive what they
 * return.
 */
#include "e2e/tree.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zorv_testing::e2e {

namespace {

// A wrong shape throws a runtime_error of its own, which parse lets through unchanged; a box entry
// that is not a number throws a JSON exception, which parse rewraps.
Rect rect_of(const nlohmann::json& j) {
  if (!j.is_array() || j.size() != 4) throw std::runtime_error("a box is not four numbers");
  return {j[0].get<double>(), j[1].get<double>(), j[2].get<double>(), j[3].get<double>()};
}

// "a/b" gives "a" and "b", and a path without a slash gives itself. There is always at least one
// part, which matches relies on when it takes the last. The parts are views into path and live no
// longer than it does.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string rect_text(const Rect& r) { return fmt::format("[{} {} {}x{}]", r.x, r.y, r.width, r.height); }

}  // namespace

// Every key is read with at, so a missing one throws instead of leaving a default, and the caller
// sees one kind of exception for malformed JSON and for an unexpected shape.
Tree Tree::parse(std::string_view json) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(json);
    Tree t;
    t.seq = j.at("seq").get<uint64_t>();
    t.title = j.at("title").get<std::string>();
    t.width = j.at("size").at(0).get<double>();
    t.height = j.at("size").at(1).get<double>();
    t.active = j.at("active").get<bool>();
    for (const auto& f : j.at("focus")) t.focus.push_back(f.get<std::string>());
    // Null means that nothing has the focus, and focused stays unset.
    if (!j.at("focused").is_null()) t.focused = j.at("focused").get<std::string>();
    for (const auto& e : j.at("elements")) {
      Element el;
      // The index equals the position in the list, which is what the parent fields of other
      // elements and texts refer to.
      el.index = static_cast<int>(t.elements.size());
      el.parent = e.at("parent").get<int>();
      el.id = e.at("id").get<std::string>();
      el.bounds = rect_of(e.at("bounds"));
      t.elements.push_back(std::move(el));
    }
    // Texts come after the elements because each copies the id of its parent from them.
    for (const auto& x : j.at("texts")) {
      Text text;
      text.parent = x.at("parent").get<int>();
      if (text.parent >= 0 && static_cast<size_t>(text.parent) < t.elements.size())
        text.parent_id = t.elements[static_cast<size_t>(text.parent)].id;
      text.text = x.at("text").get<std::string>();
      text.bounds = rect_of(x.at("bounds"));
      text.visible = rect_of(x.at("visible"));
      for (const auto& r : x.at("runs")) text.runs.push_back({r.at("text").get<std::string>(), r.at("color").get<std::string>()});
      t.texts.push_back(std::move(text));
    }
    return t;
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("the element tree does not read: ") + e.what());
  }
}

// The element itself counts as well as its ancestors; a negative index is inside nothing.
bool Tree::inside_id(int element, std::string_view id) const {
  for (int p = element; p >= 0; p = elements[static_cast<size_t>(p)].parent) {
    if (elements[static_cast<size_t>(p)].id == id) return true;
  }
  return false;
}

namespace {
// A trailing "*" matches by prefix: "command:*" takes "command:0" and "command:12", and "*" alone
// takes any id.
bool id_matches(std::string_view id, std::string_view part) {
  if (part.ends_with('*')) return id.starts_with(part.substr(0, part.size() - 1));
  return id == part;
}
}  // namespace

// Matches from the end: the last part must fit the element itself, then each earlier part is
// sought among the ancestors. For "a/b" with b in x in a, the climb passes x and stops at a.
// Taking the nearest fit is enough, since it leaves the most ancestors for the remaining parts.
bool Tree::matches(const Element& e, const std::vector<std::string_view>& parts) const {
  if (!id_matches(e.id, parts.back())) return false;
  // Each earlier part must enclose the later ones, outermost first.
  int at = e.parent;
  // Counts k down from the second last part to 0; a path of one part skips the loop.
  for (size_t k = parts.size() - 1; k-- > 0;) {
    while (at >= 0 && !id_matches(elements[static_cast<size_t>(at)].id, parts[k])) {
      at = elements[static_cast<size_t>(at)].parent;
    }
    if (at < 0) return false;
    // Moves above the matched element so that it cannot serve two parts: "a/a" needs one a inside
    // another.
    at = elements[static_cast<size_t>(at)].parent;
  }
  return true;
}

// The first match in dump order, or null when there is none.
const Element* Tree::find(std::string_view path) const {
  auto parts = split_path(path);
  for (const Element& e : elements)
    if (matches(e, parts)) return &e;
  return nullptr;
}

std::vector<const Element*> Tree::find_all(std::string_view path) const {
  auto parts = split_path(path);
  std::vector<const Element*> out;
  for (const Element& e : elements)
    if (matches(e, parts)) out.push_back(&e);
  return out;
}

// Follows indexes, so both elements must come from this tree. An element is inside itself.
bool Tree::is_inside(const Element& inner, const Element& outer) const {
  for (int p = inner.index; p >= 0; p = elements[static_cast<size_t>(p)].parent)
    if (p == outer.index) return true;
  return false;
}

// Includes texts of nested elements at any depth, in dump order.
std::vector<const Text*> Tree::texts_in(const Element& element) const {
  std::vector<const Text*> out;
  for (const Text& t : texts) {
    for (int p = t.parent; p >= 0; p = elements[static_cast<size_t>(p)].parent) {
      if (p == element.index) {
        out.push_back(&t);
        break;
      }
    }
  }
  return out;
}

// Joins the texts with single spaces: "Theme:" and "dark" in two texts give "Theme: dark".
std::string Tree::text_of(const Element& element) const {
  std::string out;
  for (const Text* t : texts_in(element)) {
    if (!out.empty()) out += ' ';
    out += t->text;
  }
  return out;
}

// The whole text must be equal. With within, only texts inside that element count, at any depth.
const Text* Tree::text(std::string_view text, const Element* within) const {
  if (within) {
    for (const Text* t : texts_in(*within))
      if (t->text == text) return t;
    return nullptr;
  }
  for (const Text& t : texts)
    if (t.text == text) return &t;
  return nullptr;
}

const Text* Tree::text_containing(std::string_view part, const Element* within) const {
  if (within) {
    for (const Text* t : texts_in(*within))
      if (t->text.find(part) != std::string::npos) return t;
    return nullptr;
  }
  for (const Text& t : texts)
    if (t.text.find(part) != std::string::npos) return &t;
  return nullptr;
}

// Climbs from each text equal to the given one and takes the closest enclosing element that fits
// the path. A text with no such element is passed over and the next equal one is tried.
const Element* Tree::find_with_text(std::string_view path, std::string_view text) const {
  auto parts = split_path(path);
  const Element* best = nullptr;
  for (const Text& t : texts) {
    if (t.text != text) continue;
    for (int p = t.parent; p >= 0; p = elements[static_cast<size_t>(p)].parent) {
      const Element& e = elements[static_cast<size_t>(p)];
      if (matches(e, parts)) {
        if (!best) best = &e;
        break;
      }
    }
    if (best) break;
  }
  return best;
}

// Direct children only, unlike texts_in, which goes down all levels.
std::vector<const Element*> Tree::children(const Element& element) const {
  std::vector<const Element*> out;
  for (const Element& e : elements)
    if (e.parent == element.index) out.push_back(&e);
  return out;
}

const Element* Tree::parent(const Element& element) const {
  return element.parent >= 0 ? &elements[static_cast<size_t>(element.parent)] : nullptr;
}

bool Tree::has_focus(std::string_view id) const {
  for (const std::string& f : focus)
    if (f == id) return true;
  return false;
}

// Prints the tree as indented lines for a failure message, each element followed by its own texts.
std::string Tree::describe() const {
  std::string out = fmt::format("title \"{}\", {}x{}, focused {}, focus path:", title, width, height,
                                focused ? *focused : std::string("(none)"));
  for (const std::string& f : focus) out += " " + f;
  out += "\n";
  std::vector<int> depth(elements.size(), 0);
  // One pass is enough only when a parent stands before its children in the list, as its depth
  // must already be known.
  for (const Element& e : elements) {
    if (e.parent >= 0) depth[static_cast<size_t>(e.index)] = depth[static_cast<size_t>(e.parent)] + 1;
  }
  auto texts_of = [&](int parent, int indent) {
    for (const Text& t : texts) {
      if (t.parent != parent) continue;
      // Padding an empty string to the width indent gives the leading spaces.
      out += fmt::format("{:{}}\"{}\" {}{}\n", "", indent, t.text, rect_text(t.bounds), t.whole() ? "" : " (clipped)");
    }
  };
  // Texts that belong to no element come first, without indent.
  texts_of(-1, 0);
  for (const Element& e : elements) {
    int d = depth[static_cast<size_t>(e.index)];
    // Two spaces per level, and an element's texts one level deeper: at depth 2 the id is indented
    // by 4 and its texts by 6.
    out += fmt::format("{:{}}{} {}\n", "", d * 2, e.id, rect_text(e.bounds));
    texts_of(e.index, d * 2 + 2);
  }
  return out;
}

}  // namespace zorv_testing::e2e
