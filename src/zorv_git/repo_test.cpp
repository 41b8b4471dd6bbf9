/*
 * Tests opening against real repositories built by a fixture: which paths open, how failures are
 * wrapped, and how much of a pack gets mapped. The mapping test is the involved one: noise() makes
 * content that keeps the pack large, and mappings_of() reads the process's own memory map after
 * the blobs are read. It depends on /proc, so it needs Linux.
 */
#include "zorv_git/repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/git_repo.h"
#include "zorv_git/git2.h"

namespace zorv_git {
namespace {

TEST(GitRepo, OpensAWorkTreeAndAGitFolderButNotASubfolder) {
  zorv_testing::GitRepo fixture;
  fixture.commit_file("sub/a.txt", "a\n", "first");

  auto repo = GitRepo::open(fixture.path());
  ASSERT_TRUE(repo.has_value()) << repo.error().message();
  // A path with a trailing slash compares unequal to one without, so these two checks also cover
  // the removal of the slash the library appends.
  EXPECT_EQ(repo->workdir(), fixture.path());
  EXPECT_EQ(repo->git_dir(), fixture.path() / ".git");
  EXPECT_TRUE(repo->local().has_value());

  auto git_dir = GitRepo::open(fixture.path() / ".git");
  ASSERT_TRUE(git_dir.has_value());

  auto sub = GitRepo::open(fixture.path() / "sub");
  ASSERT_FALSE(sub.has_value());
  EXPECT_EQ(sub.error().kind(), GitError::Kind::Open);
  EXPECT_EQ(sub.error().message(), "could not open the repository at " + (fixture.path() / "sub").string());
  EXPECT_NE(sub.error().source(), nullptr);
}

TEST(GitRepo, OpenLocalWrapsFailuresAsIndexErrors) {
  zorv_testing::TempDir dir;
  auto local = GitRepo::open_local(dir.path());
  ASSERT_FALSE(local.has_value());
  EXPECT_EQ(local.error().kind(), ContentError::Kind::Index);
  // The Index error carries the Open error as its source, so the path stays available in the
  // message one level down.
  ASSERT_NE(local.error().source(), nullptr);
  EXPECT_EQ(local.error().source()->message(), "could not open the repository at " + dir.path().string());
}

TEST(GitRepo, OpensABareRepository) {
  zorv_testing::GitRepo bare({"--bare"});
  auto repo = GitRepo::open(bare.path());
  ASSERT_TRUE(repo.has_value());
  EXPECT_TRUE(repo->is_bare());
}

// Bytes no compressor can shrink, the same every run.
std::string noise(size_t size, uint64_t seed) {
  std::string out(size, '\0');
  // Xorshift never leaves a zero state, so the added 1 matters: seed 0 would otherwise give only
  // zero bytes. With it, seed 0 starts from 1.
  uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
  for (size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The last copy is cut to what is left: a size of 10 copies 8 bytes, then 2.
    std::memcpy(out.data() + i, &x, std::min<size_t>(8, size - i));
  }
  return out;
}

// The sizes of this process's mappings of `file`.
std::vector<size_t> mappings_of(const std::filesystem::path& file) {
  std::vector<size_t> sizes;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (!line.ends_with(file.string())) continue;
    const size_t dash = line.find('-'), space = line.find(' ');
    // A line begins with "start-end " in hexadecimal, so "1000-3000 " gives 0x2000, or 8192 bytes.
    sizes.push_back(std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16) -
                    std::stoull(line.substr(0, dash), nullptr, 16));
  }
  return sizes;
}

// Reading a whole pack larger than a window maps it within the limit: the handle's own pack
// reader reads it without mapping it, and the library's reader, which takes what the own one
// leaves, a window at a time.
TEST(GitRepo, PacksAreMappedInBoundedWindows) {
  zorv_testing::GitRepo fixture;
  // Four incompressible files of a third of a window add up to about 4/3 of a window, so the pack
  // cannot fit in one, though each blob could.
  constexpr size_t kFile = git2::kPackWindowBytes / 3;
  for (int i = 0; i < 4; ++i) fixture.write("noise" + std::to_string(i), noise(kFile, i));
  fixture.git({"add", "-A"});
  fixture.git({"commit", "-q", "-m", "noise"});
  // Gathers the loose objects into a pack and deletes what became redundant, so the blobs must be
  // read from the pack file found below.
  fixture.git({"repack", "-adq"});
  std::filesystem::path pack;
  for (const auto& e : std::filesystem::directory_iterator(fixture.path() / ".git/objects/pack"))
    if (e.path().extension() == ".pack") pack = e.path();
  ASSERT_GT(std::filesystem::file_size(pack), git2::kPackWindowBytes);

  auto repo = GitRepo::open(fixture.path());
  ASSERT_TRUE(repo.has_value());
  auto local = repo->local();
  ASSERT_TRUE(local.has_value());
  git_repository* library = nullptr;
  ASSERT_EQ(git_repository_open(&library, fixture.path().c_str()), 0);
  // The order matters because mappings belong to the whole process: the local() handle is measured
  // before the plain library handle has read a blob.
  for (git_repository* handle : {local->get(), library}) {
    for (int i = 0; i < 4; ++i) {
      git_oid id;
      ASSERT_EQ(git_oid_fromstr(&id, fixture.out({"rev-parse", "HEAD:noise" + std::to_string(i)}).c_str()), 0);
      git_blob* blob = nullptr;
      ASSERT_EQ(git_blob_lookup(&blob, handle, &id), 0);
      EXPECT_EQ(git_blob_rawsize(blob), static_cast<git_object_size_t>(kFile));
      git_blob_free(blob);
    }
    const std::vector<size_t> maps = mappings_of(pack);
    // Without this the limits below would hold trivially for the library's reader if nothing were
    // mapped. The other handle may well have no mappings.
    if (handle == library) {
      EXPECT_FALSE(maps.empty());
    }
    size_t total = 0;
    for (size_t size : maps) {
      EXPECT_LE(size, git2::kPackWindowBytes);
      total += size;
    }
    EXPECT_LE(total, git2::kPackMappedBytes);
  }
  git_repository_free(library);
}

}  // namespace
}  // namespace zorv_git
