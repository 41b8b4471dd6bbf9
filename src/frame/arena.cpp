#include "frame/arena.h"

#include <algorithm>

namespace frame {

namespace {
thread_local Arena* t_current = nullptr;
}

Arena::Arena(size_t first_chunk) { chunks_.push_back({std::make_unique<std::byte[]>(first_chunk), first_chunk}); }

void* Arena::allocate(size_t size, size_t align) {
  for (;;) {
    Chunk& chunk = chunks_[current_];
    uintptr_t base = reinterpret_cast<uintptr_t>(chunk.data.get());
    uintptr_t at = (base + offset_ + align - 1) & ~(uintptr_t(align) - 1);
    if (at + size <= base + chunk.size) {
      offset_ = at + size - base;
      return reinterpret_cast<void*>(at);
    }
    offset_ = 0;
    if (current_ + 1 < chunks_.size()) {
      ++current_;
      continue;
    }
    size_t next = std::max(chunk.size * 2, size + align);
    chunks_.push_back({std::make_unique<std::byte[]>(next), next});
    current_ = chunks_.size() - 1;
  }
}

void Arena::reset() {
  if (chunks_.size() > 1) {
    size_t total = capacity_bytes();
    chunks_.clear();
    chunks_.push_back({std::make_unique<std::byte[]>(total), total});
  }
  current_ = 0;
  offset_ = 0;
}

size_t Arena::capacity_bytes() const {
  size_t total = 0;
  for (const Chunk& c : chunks_) total += c.size;
  return total;
}

Arena* Arena::current() { return t_current; }

Arena::Scope::Scope(Arena* arena) : previous_(t_current) { t_current = arena; }
Arena::Scope::~Scope() { t_current = previous_; }

}  // namespace frame
