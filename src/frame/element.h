#pragma once

// Elements: what a render builds, anew every frame. Each element goes through three phases:
// it requests its layout node, is prepainted once its bounds are known (hitboxes, focus and
// key handling, element state) and is painted (primitives and mouse listeners). Elements live
// in the frame's arena; AnyElement is the type-erased element that containers hold.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "frame/arena.h"
#include "frame/entity.h"
#include "frame/fwd.h"
#include "frame/geometry.h"
#include "frame/layout.h"
#include "frame/shared_string.h"

namespace frame {

// The identity of an element among its siblings: a name, a number, or a name and a number.
// Identities along the path from the window's root make the key of the state an element keeps
// from frame to frame.
class ElementId {
 public:
  ElementId() = default;
  ElementId(SharedString name) : name_(std::move(name)), has_name_(true) { hash_ = compute(); }  // NOLINT
  template <size_t N>
  ElementId(const char (&name)[N]) : ElementId(SharedString(name)) {}  // NOLINT
  ElementId(SharedString name, uint64_t number)
      : name_(std::move(name)), number_(number), has_name_(true), has_number_(true) {
    hash_ = compute();
  }
  static ElementId integer(uint64_t number) {
    ElementId id;
    id.number_ = number;
    id.has_number_ = true;
    id.hash_ = id.compute();
    return id;
  }

  uint64_t hash() const { return hash_; }
  const SharedString& name() const { return name_; }
  std::optional<uint64_t> number() const { return has_number_ ? std::optional<uint64_t>(number_) : std::nullopt; }
  std::string text() const;
  friend bool operator==(const ElementId& a, const ElementId& b) {
    return a.hash_ == b.hash_ && a.has_name_ == b.has_name_ && a.has_number_ == b.has_number_ &&
           a.number_ == b.number_ && a.name_ == b.name_;
  }

 private:
  uint64_t compute() const;
  SharedString name_;
  uint64_t number_ = 0;
  bool has_name_ = false;
  bool has_number_ = false;
  uint64_t hash_ = 0;
};

class Element {
 public:
  virtual ~Element() = default;
  // When set, the id is pushed for all three phases (element state is keyed by the path).
  virtual const ElementId* element_id() const { return nullptr; }
  virtual LayoutId request_layout(Window& window, App& app) = 0;
  virtual void prepaint(const Bounds& bounds, Window& window, App& app) = 0;
  virtual void paint(const Bounds& bounds, Window& window, App& app) = 0;
};

inline constexpr LayoutId kNoLayout = ~LayoutId(0);

class AnyElement {
 public:
  AnyElement() = default;
  template <class E>
    requires std::is_base_of_v<Element, std::decay_t<E>>
  static AnyElement make(E&& element) {
    AnyElement out;
    out.element_ = ArenaBox<Element>::make<std::decay_t<E>>(std::forward<E>(element));
    return out;
  }
  AnyElement(AnyElement&&) noexcept = default;
  AnyElement& operator=(AnyElement&&) noexcept = default;

  explicit operator bool() const { return static_cast<bool>(element_); }
  Element* get() const { return element_.get(); }

  LayoutId request_layout(Window& window, App& app);
  // Prepaints at the bounds the layout gave (plus the window's element offset).
  void prepaint(Window& window, App& app);
  void paint(Window& window, App& app);

  // For elements laid out on their own (list rows, overlays): layout in `available`, then
  // prepaint with the root's origin at `origin` (window coordinates).
  Size<float> layout_as_root(Size<AvailableSpace> available, Window& window, App& app);
  void prepaint_at(Point<float> origin, Window& window, App& app);
  void prepaint_as_root(Point<float> origin, Size<AvailableSpace> available, Window& window, App& app);

  LayoutId layout_id() const { return layout_; }
  const Bounds& bounds() const { return bounds_; }

 private:
  ArenaBox<Element> element_;
  LayoutId layout_ = kNoLayout;
  Bounds bounds_;
  bool prepainted_ = false;
};

// A list of elements in the frame's arena (what list callbacks return).
using Elements = ArenaVec<AnyElement>;

// A type-erased view: an entity whose type renders itself.
class AnyView {
 public:
  using RenderFn = AnyElement (*)(const AnyEntity& entity, Window& window, App& app);
  AnyView() = default;
  AnyView(AnyEntity entity, RenderFn render) : entity_(std::move(entity)), render_(render) {}
  template <class V>
  static AnyView from(const Entity<V>& entity);

  EntityId entity_id() const { return entity_.entity_id(); }
  explicit operator bool() const { return static_cast<bool>(entity_); }
  AnyElement render(Window& window, App& app) const { return render_(entity_, window, app); }
  AnyElement into_element() const;

 private:
  AnyEntity entity_;
  RenderFn render_ = nullptr;
};

// An element that stands for the one element it builds when it is laid out.
class BuildingElement : public Element {
 public:
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

 protected:
  AnyElement child_;
};

// An element that renders a view.
class ViewElement final : public BuildingElement {
 public:
  explicit ViewElement(AnyView view) : view_(std::move(view)), id_(ElementId::integer(view_.entity_id())) {}
  const ElementId* element_id() const override { return &id_; }
  LayoutId request_layout(Window& window, App& app) override;

 private:
  AnyView view_;
  ElementId id_;
};

// A render-once component: a plain value with `render(Window&, App&) &&` that builds its
// elements when the frame is laid out.
template <class C>
concept RenderOnce = requires(C&& c, Window& w, App& a) { std::move(c).render(w, a); };

// A view: an entity's state type with `render(Window&, Context<V>&)`.
template <class V>
concept Render = requires(V& v, Window& w, Context<V>& cx) { v.render(w, cx); };

AnyElement text_element(SharedString text);

template <class X>
AnyElement into_element(X&& x);

template <class C>
class ComponentElement final : public BuildingElement {
 public:
  explicit ComponentElement(C component) : component_(std::move(component)) {}
  LayoutId request_layout(Window& window, App& app) override {
    child_ = into_element(std::move(*component_).render(window, app));
    component_.reset();
    return child_.request_layout(window, app);
  }

 private:
  std::optional<C> component_;
};

// Turns anything that can be an element into one: elements, texts, views, components.
template <class X>
AnyElement into_element(X&& x) {
  using T = std::decay_t<X>;
  if constexpr (std::is_same_v<T, AnyElement>) {
    return std::move(x);
  } else if constexpr (std::is_base_of_v<Element, T>) {
    return AnyElement::make(std::forward<X>(x));
  } else if constexpr (std::is_same_v<T, AnyView>) {
    return x.into_element();
  } else if constexpr (std::is_convertible_v<X, SharedString>) {
    return text_element(SharedString(std::forward<X>(x)));
  } else if constexpr (RenderOnce<T>) {
    return AnyElement::make(ComponentElement<T>(std::forward<X>(x)));
  } else {
    return AnyView::from(x).into_element();
  }
}

template <class X>
concept IntoElement = requires(X&& x) { into_element(std::forward<X>(x)); };

}  // namespace frame
