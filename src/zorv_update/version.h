#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorv_update {

inline constexpr std::string_view kProductName = "Lorvandel";
// The running version and its build date, as this build shows them.
inline constexpr std::string_view kRunningVersion = "0.11.0";
inline constexpr std::string_view kBuildDate = "2026-11-22";

// A release version. Ordered field by field; a greater version is newer.
struct Version {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;

  auto operator<=>(const Version&) const = default;

  // "0.11.0": decimal without leading zeros, joined by ".".
  std::string text() const;
};

// Surrounding white space removed, then exactly three "."-separated runs of ASCII digits, each
// fitting 32 bits (leading zeros allowed, no sign).
std::optional<Version> parse_version(std::string_view text);

}  // namespace zorv_update
