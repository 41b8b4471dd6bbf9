/*
 * Hashes the index file and then the listed files, in the order given, into one 64-bit value. Two
 * values are comparable only when the same paths were passed in the same order.
 */
#include "zorv_git/operation/undo/fingerprint.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "zorv_git/repo.h"

namespace zorv_git::operation {

namespace {

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The presence mark and the length keep neighbours apart: "ab", "c" differs from "a", "bc", and an
// empty file (1, 0) differs from an absent one (0).
void write_optional(SipHasher13& hasher, const std::optional<std::string>& bytes) {
  hasher.write_u64(bytes ? 1 : 0);
  if (!bytes) return;
  hasher.write_u64(bytes->size());
  hasher.write(*bytes);
}

}  // namespace


uint64_t worktree_fingerprint(const std::filesystem::path& work_tree, const std::vector<std::string>& paths) {
  SipHasher13 hasher;
  auto repo = GitRepo::open(work_tree);
  if (!repo) return hasher.finish();
  write_optional(hasher, read_whole(repo->git_dir() / "index"));
  // A bare repository has no work tree to join the paths to, so only its index counts.
  if (!repo->is_bare()) {
    for (const auto& p : paths) write_optional(hasher, read_whole(repo->workdir() / p));
  }
  return hasher.finish();
}

}  // namespace zorv_git::operation
