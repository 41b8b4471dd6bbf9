#pragma once

// For tests: the bytes of an index file, read, written and damaged.

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace zorv_git::status::testing {

inline std::vector<uint8_t> file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The bytes of an index file with `count` as its header's entry count, under a trailing hash
// made anew: damage that only the count tells.
inline std::vector<uint8_t> with_count(std::vector<uint8_t> bytes, uint32_t count) {
  for (size_t i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(count >> (24 - 8 * i));
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size() - 20, bytes.data() + bytes.size() - 20, &size, EVP_sha1(), nullptr);
  return bytes;
}

}  // namespace zorv_git::status::testing
