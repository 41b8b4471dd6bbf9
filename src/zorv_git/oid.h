#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorv_git {

// A 20-byte SHA-1 object id.
struct Oid {
  std::array<uint8_t, 20> bytes{};

  static Oid from_raw(const uint8_t* raw) {
    Oid id;
    std::memcpy(id.bytes.data(), raw, 20);
    return id;
  }
  // Parses exactly 40 hexadecimal digits (either case).
  static std::optional<Oid> from_hex(std::string_view hex);

  // 40 lower-case hexadecimal digits.
  std::string hex() const;
  // The first `digits` hexadecimal digits.
  std::string short_hex(size_t digits = 7) const { return hex().substr(0, digits); }
  bool is_zero() const;

  auto operator<=>(const Oid&) const = default;
  bool operator==(const Oid&) const = default;
};

struct OidHash {
  size_t operator()(const Oid& id) const {
    size_t h;
    std::memcpy(&h, id.bytes.data(), sizeof h);
    return h;
  }
};

}  // namespace zorv_git
