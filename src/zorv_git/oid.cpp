/*
 * Converts object ids between 20 raw bytes and 40 hexadecimal digits, the high half of each byte
 * first.
 */
#include "zorv_git/oid.h"

#include "zorv_base/text.h"

namespace zorv_git {

std::optional<Oid> Oid::from_hex(std::string_view hex) {
  if (hex.size() != 40) return std::nullopt;
  Oid id;
  for (size_t i = 0; i < 20; ++i) {
    int hi = zorv_base::hex_value(hex[2 * i]), lo = zorv_base::hex_value(hex[2 * i + 1]);
    // One bad digit rejects the whole text, so a partly filled id never gets out.
    if (hi < 0 || lo < 0) return std::nullopt;
    // For example, "a7" gives 10 << 4 | 7 = 0xa7.
    id.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return id;
}

std::string Oid::hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(40, '0');
  for (size_t i = 0; i < 20; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

bool Oid::is_zero() const {
  for (uint8_t b : bytes)
    if (b != 0) return false;
  return true;
}

}  // namespace zorv_git
