/*
 * Holds the allocating side of SharedString and two byte hashes. The counter and the text share
 * one allocation, with the text right behind the Block, so dropping the last reference frees both.
 */
#include "frame/shared_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace frame {

SharedString::SharedString(std::string_view text) {
  if (text.empty()) return;
  void* memory = ::operator new(sizeof(Block) + text.size() + 1);
  block_ = new (memory) Block{1};
  char* chars = reinterpret_cast<char*>(block_ + 1);
  std::memcpy(chars, text.data(), text.size());
  chars[text.size()] = '\0';
  data_ = chars;
  size_ = text.size();
}

void SharedString::release() {
  // fetch_sub returns the count from before, so 1 means this was the last holder. Literals and
  // empty text have no block and skip this.
  if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    ::operator delete(block_);
  }
  block_ = nullptr;
}

uint64_t hash_bytes(std::string_view bytes, uint64_t seed) {
  uint64_t h = seed;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

namespace {
__extension__ typedef unsigned __int128 u128;
inline uint64_t fold(uint64_t a, uint64_t b) {
  const u128 p = static_cast<u128>(a) * b;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}
}  // namespace

uint64_t hash_text(std::string_view bytes, uint64_t seed) {
  constexpr uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull;
  const char* p = bytes.data();
  size_t n = bytes.size();
  uint64_t h = seed ^ (n * k0);
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = fold(h ^ w, k1);
    p += 8;
    n -= 8;
  }
  uint64_t tail = 0;
  // One to seven bytes are left, padded with zeros. The length went into h at the start, which
  // tells "a" from "a" followed by a NUL.
  if (n > 0) std::memcpy(&tail, p, n);
  return fold(h ^ tail ^ k0, k1 ^ n);
}

}  // namespace frame
