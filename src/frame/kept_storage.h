#pragma once

// What a frame fills and empties again keeps its storage for the next frame, so that drawing
// does not go to the heap once the storage has grown. One frame far larger than the others (a
// huge text shown once) would pin its storage for the life of the window: once every
// kTrimEvery emptyings, storage beyond twice what the frame just held is let go.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace frame {

inline constexpr uint32_t kTrimEvery = 60;
// Storage up to this size is always kept.
inline constexpr size_t kAlwaysKeptBytes = 64 * 1024;

// Counts the emptyings of one owner's storage: every kTrimEvery-th one is a trim.
class TrimClock {
 public:
  // Whether this emptying trims.
  bool tick() {
    if (++count_ < kTrimEvery) return false;
    count_ = 0;
    return true;
  }

 private:
  uint32_t count_ = 0;
};

// Whether storage of `capacity` bytes is too large for `used` bytes.
inline bool too_large(size_t capacity, size_t used) { return capacity > kAlwaysKeptBytes && capacity > 4 * used; }

// Empties `v`; with `trim`, lets its storage go down to twice what it held when that is too large.
template <class T>
void empty_keeping(std::vector<T>& v, bool trim) {
  const size_t used = v.size();
  v.clear();
  if (trim && too_large(v.capacity() * sizeof(T), used * sizeof(T))) {
    std::vector<T> kept;
    kept.reserve(2 * used);
    v.swap(kept);
  }
}

// The bytes of a vector's storage.
template <class T>
size_t storage_bytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

}  // namespace frame
