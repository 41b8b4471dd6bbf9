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

}  // namespace frame
