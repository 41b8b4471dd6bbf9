#pragma once

// Following a result cell into an entity: every newer value a reader gets is handed to the
// entity in an update, until the cell closes or the entity is gone.

#include <type_traits>
#include <utility>

#include "frame/app.h"
#include "frame/executor.h"

namespace frame {

// The pick that passes over null values.
struct NonNull {
  template <class P>
  P operator()(P value) const {
    return value;
  }
};
inline constexpr NonNull non_null{};

namespace detail {
// The pick of a follower without one: every value reaches the entity, null ones too.
struct EveryValue : NonNull {};
}  // namespace detail

// Hands each newer value of `reader` to the entity behind `weak` as take(E&, Context<E>&,
// value), until the reader's cell closes or the entity is gone. Answers true when the cell
// closed, false when the entity was gone. `reader` must outlive the returned task.
//
// With a pick, pick(value) first makes of each value what the entity takes; what it makes
// false (a null pointer, zero, false) is passed over without touching the entity, so the
// entity being gone is noticed only at the next value that reaches it.
template <class E, class Reader, class Pick, class Take>
Task<bool> follow_newer(WeakEntity<E> weak, AsyncApp app, Reader& reader, Pick pick, Take take) {
  for (;;) {
    auto next = co_await newer(reader);
    if (!next.is_value()) co_return true;
    auto picked = pick(std::move(next.value));
    if constexpr (!std::is_same_v<Pick, detail::EveryValue>) {
      if (!picked) continue;
    }
    auto taken = weak.update(app, [&](E& self, Context<E>& cx) { take(self, cx, std::move(picked)); });
    if (!taken) co_return false;
  }
}

template <class E, class Reader, class Take>
Task<bool> follow_newer(WeakEntity<E> weak, AsyncApp app, Reader& reader, Take take) {
  return follow_newer(std::move(weak), app, reader, detail::EveryValue{}, std::move(take));
}

// What Context<E>::spawn takes to follow `reader` into the spawning entity (see follow_newer);
// dropping the spawned task stops the following.
template <class Reader, class... Steps>
auto follower(Reader reader, Steps... steps) {
  return [reader = std::move(reader), ... steps = std::move(steps)](auto weak, AsyncApp app) mutable -> Task<void> {
    // The task is made apart from the co_await: lambdas copied inside one are destroyed twice.
    Task<bool> following = follow_newer(std::move(weak), app, reader, steps...);
    (void)co_await following;
  };
}

}  // namespace frame
