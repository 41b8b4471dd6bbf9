#include "zorv_git/pack_read.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "testing/allocations.h"
#include "testing/delta_history.h"
#include "testing/fixtures.h"
#include "testing/git_repo.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace zorv_git {
namespace {

namespace fs = std::filesystem;

// A packed history of commits with messages of every length, and what git says each holds.
struct PackedHistory {
  zorv_testing::GitRepo repo;
  std::map<std::string, std::string> commits;  // id to bytes

  PackedHistory() {
    for (int i = 0; i < 24; ++i) {
      repo.write("f", std::to_string(i) + "\n");
      repo.git({"add", "f"});
      repo.git({"commit", "-q", "-m", "subject " + std::to_string(i) + "\n\n" + std::string(size_t(i) * 97, 'x')});
    }
    repo.git({"repack", "-adq", "--window=0"});  // every object whole
    std::istringstream ids(repo.out({"rev-list", "HEAD"}));
    for (std::string id; std::getline(ids, id);) commits[id] = repo.git({"cat-file", "commit", id}).out;
  }
  fs::path objects() const { return repo.path() / ".git" / "objects"; }
};

std::optional<std::string> read_packed(PackedCommits& packed, const std::string& hex) {
  auto data = packed.read(*Oid::from_hex(hex));
  if (!data) return std::nullopt;
  return std::string(*data);
}

TEST(PackedCommits, ReadsWhatGitReadsAndLeavesTheRestToTheLibrary) {
  PackedHistory h;
  {
    PackedCommits packed(h.objects());
    ASSERT_EQ(packed.pack_count(), 1u);
    for (const auto& [id, bytes] : h.commits) EXPECT_EQ(read_packed(packed, id), bytes) << id;
  }
  // Packed again with deltas: those are the library's to read.
  h.repo.git({"repack", "-adfq"});
  PackedCommits packed(h.objects());
  size_t deltas = 0;
  for (const auto& [id, bytes] : h.commits) {
    auto got = read_packed(packed, id);
    if (got) {
      EXPECT_EQ(*got, bytes) << id;
    } else {
      ++deltas;
    }
  }
  EXPECT_GT(deltas, 0u);

  const std::string tree = h.repo.out({"rev-parse", "HEAD^{tree}"});
  const std::string loose = h.repo.commit_file("g", "loose\n", "not packed yet");
  struct Case {
    const char* what;
    std::string id;
  };
  for (const Case& c :
       {Case{"a tree", tree}, Case{"a loose commit", loose}, Case{"an id no store holds", std::string(40, 'e')}})
    EXPECT_EQ(read_packed(packed, c.id), std::nullopt) << c.what;
}

// A pack cut short is refused whole, as git refuses it; one cut while open gives nothing wrong
// and does not crash.
TEST(PackedCommits, ACutPackGivesWhatGitGivesAndDoesNotCrash) {
  PackedHistory h;
  fs::path pack;
  for (const auto& e : fs::directory_iterator(h.objects() / "pack"))
    if (e.path().extension() == ".pack") pack = e.path();
  ASSERT_FALSE(pack.empty());
  PackedCommits open_before(h.objects());
  fs::permissions(pack, fs::perms::owner_write, fs::perm_options::add);
  fs::resize_file(pack, fs::file_size(pack) / 2);

  size_t missing = 0;
  for (const auto& [id, bytes] : h.commits) {
    auto got = read_packed(open_before, id);
    if (got) {
      EXPECT_EQ(*got, bytes) << id;
    } else {
      ++missing;
    }
  }
  EXPECT_GT(missing, 0u);

  PackedCommits packed(h.objects());
  EXPECT_EQ(packed.pack_count(), 0u);
  for (const auto& [id, bytes] : h.commits) {
    EXPECT_FALSE(zorv_testing::run({"git", "-C", h.repo.path().string(), "cat-file", "commit", id}).ok())
        << "git refuses the whole pack";
    EXPECT_EQ(read_packed(packed, id), std::nullopt) << id;
  }
}

using zorv_testing::DeltaHistory;

PackedObjects::Type type_of(const DeltaHistory::Object& o) {
  static const std::map<std::string, PackedObjects::Type> types = {
      {"commit", PackedObjects::Type::Commit}, {"tree", PackedObjects::Type::Tree}, {"blob", PackedObjects::Type::Blob}};
  return types.at(o.type);
}

TEST(PackedObjects, RebuildsEveryObjectOfDeepChainsAsGitReadsIt) {
  struct Case {
    const char* name;
    std::vector<std::string> repack;
  } cases[] = {
      {"bases by offset", {"repack", "-adfq", "--depth=50", "--window=50"}},
      {"bases by id", {"-c", "repack.useDeltaBaseOffset=false", "repack", "-adfq", "--depth=50", "--window=50"}},
      {"an index of the first version", {"-c", "pack.indexVersion=1", "repack", "-adfq", "--depth=50", "--window=50"}},
  };
  for (const Case& c : cases) {
    DeltaHistory h(c.repack);
    ASSERT_GT(h.deepest_chain(), 5u) << c.name;
    // Kept objects of every budget: none kept, a few evicted again and again, all kept; read
    // in both orders, so that chains are entered at their ends and in their middles.
    for (size_t budget : {size_t{0}, size_t{16} << 10, PackedObjects::kKeptBytes}) {
      PackedObjects packed(h.objects_folder(), budget);
      ASSERT_EQ(packed.pack_count(), 1u);
      for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < h.objects.size(); ++k) {
          const auto& o = h.objects[pass == 0 ? k : h.objects.size() - 1 - k];
          auto got = packed.read(*Oid::from_hex(o.id), type_of(o));
          ASSERT_TRUE(got) << c.name << " " << budget << " " << o.id;
          EXPECT_EQ(*got, o.bytes) << c.name << " " << budget << " " << o.id;
        }
      }
      // Asked as another kind, or an id no pack holds: nothing.
      const auto& blob =
          *std::find_if(h.objects.begin(), h.objects.end(), [](const auto& o) { return o.type == "blob"; });
      EXPECT_EQ(packed.read(*Oid::from_hex(blob.id), PackedObjects::Type::Tree), nullptr) << c.name;
      EXPECT_EQ(packed.read(*Oid::from_hex(std::string(40, 'e')), PackedObjects::Type::Blob), nullptr) << c.name;
    }
    // Ids found by how they start: by two hex digits, which several share, and by seven.
    PackedObjects packed(h.objects_folder());
    auto starting = [&](const std::string& start) {
      return std::count_if(h.objects.begin(), h.objects.end(), [&](const auto& o) { return o.id.starts_with(start); });
    };
    for (const auto& o : h.objects) {
      const Oid id = *Oid::from_hex(o.id);
      for (size_t digits : {size_t{2}, size_t{7}}) {
        const PackedObjects::PrefixMatch match = packed.find_prefix(id, digits);
        const bool shared = starting(o.id.substr(0, digits)) > 1;
        EXPECT_EQ(match.ambiguous, shared) << c.name << " " << o.id << " " << digits;
        EXPECT_EQ(match.id, shared ? std::nullopt : std::optional(id)) << c.name << " " << o.id << " " << digits;
      }
      std::string other = o.id;
      other[6] = other[6] == '0' ? '1' : '0';
      if (starting(other.substr(0, 7)) == 0) {
        EXPECT_EQ(packed.find_prefix(*Oid::from_hex(other), 7).id, std::nullopt) << c.name << " " << other;
      }
    }
  }
}

// A chain of deltas walked without applying any gives each object's type, and its size where
// it is stored whole; a chain whose bases go round is said to, at once, as the library would
// follow it for ever.
TEST(PackedObjects, WalksChainsAndTellsOneThatGoesRound) {
  DeltaHistory h({"-c", "repack.useDeltaBaseOffset=false", "repack", "-adfq", "--depth=50", "--window=50"});
  PackedObjects packed(h.objects_folder(), 0);
  size_t deltas = 0;
  for (const auto& o : h.objects) {
    auto header = packed.header(*Oid::from_hex(o.id));
    ASSERT_TRUE(header) << o.id;
    EXPECT_EQ(header->type, type_of(o)) << o.id;
    if (header->size)
      EXPECT_EQ(*header->size, o.bytes.size()) << o.id;
    else
      ++deltas;
    EXPECT_FALSE(packed.went_round());
    // Sized, every one: a delta's size from the start of the delta alone.
    EXPECT_EQ(packed.header(*Oid::from_hex(o.id), true)->size, o.bytes.size()) << o.id;
  }
  EXPECT_GT(deltas, 10u);

  zorv_testing::TempDir dir("zorv-pack-read");
  const fs::path path = dir.path() / "repo";
  zorv_testing::run_fixture("damaged-objects/ref-delta-cycle", {path.string()});
  PackedObjects cycle(path / ".git" / "objects");
  auto id_of = [&](const std::string& rev) {
    return *Oid::from_hex(zorv_testing::run({"git", "-C", path.string(), "rev-parse", rev}).out.substr(0, 40));
  };
  for (const char* round : {"HEAD:a.txt", "HEAD:b.txt"}) {
    EXPECT_EQ(cycle.read(id_of(round), PackedObjects::Type::Blob), nullptr) << round;
    EXPECT_TRUE(cycle.went_round()) << round;
    EXPECT_EQ(cycle.header(id_of(round)), std::nullopt) << round;
    EXPECT_TRUE(cycle.went_round()) << round;
    // The blob beside them reads, and says nothing went round.
    auto c = cycle.read(id_of("HEAD:c.txt"), PackedObjects::Type::Blob);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(*c, zorv_testing::run({"git", "-C", path.string(), "show", "HEAD:c.txt"}).out);
    EXPECT_FALSE(cycle.went_round());
  }
}

// A pack cut short or with bytes overwritten: each object reads as git has it or not at all.
TEST(PackedObjects, ADamagedPackGivesNothingWrongAndDoesNotCrash) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"cut", [](const fs::path& pack) { fs::resize_file(pack, fs::file_size(pack) * 2 / 3); }},
      {"overwritten",
       [](const fs::path& pack) {
         std::fstream f(pack, std::ios::in | std::ios::out | std::ios::binary);
         const auto size = static_cast<std::streamoff>(fs::file_size(pack));
         for (std::streamoff at = 200; at < size - 20; at += 331) {
           f.seekp(at);
           f.put('\x5a');
         }
       }},
  };
  for (const Case& c : cases) {
    DeltaHistory h({"repack", "-adfq", "--depth=50", "--window=50"});
    fs::path pack;
    for (const auto& e : fs::directory_iterator(h.objects_folder() / "pack"))
      if (e.path().extension() == ".pack") pack = e.path();
    ASSERT_FALSE(pack.empty());
    fs::permissions(pack, fs::perms::owner_write, fs::perm_options::add);
    c.damage(pack);
    PackedObjects packed(h.objects_folder());
    size_t missing = 0;
    for (const auto& o : h.objects) {
      auto got = packed.read(*Oid::from_hex(o.id), type_of(o));
      if (got) {
        EXPECT_EQ(*got, o.bytes) << c.name << " " << o.id;
      } else {
        ++missing;
      }
    }
    EXPECT_GT(missing, 0u) << c.name;
  }
}

// An entry of a pack as git lists it.
struct PackEntry {
  std::string id, type;
  uint64_t offset = 0;
  std::string base;  // the delta's base, empty for a whole object
};

std::vector<PackEntry> pack_entries(const zorv_testing::GitRepo& repo, const fs::path& idx) {
  std::vector<PackEntry> out;
  std::istringstream lines(repo.out({"verify-pack", "-v", idx.string()}));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    PackEntry e;
    uint64_t size = 0, in_pack = 0;
    size_t depth = 0;
    if (!(words >> e.id >> e.type >> size >> in_pack >> e.offset) || e.id.size() != 40) continue;
    words >> depth >> e.base;
    out.push_back(e);
  }
  return out;
}

// A pack entry's header: its type and its size once inflated, 4 bits and then 7 a byte.
std::string entry_header(int type, uint64_t size) {
  std::string out;
  auto c = static_cast<uint8_t>(type << 4 | (size & 15));
  for (size >>= 4; size != 0; size >>= 7) {
    out += static_cast<char>(c | 0x80);
    c = static_cast<uint8_t>(size & 0x7f);
  }
  return out + static_cast<char>(c);
}

std::string delta_size(uint64_t size) {
  std::string out;
  for (; size >= 0x80; size >>= 7) out += static_cast<char>(0x80 | (size & 0x7f));
  return out + static_cast<char>(size);
}

std::string zlib(const std::string& bytes) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_zlib_compress_bound(c, bytes.size()), '\0');
  out.resize(libdeflate_zlib_compress(c, bytes.data(), bytes.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Entries whose header or delta names more bytes than the pack can make of what it holds: each
// is left to the library, and nothing is sized by the number.
TEST(PackedObjects, SizesNothingByANumberItsBytesCannotMake) {
  DeltaHistory h({"repack", "-adfq", "--depth=50", "--window=50"});
  fs::path pack, idx;
  for (const auto& e : fs::directory_iterator(h.objects_folder() / "pack")) {
    if (e.path().extension() == ".pack") pack = e.path();
    if (e.path().extension() == ".idx") idx = e.path();
  }
  ASSERT_FALSE(pack.empty());
  fs::permissions(pack, fs::perms::owner_write, fs::perm_options::add);
  std::string bytes;
  {
    std::ifstream in(pack, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::vector<PackEntry> entries = pack_entries(h.repo, idx);
  std::map<std::string, const DeltaHistory::Object*> by_id;
  for (const auto& o : h.objects) by_id[o.id] = &o;
  auto first = [&](const char* type, bool delta) {
    return *std::find_if(entries.begin(), entries.end(),
                         [&](const PackEntry& e) { return e.type == type && e.base.empty() != delta; });
  };
  const PackEntry blob = first("blob", false), commit = first("commit", false), delta = first("blob", true);
  // The length of the header at `at`, and with an offset delta the distance back to its base.
  auto header_end = [&](uint64_t at, bool with_distance) {
    size_t end = static_cast<size_t>(at);
    while (static_cast<uint8_t>(bytes[end]) & 0x80) ++end;
    ++end;
    if (with_distance) {
      while (static_cast<uint8_t>(bytes[end]) & 0x80) ++end;
      ++end;
    }
    return end;
  };
  // The size just past what deflate can make of the bytes after a header of the length its
  // text takes.
  auto past = [&](uint64_t at, int type) {
    uint64_t size = 0;
    for (int round = 0; round < 3; ++round) size = (bytes.size() - at - entry_header(type, size).size()) * 1032 + 1;
    return size;
  };
  const bool by_offset = (static_cast<uint8_t>(bytes[delta.offset]) >> 4 & 7) == 6;
  ASSERT_TRUE(by_offset);
  const size_t delta_data = header_end(delta.offset, true);
  const std::string distance = bytes.substr(header_end(delta.offset, false), delta_data - header_end(delta.offset, false));
  const size_t base_size = by_id.at(delta.base)->bytes.size();
  struct Case {
    std::string what;
    const PackEntry* entry;
    std::string written;  // in place of the entry's first bytes
  };
  std::vector<Case> cases;
  for (uint64_t size : {uint64_t{0xffffffff}, uint64_t{256} << 20, past(blob.offset, 3)})
    cases.push_back({"a blob of " + std::to_string(size), &blob,
                     entry_header(3, size) + bytes.substr(header_end(blob.offset, false))});
  for (uint64_t size : {uint64_t{0xffffffff}, uint64_t{64} << 20, past(commit.offset, 1)})
    cases.push_back({"a commit of " + std::to_string(size), &commit,
                     entry_header(1, size) + bytes.substr(header_end(commit.offset, false))});
  for (uint64_t size : {uint64_t{0xffffffff}, uint64_t{256} << 20, past(delta.offset, 6)})
    cases.push_back({"a delta of " + std::to_string(size), &delta,
                     entry_header(6, size) + distance + bytes.substr(delta_data)});
  // One insert of one byte can make one byte, and a copy no more than the base.
  for (uint64_t size : {uint64_t{0xffffffff}, uint64_t{256} << 20, uint64_t{2} * base_size + 1}) {
    const std::string made = delta_size(base_size) + delta_size(size) + "\x01x";
    cases.push_back({"a delta making " + std::to_string(size), &delta,
                     entry_header(6, made.size()) + distance + zlib(made)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = bytes;
    damaged.replace(static_cast<size_t>(c.entry->offset), std::min(c.written.size(), damaged.size() - 20 - c.entry->offset),
                    c.written.substr(0, damaged.size() - 20 - c.entry->offset));
    std::ofstream(pack, std::ios::binary | std::ios::trunc) << damaged;
    const Oid id = *Oid::from_hex(c.entry->id);
    zorv_testing::LargestAllocation largest;
    if (c.entry == &commit) {
      PackedCommits packed(h.objects_folder());
      EXPECT_EQ(packed.read(id), std::nullopt);
    } else {
      PackedObjects packed(h.objects_folder());
      EXPECT_EQ(packed.read(id, type_of(*by_id.at(c.entry->id))), nullptr);
    }
    EXPECT_LT(largest.bytes(), size_t{1} << 20) << "nothing sized by the number";
  }
  if (!zorv_testing::LargestAllocation::watched()) GTEST_SKIP() << "allocations are not watched in this build";
}

}  // namespace
}  // namespace zorv_git
