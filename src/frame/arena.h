#pragma once

// Per-frame memory. Everything a frame builds (elements, their child lists and listeners) is
// allocated from the frame's arena and given back all at once when the frame is replaced, so
// that drawing a frame does not go to the heap once the arena has grown to its working size.
//
// The containers here take the arena that is current on the thread when they first allocate;
// without one (outside a frame) they fall back to the heap and free their memory themselves.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/kept_storage.h"
#include "zorv_base/panic.h"

namespace frame {

class Arena {
 public:
  explicit Arena(size_t first_chunk = 64 * 1024);
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* allocate(size_t size, size_t align);

  // Forgets every allocation. When the frame needed more than one chunk, the chunks are
  // replaced by one chunk as large as all of them, so the next frame fits in one; a chunk far
  // larger than recent frames need is made smaller again (kept_storage.h).
  void reset();

  size_t capacity_bytes() const;

  // The arena that frame containers allocate from on this thread, or null.
  static Arena* current();

  class Scope {
   public:
    explicit Scope(Arena* arena);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Arena* previous_;
  };

 private:
  struct Chunk {
    std::unique_ptr<std::byte[]> data;
    size_t size;
  };
  std::vector<Chunk> chunks_;
  size_t first_chunk_;
  size_t current_ = 0;
  size_t offset_ = 0;
  TrimClock trim_clock_;
};

namespace detail {

inline void* allocate_in(Arena* arena, size_t size, size_t align) {
  if (arena) return arena->allocate(size, align);
  return ::operator new(size, std::align_val_t(align));
}

inline void free_in(Arena* arena, void* p, size_t align) {
  if (!arena && p) ::operator delete(p, std::align_val_t(align));
}

}  // namespace detail

// A growable array in the current arena (or on the heap outside a frame).
template <class T>
class ArenaVec {
 public:
  ArenaVec() = default;
  ArenaVec(const ArenaVec&) = delete;
  ArenaVec& operator=(const ArenaVec&) = delete;
  ArenaVec(ArenaVec&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        cap_(std::exchange(o.cap_, 0)),
        arena_(o.arena_) {}
  ArenaVec& operator=(ArenaVec&& o) noexcept {
    if (this != &o) {
      destroy();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      cap_ = std::exchange(o.cap_, 0);
      arena_ = o.arena_;
    }
    return *this;
  }
  ~ArenaVec() { destroy(); }

  void reserve(size_t n) {
    if (n <= cap_) return;
    if (!data_) arena_ = Arena::current();
    T* fresh = static_cast<T*>(detail::allocate_in(arena_, n * sizeof(T), alignof(T)));
    for (size_t i = 0; i < size_; ++i) {
      new (fresh + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    detail::free_in(arena_, data_, alignof(T));
    data_ = fresh;
    cap_ = n;
  }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == cap_) reserve(cap_ == 0 ? 4 : cap_ * 2);
    T* slot = new (data_ + size_) T(std::forward<Args>(args)...);
    ++size_;
    return *slot;
  }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  void push_back(const T& v) { emplace_back(v); }

  void clear() {
    for (size_t i = 0; i < size_; ++i) data_[i].~T();
    size_ = 0;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

 private:
  void destroy() {
    clear();
    detail::free_in(arena_, data_, alignof(T));
    data_ = nullptr;
    cap_ = 0;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
  Arena* arena_ = nullptr;
};

// One object owned through a pointer into the current arena (or the heap): its destructor
// runs when the box is destroyed.
template <class T>
class ArenaBox {
 public:
  ArenaBox() = default;
  template <class U, class... Args>
  static ArenaBox make(Args&&... args) {
    Arena* arena = Arena::current();
    void* memory = detail::allocate_in(arena, sizeof(U), alignof(U));
    ArenaBox box;
    box.ptr_ = new (memory) U(std::forward<Args>(args)...);
    box.raw_ = memory;
    box.align_ = alignof(U);
    box.heap_ = arena == nullptr;
    return box;
  }

  ArenaBox(const ArenaBox&) = delete;
  ArenaBox& operator=(const ArenaBox&) = delete;
  ArenaBox(ArenaBox&& o) noexcept
      : ptr_(std::exchange(o.ptr_, nullptr)), raw_(std::exchange(o.raw_, nullptr)), align_(o.align_), heap_(o.heap_) {}
  ArenaBox& operator=(ArenaBox&& o) noexcept {
    if (this != &o) {
      reset();
      ptr_ = std::exchange(o.ptr_, nullptr);
      raw_ = std::exchange(o.raw_, nullptr);
      align_ = o.align_;
      heap_ = o.heap_;
    }
    return *this;
  }
  template <class U>
    requires std::is_base_of_v<T, U>
  ArenaBox(ArenaBox<U>&& o) noexcept  // NOLINT: boxes of derived types convert
      : ptr_(o.ptr_), raw_(o.raw_), align_(o.align_), heap_(o.heap_) {
    o.ptr_ = nullptr;
    o.raw_ = nullptr;
  }
  ~ArenaBox() { reset(); }

  void reset() {
    if (!ptr_) return;
    ptr_->~T();
    if (heap_) ::operator delete(raw_, std::align_val_t(align_));
    ptr_ = nullptr;
    raw_ = nullptr;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  template <class>
  friend class ArenaBox;
  T* ptr_ = nullptr;
  void* raw_ = nullptr;
  size_t align_ = alignof(std::max_align_t);
  bool heap_ = false;
};

template <class Sig>
class ArenaFn;

// A move-only callable kept in the current arena (or on the heap).
template <class R, class... Args>
class ArenaFn<R(Args...)> {
 public:
  ArenaFn() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, ArenaFn> && std::is_invocable_r_v<R, F&, Args...>)
  ArenaFn(F&& f) {  // NOLINT: callables convert
    using Fn = std::decay_t<F>;
    Arena* arena = Arena::current();
    void* memory = detail::allocate_in(arena, sizeof(Fn), alignof(Fn));
    obj_ = new (memory) Fn(std::forward<F>(f));
    raw_ = memory;
    heap_ = arena == nullptr;
    align_ = alignof(Fn);
    call_ = [](void* o, Args... args) -> R { return (*static_cast<Fn*>(o))(std::forward<Args>(args)...); };
    destroy_ = [](void* o) { static_cast<Fn*>(o)->~Fn(); };
  }
  ArenaFn(const ArenaFn&) = delete;
  ArenaFn& operator=(const ArenaFn&) = delete;
  ArenaFn(ArenaFn&& o) noexcept { take(o); }
  ArenaFn& operator=(ArenaFn&& o) noexcept {
    if (this != &o) {
      reset();
      take(o);
    }
    return *this;
  }
  ~ArenaFn() { reset(); }

  explicit operator bool() const { return obj_ != nullptr; }
  R operator()(Args... args) const { return call_(obj_, std::forward<Args>(args)...); }

  void reset() {
    if (!obj_) return;
    destroy_(obj_);
    if (heap_) ::operator delete(raw_, std::align_val_t(align_));
    obj_ = nullptr;
  }

 private:
  void take(ArenaFn& o) {
    obj_ = std::exchange(o.obj_, nullptr);
    raw_ = o.raw_;
    heap_ = o.heap_;
    align_ = o.align_;
    call_ = o.call_;
    destroy_ = o.destroy_;
  }

  void* obj_ = nullptr;
  void* raw_ = nullptr;
  bool heap_ = false;
  size_t align_ = alignof(std::max_align_t);
  R (*call_)(void*, Args...) = nullptr;
  void (*destroy_)(void*) = nullptr;
};

}  // namespace frame
