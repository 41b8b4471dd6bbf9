#pragma once

// Stand-in for the store's atomic file writer until the two meet: the same steps, in one place.

#include <expected>
#include <filesystem>
#include <string_view>

#include "zorv_update/io_error.h"

namespace zorv_update {

// Writes `bytes` to `path` atomically: a symbolic link at the path is followed to its target,
// missing parent folders are created, and a temporary file named after the target with a
// leading "." and the suffix ".tmp" (unique to this writer) is written whole, flushed to disk
// when `flush` is set, and renamed over the target.
std::expected<void, IoError> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                   bool flush);

}  // namespace zorv_update
