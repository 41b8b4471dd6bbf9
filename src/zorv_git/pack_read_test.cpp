#include "zorv_git/pack_read.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "testing/git_repo.h"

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

TEST(PackedCommits, ACutPackGivesNothingWrongAndDoesNotCrash) {
  PackedHistory h;
  fs::path pack;
  for (const auto& e : fs::directory_iterator(h.objects() / "pack"))
    if (e.path().extension() == ".pack") pack = e.path();
  ASSERT_FALSE(pack.empty());
  fs::permissions(pack, fs::perms::owner_write, fs::perm_options::add);
  fs::resize_file(pack, fs::file_size(pack) / 2);
  PackedCommits packed(h.objects());
  size_t missing = 0;
  for (const auto& [id, bytes] : h.commits) {
    auto got = read_packed(packed, id);
    if (got) {
      EXPECT_EQ(*got, bytes) << id;
    } else {
      ++missing;
    }
  }
  EXPECT_GT(missing, 0u);
}

}  // namespace
}  // namespace zorv_git
