#pragma once

// Pack indexes checked as git checks one before it reads it: its header, its fanout and its
// size. The library's own check of the size overflows 32 bits for counts near 2^32 in the
// release this program is built with, and its reads then go past the end of the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorv_git {

// The bytes of a pack index that pack_index_fault reads: its header and its fanout.
inline constexpr size_t kPackIndexHead = 8 + 256 * 4;

// Why the pack index at `path` cannot be read, in git's words ("wrong index v2 file size in
// <path>"), from its first bytes `head` (kPackIndexHead, or all the file has) and its `size`;
// nothing when it can.
std::optional<std::string> pack_index_fault(std::span<const uint8_t> head, uint64_t size,
                                            const std::filesystem::path& path);

// The objects folder `objects` and the folders it borrows objects from (info/alternates, as git
// follows them: a relative path from the folder that names it, five folders deep at most), each
// once, in the order they are looked in; the ones that do not exist are left out.
std::vector<std::filesystem::path> object_folders(const std::filesystem::path& objects);

// The first pack index of the objects folder `objects`, or of a folder it borrows objects from,
// that cannot be read, and why; nothing when every one can.
std::optional<std::string> damaged_pack_index(const std::filesystem::path& objects);

}  // namespace zorv_git
