/*
 * Bump allocation over a list of chunks: allocate advances an offset through the current chunk and
 * moves to a later or new one when the request does not fit. reset rewinds to the start without
 * running destructors, so objects held here must be destroyed before it.
 */
#include "frame/arena.h"

#include <algorithm>

namespace frame {

namespace {
thread_local Arena* t_current = nullptr;
}

Arena::Arena(size_t first_chunk) : first_chunk_(first_chunk) {
  chunks_.push_back({std::make_unique<std::byte[]>(first_chunk), first_chunk});
}

void* Arena::allocate(size_t size, size_t align) {
  for (;;) {
    Chunk& chunk = chunks_[current_];
    uintptr_t base = reinterpret_cast<uintptr_t>(chunk.data.get());
    // Rounds up to a multiple of align, which must be a power of two: 0x1009 with align 16 gives
    // 0x1010.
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
    // Adding align covers the worst padding, so the next pass is sure to fit.
    size_t next = std::max(chunk.size * 2, size + align);
    chunks_.push_back({std::make_unique<std::byte[]>(next), next});
    current_ = chunks_.size() - 1;
  }
}

void Arena::reset() {
  size_t used = offset_;
  for (size_t i = 0; i < current_; ++i) used += chunks_[i].size;
  if (chunks_.size() > 1) {
    // Summed before clear: 64 and 128 KiB become 192 KiB.
    size_t total = capacity_bytes();
    chunks_.clear();
    chunks_.push_back({std::make_unique<std::byte[]>(total), total});
  } else if (trim_clock_.tick() && chunks_[0].size > first_chunk_ && too_large(chunks_[0].size, used)) {
    const size_t kept = std::max(first_chunk_, 2 * used);
    chunks_[0] = {std::make_unique<std::byte[]>(kept), kept};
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
// Scopes nest, so they must end in reverse order.
Arena::Scope::~Scope() { t_current = previous_; }

}  // namespace frame
