// Any bytes as a pack index and its pack (the input's first four bytes, big-endian, say how many
// of the rest are the index): every object the index names, and a few it does not, is read as
// each type, walked to its base, sized and found by a prefix of its id, and nothing crashes or
// runs away.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "zorv_git/oid.h"
#include "zorv_git/pack_index.h"
#include "zorv_git/pack_read.h"

namespace {

const std::filesystem::path& objects_folder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("zorv-pack-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path / "pack");
    return path;
  }();
  return folder;
}

void write(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t idx_size = be32(data);
  if (idx_size > size - 4) return 0;
  const std::span<const uint8_t> idx(data + 4, idx_size);
  const std::span<const uint8_t> pack(data + 4 + idx_size, size - 4 - idx_size);
  const std::filesystem::path& objects = objects_folder();
  write(objects / "pack" / "pack-fuzz.idx", idx);
  write(objects / "pack" / "pack-fuzz.pack", pack);

  const auto idx_path = objects / "pack" / "pack-fuzz.idx";
  (void)zorv_git::pack_index_fault(idx.first(std::min(idx.size(), zorv_git::kPackIndexHead)), idx.size(), idx_path);
  (void)zorv_git::damaged_pack_index(objects);

  // The names the index lists (of the second version, or of the first), as far as its bytes
  // go, and two it cannot hold.
  std::vector<zorv_git::Oid> ids;
  constexpr size_t kFanout = 256 * 4;
  const bool v2 = idx.size() >= 8 && idx[0] == 0xff && idx[1] == 't' && idx[2] == 'O' && idx[3] == 'c';
  const size_t names = v2 ? 8 + kFanout : kFanout + 4;
  const size_t step = v2 ? 20 : 24;
  if (idx.size() >= names) {
    const size_t listed = be32(idx.data() + (v2 ? 8 : 0) + 255 * 4);
    for (size_t i = 0; i < listed && i < 64 && names + i * step + 20 <= idx.size(); ++i)
      ids.push_back(zorv_git::Oid::from_raw(idx.data() + names + i * step));
  }
  std::array<uint8_t, 20> none{};
  ids.push_back(zorv_git::Oid::from_raw(none.data()));
  none.fill(0xff);
  ids.push_back(zorv_git::Oid::from_raw(none.data()));

  using Type = zorv_git::PackedObjects::Type;
  zorv_git::PackedObjects objects_read(objects, size_t{1} << 20);
  zorv_git::PackedCommits commits(objects);
  objects_read.refresh();
  for (const zorv_git::Oid& id : ids) {
    for (Type type : {Type::Commit, Type::Tree, Type::Blob, Type::Tag}) (void)objects_read.read(id, type);
    (void)objects_read.header(id);
    (void)objects_read.header(id, true);
    (void)objects_read.holds(id);
    for (size_t digits : {2, 7, 39, 40}) (void)objects_read.find_prefix(id, digits);
    (void)objects_read.inflated_size(id, size_t{1} << 16);
    (void)commits.read(id);
  }
  return 0;
}
