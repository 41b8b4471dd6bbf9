#pragma once

// updates.toml: when the update feed was last read with and without success.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "zorv_update/io_error.h"

namespace zorv_update {

struct UpdateChecks {
  std::optional<int64_t> checked;  // seconds since the Unix epoch of the last successful feed read
  std::optional<int64_t> failed;   // ... of the last failed feed read or update preparation
  bool operator==(const UpdateChecks&) const = default;
};

// Never fails: a missing, unreadable or malformed file reads as the default.
UpdateChecks read_checks(const std::filesystem::path& path);

// Rewrites the file whole: one "key = number" line per present time, nothing else.
std::expected<void, IoError> write_checks(const UpdateChecks& checks, const std::filesystem::path& path);

}  // namespace zorv_update
