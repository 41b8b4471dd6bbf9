#pragma once

// Reads commits straight from a repository's pack files, each inflated in one call by a
// decompressor several times faster than the library's on objects this small. Only whole
// commits stored as themselves are read here; a commit stored as a delta, a loose one, one in
// a pack that appeared since, or one that cannot be read is left to the caller, which reads it
// through the library and learns what is wrong with it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/oid.h"

struct libdeflate_decompressor;

namespace zorv_git {

class PackedCommits {
 public:
  // The packs in the objects folder `objects`; a pack that cannot be opened is left out.
  explicit PackedCommits(const std::filesystem::path& objects);
  ~PackedCommits();
  PackedCommits(const PackedCommits&) = delete;
  PackedCommits& operator=(const PackedCommits&) = delete;

  // The commit's bytes, valid until the next read.
  std::optional<std::string_view> read(const Oid& id);

  size_t pack_count() const { return packs_.size(); }

 private:
  struct Pack;

  std::vector<std::unique_ptr<Pack>> packs_;
  libdeflate_decompressor* inflater_ = nullptr;
  std::string out_;
  std::vector<uint8_t> in_;
};

}  // namespace zorv_git
