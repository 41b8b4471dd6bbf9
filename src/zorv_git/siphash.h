/*
 * Declares a streaming hasher whose result depends on the bytes written, not on how they were
 * split between calls.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorv_git {

// SipHash-1-3 with both keys zero.
class SipHasher13 {
 public:
  void write(std::string_view bytes);
  void write_u64(uint64_t value);
  uint64_t finish() const;

 private:
  void compress(uint64_t m);

  uint64_t v0_ = 0x736f6d6570736575ULL;
  uint64_t v1_ = 0x646f72616e646f6dULL;
  uint64_t v2_ = 0x6c7967656e657261ULL;
  uint64_t v3_ = 0x7465646279746573ULL;
  uint64_t tail_ = 0;
  // Bytes waiting in `tail_`, 0 to 7 between calls.
  size_t tail_len_ = 0;
  uint64_t length_ = 0;
};

}  // namespace zorv_git
