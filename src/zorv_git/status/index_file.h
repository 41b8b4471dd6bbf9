#pragma once

// The index file read directly, for what a status read needs before the library's own read:
// the plan of the quick pass, the tree the index's cached trees make up and the paths of the
// intent-to-add entries. The library's parse of the same file is several times slower, and a
// read that finds the work tree as the index recorded it needs no more than this.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zorv_git/oid.h"
#include "zorv_git/status/work_tree_scan.h"

namespace zorv_git::status {

struct IndexFile {
  Oid checksum;      // the file's trailing hash, which names its content
  IndexStamp stamp;  // when the file that was read was written
  // The tree of the whole index, when its cached trees are valid and nothing is in conflict.
  std::optional<Oid> tree;
  std::vector<std::string> intents;  // paths of intent-to-add entries, in index order
  std::shared_ptr<const ScanPlan> plan;
};

// Parses the bytes of an index file (versions 2 to 4). Nothing for one this reader does not
// follow: damaged (its hash included), or with an extension it must understand and does not;
// the library reads those and says what is wrong. A split index, whose entries lie mostly in a
// second file, is parse_split_index's.
std::optional<IndexFile> parse_index_file(std::span<const uint8_t> bytes);

// Reads the index file at `path`. When its content is that of `previous` (the same trailing
// hash), `previous` is taken again with the file's new stamp, without reading the rest. A split
// index is read with its shared index. Nothing when there is no such file or it cannot be
// followed (as above).
std::optional<IndexFile> read_index_file(const std::filesystem::path& path, const IndexFile* previous);

// What an index entry records of its file's stat data.
struct IndexStat {
  uint32_t ctime_s = 0, ctime_ns = 0, mtime_s = 0, mtime_ns = 0;
  uint32_t dev = 0, ino = 0, mode = 0, uid = 0, gid = 0, size = 0;
  bool operator==(const IndexStat&) const = default;
};

// An entry of an index as the file records it.
struct IndexEntry {
  std::string path;
  IndexStat stat;
  Oid id;
  uint16_t flags = 0;  // with the stage; the name length in it is not kept
  uint16_t flags_extended = 0;
  bool operator==(const IndexEntry&) const = default;
};

// A split index ("link" extension) made whole as git makes it: the entries of its shared index
// ("sharedindex.<hash>" in the same folder), less those it deletes, with those it replaces
// replaced, and its own new entries added.
struct SplitIndex {
  Oid checksum;                     // the index file's trailing hash, which names its shared index too
  IndexStamp stamp;                 // when the index file was written
  std::vector<IndexEntry> entries;  // by path, then stage
  std::optional<Oid> tree;          // as IndexFile's
};

// The bytes of the shared index that a split index names by its hash, or why they cannot be had.
using SharedIndexReader = std::function<std::expected<std::vector<uint8_t>, std::string>(const Oid&)>;

// Parses the bytes of a split index, whose shared index `shared` gives. Nothing for bytes that are
// no split index (a plain index, or one too damaged to tell, as one whose header names more
// entries than it can hold); an error text when the shared index cannot be had, is damaged, or
// does not fit what the index says of it.
std::optional<std::expected<SplitIndex, std::string>> parse_split_index(std::span<const uint8_t> bytes,
                                                                        const SharedIndexReader& shared);

// Reads the index file at `path` as a split index, its shared index from the same folder; nothing
// when there is no such file or it is no split index (as above).
std::optional<std::expected<SplitIndex, std::string>> read_split_index(const std::filesystem::path& path);

// Why the index file at `path` cannot be read by any reader, in this reader's words: its header
// names more entries than its bytes can hold ("the index is damaged: its header names 4294967295
// entries, more than its 1,024 bytes can hold"). Nothing when it can be, as far as its header and
// size tell, or when the file cannot be read. Every parse above refuses such a file before it
// sizes anything by the count.
std::optional<std::string> index_file_fault(const std::filesystem::path& path);

// What the direct read takes of a split index made whole.
IndexFile index_file_of(const SplitIndex& split);

// Why the index file `bytes` must not be handed to the library: its cached trees (the TREE
// extension) cannot be read as they stand, and the library would read them as given, setting
// aside room for every subtree a count claims. Nothing when they can be read, when there are
// none, or when the entries before them are damaged (the library says so). The trailing hash is
// not asked for: the library reads the extensions before it checks the hash. parse_index_file
// gives nothing for such a file.
std::optional<std::string> cached_trees_fault(std::span<const uint8_t> bytes);

// The same of the index file at `path`; nothing when it cannot be read.
std::optional<std::string> read_cached_trees_fault(const std::filesystem::path& path);

}  // namespace zorv_git::status
