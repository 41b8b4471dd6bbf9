// zorv-bench diff <path> <old-rev> <new-rev> [--runs N]: the changed files between two
// revisions with rename detection, their line counts and the line diff of every text file,
// as the commit details compute them. Prints one line per run.
#include <chrono>
#include <cstdio>
#include <atomic>

#include "bench.h"
#include "zorv_git/diff/file_diff.h"
#include "zorv_git/repo.h"

namespace {

using namespace zorv_git;

// Both revisions are resolved to trees once, before the clock starts, so a run times only the
// comparison of the trees, the line counting and the blob diffs. Each run works all of that out
// again from the same two trees. A wrong number of arguments ends with status 2; a repository,
// revision or comparison that fails ends with 1.
git2::Tree resolve_tree(git_repository* repo, const std::string& rev) {
  git_object* obj = nullptr;
  // The suffix makes libgit2 peel a commit or an annotated tag down to its tree, which the cast
  // below relies on: "main" is looked up as "main^{tree}".
  if (git_revparse_single(&obj, repo, (rev + "^{tree}").c_str()) != 0) return {};
  return git2::Tree(reinterpret_cast<git_tree*>(obj));
}

int run_diff(std::span<const std::string> args) {
  auto pos = bench::positional(args);
  if (pos.size() != 3) {
    std::fprintf(stderr, "usage: zorv-bench diff <path> <old-rev> <new-rev> [--runs N]\n");
    return 2;
  }
  const int runs = std::stoi(bench::option(args, "--runs", "5"));
  auto repo = GitRepo::open_local(pos[0]);
  if (!repo) {
    std::fprintf(stderr, "%s\n", repo.error().message().c_str());
    return 1;
  }
  git2::Tree old_tree = resolve_tree(repo->get(), pos[1]), new_tree = resolve_tree(repo->get(), pos[2]);
  if (!old_tree || !new_tree) {
    std::fprintf(stderr, "could not find %s or %s\n", pos[1].c_str(), pos[2].c_str());
    return 1;
  }
  auto generations = std::make_shared<std::atomic<uint64_t>>(0);
  const refresh::SupersedeToken token(generations, 0);
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto changes = diff::tree_changes(repo->get(), old_tree.get(), new_tree.get());
    if (!changes) {
      std::fprintf(stderr, "%s\n", changes.error()->message().c_str());
      return 1;
    }
    diff::count_changed_lines(repo->get(), *changes, [] { return false; });
    uint64_t lines = 0;
    for (const auto& c : *changes) {
      auto d = diff::blob_diff(repo->get(), c.old, c.new_, token);
      // Only text diffs add to the total. A file whose diff fails or is of another kind adds no
      // rows, but its time still counts.
      if (d && d->as<diff::TextDiff>()) lines += d->as<diff::TextDiff>()->rows.size();
    }
    std::printf("diff results=%zu load_ms=%.1f rows=%llu\n", changes->size(), bench::ms_since(start),
                static_cast<unsigned long long>(lines));
    std::fflush(stdout);
  }
  return 0;
}

bench::Command diff_command("diff", "diff <path> <old-rev> <new-rev> [--runs N]", run_diff);

}  // namespace
