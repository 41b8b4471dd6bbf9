#include "zorv_git/pack_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "testing/fixtures.h"
#include "testing/git_repo.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_base/error.h"
#include "zorv_git/repo.h"
#include "zorv_git/status/working_status.h"

namespace zorv_git {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

std::optional<std::string> fault_of(const std::vector<uint8_t>& bytes, const fs::path& path) {
  return pack_index_fault({bytes.data(), std::min(bytes.size(), kPackIndexHead)}, bytes.size(), path);
}

// A pack of a few commits, its index in each version git writes.
struct Packed {
  zorv_testing::GitRepo repo;
  fs::path idx;

  explicit Packed(const char* version) {
    for (int i = 0; i < 3; ++i) repo.commit_file("f" + std::to_string(i), std::to_string(i) + "\n", "c");
    repo.git({"-c", std::string("pack.indexVersion=") + version, "repack", "-adq"});
    for (const auto& e : fs::directory_iterator(repo.path() / ".git/objects/pack"))
      if (e.path().extension() == ".idx") idx = e.path();
  }
  // What git says of the index when it reads an object through it.
  std::string git_says() const {
    return zorv_testing::run({"git", "-C", repo.path().string(), "cat-file", "-e", "HEAD:f0"}).err;
  }
};

// Each index is checked as git checks it, in git's words: the last fanout entry (the count) of
// 2^32-1, which the library's own check lets through, first.
TEST(PackIndex, RefusesWhatGitRefusesInGitsWords) {
  struct Case {
    const char* name;
    const char* version;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::optional<std::string> says;  // before the path
  } cases[] = {
      {"whole v2", "2", [](std::vector<uint8_t>&) {}, std::nullopt},
      {"whole v1", "1", [](std::vector<uint8_t>&) {}, std::nullopt},
      {"count 2^32-1", "2", [](auto& b) { put_u32(b, 8 + 255 * 4, 0xFFFFFFFF); }, "wrong index v2 file size in "},
      {"count one more", "2", [](auto& b) { put_u32(b, 8 + 255 * 4, 1 + b[8 + 255 * 4 + 3]); },
       "wrong index v2 file size in "},
      {"v1 count 2^32-1", "1", [](auto& b) { put_u32(b, 255 * 4, 0xFFFFFFFF); }, "wrong index v1 file size in "},
      {"fanout down", "2", [](auto& b) { put_u32(b, 8 + 254 * 4, 0xFFFF); }, "non-monotonic index "},
      {"cut", "2", [](auto& b) { b.resize(1000); }, "index file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Packed p(c.version);
    std::vector<uint8_t> bytes = file_bytes(p.idx);
    c.damage(bytes);
    fs::permissions(p.idx, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(p.idx, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   static_cast<std::streamsize>(bytes.size()));
    const std::optional<std::string> fault = fault_of(bytes, p.idx);
    EXPECT_EQ(damaged_pack_index(p.repo.path() / ".git/objects"), fault);
    if (!c.says) {
      EXPECT_EQ(fault, std::nullopt);
      EXPECT_EQ(p.git_says(), "");
      continue;
    }
    ASSERT_TRUE(fault.has_value());
    EXPECT_TRUE(fault->starts_with(*c.says + p.idx.string())) << *fault;
    // git's words, with the path as git names it.
    const std::string relative = fault->substr(0, c.says->size()) + ".git/objects/pack/" + p.idx.filename().string();
    EXPECT_NE(p.git_says().find(relative), std::string::npos) << p.git_says();
  }
}

// The library is never given the damaged index: every read of an object fails with git's words,
// the refs still read, and a pack borrowed through info/alternates is checked too.
TEST(PackIndex, EveryObjectReadOfARepositoryWithADamagedIndexSaysWhy) {
  zorv_testing::TempDir dir("zorv-pack-index");
  const fs::path repo = dir.path() / "repo";
  const auto printed = zorv_testing::run_fixture("damaged-objects/pack-index-fanout", {repo.string()});
  ASSERT_EQ(printed.size(), 1u);
  const std::string why = "wrong index v2 file size in " + printed[0];
  // A repository of its own whose objects are all the damaged one's.
  const fs::path borrower = dir.path() / "borrower";
  ASSERT_TRUE(zorv_testing::run({"git", "init", "-q", "-b", "main", borrower.string()}).ok());
  zorv_testing::write_file(borrower / ".git/objects/info/alternates", (repo / ".git/objects").string() + "\n");
  fs::copy_file(repo / ".git/refs/heads/main", borrower / ".git/refs/heads/main");
  for (const fs::path& path : {repo, borrower}) {
    SCOPED_TRACE(path.string());
    auto opened = GitRepo::open(path);
    ASSERT_TRUE(opened.has_value());
    auto local = opened->local();
    ASSERT_TRUE(local.has_value());
    git_object* head = nullptr;
    EXPECT_NE(git_revparse_single(&head, local->get(), "HEAD"), 0);
    EXPECT_EQ(zorv_base::message_chain(*git2::last_error(-1)), why);
    git_reference* ref = nullptr;
    EXPECT_EQ(git_reference_lookup(&ref, local->get(), "refs/heads/main"), 0);
    git_reference_free(ref);
    // The status read that met it first.
    auto status = status::WorkingStatus::read(path, 1000);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(zorv_base::message_chain(status.error()), "could not read the status of " + (path / ".git").string() + ": " + why);
  }
}

}  // namespace
}  // namespace zorv_git
