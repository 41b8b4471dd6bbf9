/*
 * Carries a type-erased element through layout, prepaint and paint, keeping the layout id and
 * bounds that later phases need. The order matters: prepaint returns early without a layout id,
 * and paint returns early until prepaint has run. Views build their child during layout and
 * forward the later phases to it.
 */
#include "frame/element.h"

#include <fmt/format.h>

#include "frame/text.h"
#include "frame/window.h"

namespace frame {

uint64_t ElementId::compute() const {
  uint64_t h = has_name_ ? hash_bytes(name_.view()) : 0x51ed27ull;
  // The hash so far feeds into the number's hash, so ids sharing a name still differ by number.
  if (has_number_) h = hash_bytes(std::string_view(reinterpret_cast<const char*>(&number_), sizeof number_), h ^ 0x2f);
  return h;
}

// Name "row" with number 3 gives "row:3"; an id with neither gives "0".
std::string ElementId::text() const {
  if (has_name_ && has_number_) return fmt::format("{}:{}", name_.view(), number_);
  if (has_name_) return name_.str();
  return fmt::format("{}", number_);
}

LayoutId AnyElement::request_layout(Window& window, App& app) {
  Element* e = element_.get();
  layout_ = window.with_element_id(e->element_id(), [&] { return e->request_layout(window, app); });
  return layout_;
}

void AnyElement::prepaint(Window& window, App& app) {
  if (layout_ == kNoLayout) return;
  Element* e = element_.get();
  bounds_ = window.layout_bounds(layout_);
  const ElementId* id = e->element_id();
  window.with_element_id(id, [&] {
    if (id) {
      window.with_element_record(*id, bounds_, [&] { e->prepaint(bounds_, window, app); });
    } else {
      e->prepaint(bounds_, window, app);
    }
  });
  prepainted_ = true;
}

void AnyElement::paint(Window& window, App& app) {
  if (!prepainted_) return;
  Element* e = element_.get();
  window.with_element_id(e->element_id(), [&] { e->paint(bounds_, window, app); });
}

Size<float> AnyElement::layout_as_root(Size<AvailableSpace> available, Window& window, App& app) {
  request_layout(window, app);
  window.compute_layout(layout_, available);
  return window.layout_bounds(layout_).size;
}

// Needs an earlier layout request; otherwise prepaint returns without doing anything.
void AnyElement::prepaint_at(Point<float> origin, Window& window, App& app) {
  window.with_absolute_element_offset(origin, [&] { prepaint(window, app); });
}

void AnyElement::prepaint_as_root(Point<float> origin, Size<AvailableSpace> available, Window& window, App& app) {
  layout_as_root(available, window, app);
  prepaint_at(origin, window, app);
}

AnyElement AnyView::into_element() const { return AnyElement::make(ViewElement(*this)); }

LayoutId ViewElement::request_layout(Window& window, App& app) {
  // Kept in the member because prepaint and paint use this same child. Returning its layout id
  // means the view adds no node of its own.
  child_ = view_.render(window, app);
  return child_.request_layout(window, app);
}

// The bounds passed in go unused, since the child looks up its own from its stored layout id.
void BuildingElement::prepaint(const Bounds&, Window& window, App& app) { child_.prepaint(window, app); }
void BuildingElement::paint(const Bounds&, Window& window, App& app) { child_.paint(window, app); }

AnyElement text_element(SharedString text) { return AnyElement::make(Text(std::move(text))); }

}  // namespace frame
