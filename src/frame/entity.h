#pragma once

// Entities: state owned by the App and reached through handles. A strong handle (Entity<T>)
// keeps the state alive; the App releases it after the last strong handle is dropped, at the
// end of the current update. A weak handle (WeakEntity<T>) does not keep it alive and cannot
// be upgraded once the last strong handle is gone. Handles compare by identity.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "frame/fwd.h"
#include "zorv_base/panic.h"

namespace frame {

using EntityId = uint64_t;

// A per-type key: the address of a variable that exists once per type.
template <class T>
const void* type_key() {
  static const char key = 0;
  return &key;
}

// The failure of using a weak handle whose entity is gone.
struct EntityReleased {
  std::string message() const { return "the entity was released"; }
  std::string debug() const { return "EntityReleased"; }
};

namespace detail {

class EntityCellBase {
 public:
  EntityCellBase(App* app, EntityId id, const void* type) : app(app), id(id), type(type) {}
  virtual ~EntityCellBase() = default;
  virtual void destroy_value() = 0;
  virtual void* value_ptr() = 0;

  App* app;
  EntityId id;
  const void* type;
  uint32_t strong = 0;
  uint32_t weak = 0;
  bool has_value = false;
  bool registered = true;  // the App still lists the cell
  bool leased = false;     // an update is running

  bool live() const { return has_value && strong > 0; }
  void retain() { ++strong; }
  void release_strong();
  void release_weak();
  void maybe_free();
};

template <class T>
class EntityCell final : public EntityCellBase {
 public:
  EntityCell(App* app, EntityId id) : EntityCellBase(app, id, type_key<T>()) {}
  ~EntityCell() override { destroy_value(); }
  void destroy_value() override {
    if (has_value) {
      has_value = false;
      value.reset();
    }
  }
  void* value_ptr() override { return value ? &*value : nullptr; }
  T& get() { return *value; }

  std::optional<T> value;
};

}  // namespace detail

// A type-erased strong handle.
class AnyEntity {
 public:
  AnyEntity() = default;
  explicit AnyEntity(detail::EntityCellBase* cell) : cell_(cell) {
    if (cell_) cell_->retain();
  }
  AnyEntity(const AnyEntity& o) : AnyEntity(o.cell_) {}
  AnyEntity(AnyEntity&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
  AnyEntity& operator=(AnyEntity o) noexcept {
    std::swap(cell_, o.cell_);
    return *this;
  }
  ~AnyEntity() {
    if (cell_) cell_->release_strong();
  }

  EntityId entity_id() const { return cell_ ? cell_->id : 0; }
  explicit operator bool() const { return cell_ != nullptr; }
  detail::EntityCellBase* cell() const { return cell_; }
  friend bool operator==(const AnyEntity& a, const AnyEntity& b) { return a.cell_ == b.cell_; }

 private:
  detail::EntityCellBase* cell_ = nullptr;
};

template <class T>
class Entity {
 public:
  Entity() = default;
  explicit Entity(detail::EntityCell<T>* cell) : cell_(cell) {
    if (cell_) cell_->retain();
  }
  Entity(const Entity& o) : Entity(o.cell_) {}
  Entity(Entity&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
  Entity& operator=(Entity o) noexcept {
    std::swap(cell_, o.cell_);
    return *this;
  }
  ~Entity() {
    if (cell_) cell_->release_strong();
  }

  EntityId entity_id() const { return cell_ ? cell_->id : 0; }
  explicit operator bool() const { return cell_ != nullptr; }
  WeakEntity<T> downgrade() const;
  AnyEntity any() const { return AnyEntity(cell_); }

  // Runs fn(T&, Context<T>&) with exclusive access to the state; gives fn's result.
  template <class F>
  decltype(auto) update(App& app, F&& fn) const;
  const T& read(App& app) const;

  friend bool operator==(const Entity& a, const Entity& b) { return a.cell_ == b.cell_; }
  detail::EntityCell<T>* cell() const { return cell_; }

 private:
  detail::EntityCell<T>* cell_ = nullptr;
};

template <class T>
class WeakEntity {
 public:
  WeakEntity() = default;
  explicit WeakEntity(detail::EntityCell<T>* cell) : cell_(cell) {
    if (cell_) ++cell_->weak;
  }
  WeakEntity(const WeakEntity& o) : WeakEntity(o.cell_) {}
  WeakEntity(WeakEntity&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
  WeakEntity& operator=(WeakEntity o) noexcept {
    std::swap(cell_, o.cell_);
    return *this;
  }
  ~WeakEntity() {
    if (cell_) cell_->release_weak();
  }

  EntityId entity_id() const { return cell_ ? cell_->id : 0; }
  bool is_released() const { return !cell_ || !cell_->live(); }

  std::optional<Entity<T>> upgrade() const {
    if (is_released()) return std::nullopt;
    return Entity<T>(cell_);
  }

  // Updates the entity when it is still alive.
  template <class F>
  auto update(App& app, F&& fn) const -> std::expected<std::invoke_result_t<F&, T&, Context<T>&>, EntityReleased>;

  friend bool operator==(const WeakEntity& a, const WeakEntity& b) { return a.cell_ == b.cell_; }

 private:
  detail::EntityCell<T>* cell_ = nullptr;
};

template <class T>
WeakEntity<T> Entity<T>::downgrade() const {
  return WeakEntity<T>(cell_);
}

}  // namespace frame
