#pragma once

// Renames among the files a tree diff deletes (sources) and adds (targets), regular and
// executable files only. Files with the very same blob pair first, however many there are:
// the k-th target of a blob, in the diff's order, with the k-th source of it. The rest pair by
// the library's line signatures, as its rename search pairs them: every target is compared
// with the first 1000 sources left, and takes a source that is more like it than what either
// of them holds, until no pair changes; a pair of at least 50 % similarity is a rename.

#include <git2.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "zorv_base/error.h"
#include "zorv_git/oid.h"
#include "zorv_git/pack_read.h"

namespace zorv_git::diff::renames {

// The sources compared with each target by the similarity search.
constexpr size_t kCandidateLimit = 1000;
constexpr int kRenameThreshold = 50;

struct File {
  std::string path;  // the library's bytes
  Oid id;
  uint32_t mode = 0;
  size_t delta = 0;  // its place in the diff
};

// The sources and targets of a tree diff made without rename detection, in its order.
struct Candidates {
  std::vector<File> sources;
  std::vector<File> targets;
};
Candidates candidates_of(const git_diff* diff);

struct Rename {
  uint32_t source = 0;
  uint32_t target = 0;
  int similarity = 0;
  bool operator==(const Rename&) const = default;
};

// A blob's size and line signature, made when first compared.
struct Signature;

class Matcher {
 public:
  Matcher(git_repository* repo, const Candidates& files);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // Every rename, by target. Fails when the size of a blob cannot be read.
  std::expected<std::vector<Rename>, zorv_base::BoxedError> all();

 private:
  void pair_exact();
  // As the library measures it: 0 to 100, or -1 where the two are not compared (sizes too far
  // apart, a blob that cannot be read).
  std::expected<int, zorv_base::BoxedError> similarity(uint32_t source, uint32_t target);
  std::expected<Signature*, zorv_base::BoxedError> sized(const File& file, std::shared_ptr<Signature>& slot);
  void sign(const File& file, Signature& s);
  // The packs read by the own reader first, made when a blob is first sized: the library
  // follows a chain of deltas that goes round for ever.
  PackedObjects& packs();

  git_repository* repo_;
  git_odb* odb_ = nullptr;
  std::unique_ptr<PackedObjects> packs_;
  const Candidates& files_;
  bool paired_ = false;
  std::vector<Rename> exact_;
  std::vector<uint32_t> sources_left_;                 // at most kCandidateLimit
  std::vector<uint32_t> targets_left_;
  std::vector<std::shared_ptr<Signature>> source_signatures_, target_signatures_;
};

}  // namespace zorv_git::diff::renames
