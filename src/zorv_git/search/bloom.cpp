/*
 * Loads per-commit Bloom filters of changed paths from a commit graph and tells whether a commit
 * may have touched a path. load_filters builds a layer for each graph file, key hashes a path once
 * for reuse, and might_contain picks the layer by commit position and tests the path's bits. False
 * rules the path out; true only means it could not be excluded, which is also the answer wherever
 * a filter is absent or unusable. The layers view the graph's bytes, so the graph is stored with
 * them.
 */
#include "zorv_git/search/bloom.h"


namespace zorv_git::search::bloom {

namespace {

constexpr uint64_t kBudget = 256ull * 1024 * 1024;
constexpr uint32_t kSeed1 = 0x293ae76f;
constexpr uint32_t kSeed2 = 0x7e646e2c;

uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

}  // namespace

bool Filters::any() const {
  for (const BloomLayer& l : layers)
    if (l.has_filters()) return true;
  return false;
}

Filters load_filters(std::shared_ptr<const commit_graph::CommitGraph> graph) {
  Filters out;
  if (!graph) return out;
  // Shared by all files in order. With files of 200, 100 and 50 MiB, the first leaves 56, the
  // second is passed over and the third still fits.
  uint64_t budget = kBudget;
  const auto& files = graph->files();
  for (size_t i = 0; i < files.size(); ++i) {
    BloomLayer layer;
    layer.end = graph->file_ends()[i];
    auto index = files[i].chunk(commit_graph::chunk_id("BIDX"));
    auto data = files[i].chunk(commit_graph::chunk_id("BDAT"));
    if (index && data && index->size() == uint64_t{4} * files[i].commit_count() && data->size() >= 12 &&
        index->size() + data->size() <= budget) {
      budget -= index->size() + data->size();
      uint32_t version = commit_graph::read_be32(data->data());
      uint32_t hashes = commit_graph::read_be32(data->data() + 4);
      if ((version == 1 || version == 2) && hashes >= 1 && hashes <= 64) {
        layer.index = *index;
        layer.data = data->subspan(12);
        layer.hashes = hashes;
        layer.version2 = version == 2;
      }
    }
    // Added even without filters, so that the previous layer's end is still the first position of
    // the next.
    out.layers.push_back(layer);
  }
  out.graph = std::move(graph);
  return out;
}

uint32_t murmur3_32(std::span<const uint8_t> bytes, uint32_t seed) {
  constexpr uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
  uint32_t h = seed;
  size_t blocks = bytes.size() / 4;
  for (size_t i = 0; i < blocks; ++i) {
    // Assembled byte by byte as little-endian, so the hash is the same on any host.
    uint32_t k = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                 uint32_t(bytes[4 * i + 3]) << 24;
    k *= c1;
    k = rotl(k, 15);
    k *= c2;
    h ^= k;
    h = rotl(h, 13);
    h = h * 5 + 0xe6546b64;
  }
  const uint8_t* tail = bytes.data() + blocks * 4;
  uint32_t k = 0;
  // The cases fall through to the mixing in case 1: 7 bytes are one block and a tail of 3.
  switch (bytes.size() & 3) {
    case 3:
      k ^= uint32_t(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= uint32_t(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = rotl(k, 15);
      k *= c2;
      h ^= k;
  }
  h ^= static_cast<uint32_t>(bytes.size());
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

BloomKey key(std::string_view path) {
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(path.data()), path.size());
  BloomKey k{murmur3_32(bytes, kSeed1), murmur3_32(bytes, kSeed2), true};
  for (uint8_t b : bytes)
    if (b >= 0x80) k.ascii = false;
  return k;
}

bool might_contain(std::span<const BloomLayer> layers, uint32_t position, const BloomKey& key) {
  // Ends are exclusive: with ends 100 and 150, position 100 belongs to the second layer, as local
  // 0.
  size_t i = 0;
  while (i < layers.size() && layers[i].end <= position) ++i;
  if (i == layers.size() || !layers[i].has_filters()) return true;
  const BloomLayer& layer = layers[i];
  // Version 1 hashed bytes above 0x7f as signed: its filters only answer for ASCII paths.
  if (!layer.version2 && !key.ascii) return true;
  uint32_t local = position - (i == 0 ? 0 : layers[i - 1].end);
  if (size_t{local} * 4 + 4 > layer.index.size()) return true;
  // The index stores where each filter ends, so a filter starts at its predecessor's end. Ends of
  // 10 and 24 give local 1 the bytes 10 to 23, or 112 bits.
  uint32_t begin = local == 0 ? 0 : commit_graph::read_be32(layer.index.data() + (local - 1) * 4);
  uint32_t end = commit_graph::read_be32(layer.index.data() + local * 4);
  // Turning away an empty range also keeps the modulus below from being zero.
  if (end <= begin || end > layer.data.size()) return true;
  const uint8_t* filter = layer.data.data() + begin;
  uint64_t bits = uint64_t{end - begin} * 8;
  for (uint32_t n = 0; n < layer.hashes; ++n) {
    // The probes derive from two hashes and wrap at 32 bits. Bit 13 is tested in byte 1 with mask
    // 0x20, and one clear bit is enough to exclude the path.
    uint32_t h = key.h1 + n * key.h2;
    uint64_t bit = h % bits;
    if (!(filter[bit / 8] & (1u << (bit % 8)))) return false;
  }
  return true;
}

}  // namespace zorv_git::search::bloom
