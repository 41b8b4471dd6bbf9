#pragma once

// Reading the store's files, and the one way the store replaces a file: the whole content goes to a temporary file beside the
// target, which is then renamed over it, so that a reader sees the old file or the new one and
// never a mix. A symbolic link is written through to its target and stays a link.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "zorv_store/store/error.h"

namespace zorv_store::store {

// The whole file as UTF-8 text; text that is not UTF-8 is the NotUtf8 error. Anything but a
// regular file (a FIFO, a device) is refused without blocking.
std::expected<std::string, std::error_code> read_text(const std::filesystem::path& path);

// Writes `content` to `path` atomically. Durable: the temporary file is synced before the
// rename and its folder after it. The temporary file is ".<name>.<pid>.<n>.tmp", created
// exclusively so that no two writers (threads, or instances sharing the files) ever share one,
// and removed again when the write fails.
std::expected<void, std::error_code> write_file(const std::filesystem::path& path, std::string_view content,
                                                bool durable);

// write_file, durable, with a failure as the "write" error naming `path`.
std::expected<void, StoreError> write(const std::filesystem::path& path, std::string_view content);

// Whether a file name is a temporary file of write_file, and the writer's process id.
std::optional<long> temp_file_owner(std::string_view name);

// Removes the temporary files that writers which no longer run left in `folder`.
void remove_stale_temp_files(const std::filesystem::path& folder);

}  // namespace zorv_store::store
