#pragma once

// Reading a file of the program's own (settings, commit-graph files, git's state files) as a
// whole. The file is opened without blocking and must be a regular file: a FIFO or a device in
// its place would otherwise stall the reader for ever.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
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

// The first `limit` bytes of the regular file at `path`, and whether it holds more; opened as
// read_regular_file opens it. No more than `limit` bytes are held, whatever the file's size.
struct FileStart {
  std::string bytes;
  bool cut = false;
};
std::expected<FileStart, std::error_code> read_file_start(const std::filesystem::path& path, size_t limit);

// Calls `line` with each line of the regular file at `path`, in order: its first `keep`
// bytes, its whole length and its number (from 1), the newline left out; a last line without
// a newline is a line too. Stops when `line` returns false. The file is read a chunk at a
// time, so no more than `keep` bytes of a line are ever held, however long it is.
using LineVisitor = std::function<bool(std::string_view kept, uint64_t length, uint64_t number)>;
std::expected<void, std::error_code> for_each_line(const std::filesystem::path& path, size_t keep,
                                                   const LineVisitor& line);

}  // namespace zorv_base

template <>
struct std::is_error_code_enum<zorv_base::FileErrc> : std::true_type {};
