#pragma once

// HashTable: entries found by a hash the caller works out once, in one flat array of
// (hash, entry) slots with linear probing, so that a lookup that finds nothing reads one slot
// or a few neighbours and never an entry. The text caches look up every new text several
// times a frame, and most lookups while scrolling find nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace frame {

// `Entry` is any type; the table owns its entries.
template <class Entry>
class HashTable {
 public:
  HashTable() = default;
  HashTable(HashTable&& o) noexcept { *this = std::move(o); }
  HashTable& operator=(HashTable&& o) noexcept {
    if (this != &o) {
      slots_ = std::move(o.slots_);
      mask_ = std::exchange(o.mask_, 0);
      size_ = std::exchange(o.size_, 0);
      cursor_ = std::exchange(o.cursor_, 0);
      o.slots_.clear();
    }
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The entry with `hash` for which `same(entry)` holds, or null.
  template <class Same>
  Entry* find(uint64_t hash, Same&& same) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.entry) return nullptr;
      if (s.hash == hash && same(*s.entry)) return s.entry.get();
    }
  }

  // Adds an entry that is not in the table yet.
  Entry& insert(uint64_t hash, std::unique_ptr<Entry> entry) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    size_t i = hash & mask_;
    while (slots_[i].entry) i = (i + 1) & mask_;
    slots_[i] = Slot{hash, std::move(entry)};
    ++size_;
    return *slots_[i].entry;
  }

  // Takes the entry that `find` would give out of the table.
  template <class Same>
  std::unique_ptr<Entry> take(uint64_t hash, Same&& same) {
    if (slots_.empty()) return nullptr;
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.entry) return nullptr;
      if (s.hash == hash && same(*s.entry)) {
        std::unique_ptr<Entry> out = std::move(s.entry);
        close_gap(i);
        --size_;
        return out;
      }
    }
  }

  // Drops up to `n` entries, whichever come first: for freeing a table a little at a time that
  // is no longer searched (the slots they leave are not closed, so entries past them may no
  // longer be found).
  void drop_some(size_t n) {
    while (n > 0 && take_next()) --n;
  }

  // Takes out the entry that `drop_some(1)` would drop, or null when none is left; the same
  // holds for the table.
  std::unique_ptr<Entry> take_next() {
    std::unique_ptr<Entry> out;
    while (!out && size_ > 0) {
      if (cursor_ >= slots_.size()) cursor_ = 0;
      if (slots_[cursor_].entry) {
        out = std::move(slots_[cursor_].entry);
        --size_;
      }
      ++cursor_;
    }
    if (size_ == 0 && !slots_.empty()) *this = HashTable();
    return out;
  }

  // Drops every entry; the slots stay for as many entries again (a table cleared every frame
  // grows once), unless a great many of them were left unused.
  void clear() {
    if (slots_.size() > 65536 && size_ * 8 < slots_.size()) {
      *this = HashTable();
      return;
    }
    for (Slot& s : slots_) s.entry.reset();
    size_ = 0;
    cursor_ = 0;
  }

  // Hands every entry to `keep`, which may keep it, then clears the table as `clear` does.
  template <class Keep>
  void clear_into(Keep&& keep) {
    for (Slot& s : slots_)
      if (s.entry) keep(std::move(s.entry));
    clear();
  }

  // Room for `n` entries without growing.
  void reserve(size_t n) {
    size_t want = 8;
    while (want * 3 < n * 4) want *= 2;
    if (want > slots_.size()) rehash(want);
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    std::unique_ptr<Entry> entry;
  };

  void grow() { rehash(slots_.empty() ? 8 : slots_.size() * 2); }

  void rehash(size_t count) {
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(count);
    mask_ = count - 1;
    cursor_ = 0;
    for (Slot& s : old) {
      if (!s.entry) continue;
      size_t i = s.hash & mask_;
      while (slots_[i].entry) i = (i + 1) & mask_;
      slots_[i] = std::move(s);
    }
  }

  // Backward-shift deletion: moves later entries of the probe run into the emptied slot `i`
  // so that no lookup stops early at it.
  void close_gap(size_t i) {
    for (size_t j = (i + 1) & mask_; slots_[j].entry; j = (j + 1) & mask_) {
      const size_t home = slots_[j].hash & mask_;
      // The entry at j may move to i when its home is not within (i, j] cyclically.
      const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (stays) continue;
      slots_[i] = std::move(slots_[j]);
      i = j;
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
  size_t cursor_ = 0;
};

}  // namespace frame
