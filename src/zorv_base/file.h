#pragma once

// Reading a file of the program's own (settings, commit-graph files, git's state files) as a
// whole. The file is opened without blocking and must be a regular file: a FIFO or a device in
// its place would otherwise stall the reader for ever.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

namespace zorv_base {

enum class FileErrc { NotRegular = 1, TooLarge };
const std::error_category& file_category();
std::error_code make_error_code(FileErrc e);

// The whole content of the regular file at `path` (symbolic links followed). A folder is
// EISDIR, anything else that is not a regular file FileErrc::NotRegular, more than `limit`
// bytes FileErrc::TooLarge. A large file is read in `threads` slices at once (this thread
// among them), which spreads the copying and the faults of the fresh buffer.
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                              size_t limit = std::numeric_limits<size_t>::max(),
                                                              unsigned threads = 1);

}  // namespace zorv_base

template <>
struct std::is_error_code_enum<zorv_base::FileErrc> : std::true_type {};
