#pragma once

// The index file read directly, for what a status read needs before the library's own read:
// the plan of the quick pass, the tree the index's cached trees make up and the paths of the
// intent-to-add entries. The library's parse of the same file is several times slower, and a
// read that finds the work tree as the index recorded it needs no more than this.

#include <cstdint>
#include <filesystem>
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
// follow: damaged (its hash included), or with an extension it must understand and does not
// (a split or sparse index); the library reads those and says what is wrong.
std::optional<IndexFile> parse_index_file(std::span<const uint8_t> bytes);

// Reads the index file at `path`. When its content is that of `previous` (the same trailing
// hash), `previous` is taken again with the file's new stamp, without reading the rest.
// Nothing when there is no such file or it cannot be followed (as above).
std::optional<IndexFile> read_index_file(const std::filesystem::path& path, const IndexFile* previous);

}  // namespace zorv_git::status
