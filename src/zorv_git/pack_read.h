#pragma once

// Reads commits straight from a repository's pack files, each inflated in one call by a
// decompressor several times faster than the library's on objects this small. Only whole
// commits stored as themselves are read here; a commit stored as a delta, a loose one, one in
// a pack that appeared since, or one that cannot be read is left to the caller, which reads it
// through the library and learns what is wrong with it.

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zorv_git/oid.h"

struct libdeflate_decompressor;

namespace zorv_git {

struct PackFile;

// How many bytes the zlib stream at the start of `in` inflates to, inflating no more than
// `most` of them: `most` when it makes that many or more; none when it is damaged or runs past
// the end of `in`.
std::optional<uint64_t> zlib_inflated_size(std::span<const uint8_t> in, uint64_t most);

// The most bytes of a zlib stream that inflating `most` bytes of it takes: deflate adds a few
// bytes for each block it stores as it is.
constexpr uint64_t zlib_bytes_for(uint64_t most) { return most + most / 1024 + 64; }

// The readers of one pack, in this process and at the same time, share its opened files and
// the mapping of its index, which goes with the last of them.
using SharedPack = std::shared_ptr<const PackFile>;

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
  std::vector<SharedPack> packs_;
  libdeflate_decompressor* inflater_ = nullptr;
  std::string out_;
  std::vector<uint8_t> in_;
};

// Objects of every kind straight from a repository's packs, deltas applied, for walks that read
// one version of a file or folder after another. Each object rebuilt is kept, up to a budget of
// bytes, so that the next version stored as a delta against it costs one delta; the library
// keeps only the far end of each chain and applies the whole chain again for every read. What
// the packs do not hold, or hold damaged, is left to the caller, which reads it through the
// library and learns what is wrong with it.
class PackedObjects {
 public:
  enum class Type : uint8_t { Commit = 1, Tree = 2, Blob = 3, Tag = 4 };
  static constexpr size_t kKeptBytes = size_t{16} << 20;

  // The packs in the objects folder `objects`; a pack that cannot be opened is left out.
  explicit PackedObjects(const std::filesystem::path& objects, size_t kept_bytes = kKeptBytes);
  ~PackedObjects();
  PackedObjects(const PackedObjects&) = delete;
  PackedObjects& operator=(const PackedObjects&) = delete;

  // The object's bytes; none when no pack holds it, it is not of `type` or it cannot be read.
  std::shared_ptr<const std::string> read(const Oid& id, Type type);
  struct Object {
    std::shared_ptr<const std::string> bytes;
    Type type;
  };
  // The object's bytes and type, whatever its type.
  std::optional<Object> read(const Oid& id);

  // The object's type, and its size when it is stored whole, from its chain of deltas walked
  // down to an object stored whole without inflating any of it; none as read() gives none.
  // With `sized`, the size of an object stored as a delta too, which the start of its delta
  // says: that much of it is inflated.
  struct Header {
    Type type;
    std::optional<uint64_t> size;
  };
  std::optional<Header> header(const Oid& id, bool sized = false);

  // Whether a pack holds the object, readable or not.
  bool holds(const Oid& id) const { return locate(id).has_value(); }

  // The object whose id starts with the first `hex_digits` hex digits of `prefix`: none when no
  // pack holds one; `ambiguous` when they hold more than one.
  struct PrefixMatch {
    std::optional<Oid> id;
    bool ambiguous = false;
  };
  PrefixMatch find_prefix(const Oid& prefix, size_t hex_digits) const;

  // Opens the packs that came into the folder since; the ones open stay.
  void refresh();

  // Whether the last read() or header() gave nothing because the object's chain of deltas went
  // on past kPackLongestChain links: its bases go round. The library follows such a chain for
  // ever, so a reader about to hand it the object says it is damaged instead.
  bool went_round() const { return went_round_; }
  // How an object whose chain went round is damaged, in the words of the errors that say so.
  static constexpr const char* kWentRound = "its chain of deltas never ends";

  // How many bytes an object stored whole in a pack inflates to, inflating no more than `most`
  // of them: `most` when it holds that many or more; none when no pack holds it whole or its
  // data cannot be inflated. For a header that claims more than the object holds.
  std::optional<uint64_t> inflated_size(const Oid& id, uint64_t most);

  size_t pack_count() const { return packs_.size(); }

 private:
  struct Made {
    std::shared_ptr<const std::string> bytes;  // none when only walked to
    uint8_t type = 0;
    uint64_t size = 0;  // of one stored whole that was only walked to
  };
  struct Kept {
    Made object;
    std::list<uint64_t>::iterator use;
  };
  struct Delta {
    size_t pack;
    uint64_t at;    // where the entry starts
    uint64_t data;  // where its compressed bytes start
    uint64_t size;  // its size once inflated
    // Its compressed bytes in held_, when the read of its header took them all in.
    size_t held_at = 0;
    size_t held = 0;
  };

  std::optional<std::pair<size_t, uint64_t>> locate(const Oid& id) const;
  // With `walk`, stops at the object stored whole (or kept) at the end of the chain, inflating
  // nothing.
  std::optional<Made> resolve(size_t pack, uint64_t at, bool walk = false);
  // Inflates the `size` bytes whose compressed bytes start at `data`, from `read` (what was
  // read from there already) when it holds them all.
  bool inflate(const PackFile& pack, uint64_t data, uint64_t size, char* out, std::span<const uint8_t> read = {});
  std::optional<uint64_t> delta_result_size(const PackFile& pack, uint64_t data);
  const Made* kept(size_t pack, uint64_t at);
  void keep(size_t pack, uint64_t at, const Made& object);

  std::filesystem::path objects_;
  std::vector<SharedPack> packs_;
  libdeflate_decompressor* inflater_ = nullptr;
  std::vector<uint8_t> in_;
  std::string delta_;
  std::vector<Delta> chain_;
  std::vector<uint8_t> held_;
  size_t budget_;
  size_t kept_size_ = 0;
  std::unordered_map<uint64_t, Kept> kept_;  // by pack and offset
  std::list<uint64_t> uses_;                 // most recently used first
  bool went_round_ = false;
};

}  // namespace zorv_git
