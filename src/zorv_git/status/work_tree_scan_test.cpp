/*
 * Checks that the quick pass hands the library exactly the paths whose stat data proves nothing,
 * and that a status read built on it agrees with a full one. The fixture ages its files, commits
 * them, then changes some while putting the old modification time back. That order matters, since
 * the index has to record the old times before anything is altered. A helper builds a plan from
 * the index and runs the pass; the tests compare the paths it returns, then whole status reads
 * with the pass on and off.
 */
#include "zorv_git/status/work_tree_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>

#include "testing/git_repo.h"
#include "zorv_git/repo.h"
#include "zorv_git/status/working_status.h"

namespace zorv_git::status {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets a file's modification time to `when` from now, leaving a link itself alone.
void set_mtime(const fs::path& file, std::chrono::seconds when) {
  struct stat st;
  // A failed assertion returns from this helper only; the test that called it runs on.
  ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + when);
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// `paths` without a value means the pass gave up, while an empty list means nothing is left to
// read.
struct Scanned {
  std::optional<std::vector<std::string>> paths;
  int meanwhile = 0;
};

Scanned scan(const zorv_testing::GitRepo& repo, ScanShare share = {}) {
  auto local = GitRepo::open(repo.path())->local();
  git_index* raw = nullptr;
  EXPECT_EQ(git_repository_index(&raw, local->get()), 0);
  git2::Index index(raw);
  auto plan = ScanPlan::build(index.get());
  EXPECT_NE(plan, nullptr);
  struct stat st;
  // The stamp has to belong to the index just loaded, so nothing may write the index between the
  // two steps.
  EXPECT_EQ(::stat((repo.path() / ".git/index").c_str(), &st), 0);
  Scanned out;
  // `stopped` is an empty function here, so the pass must cope with having none to ask. The
  // counter can be a plain int because `meanwhile` runs on the calling thread.
  out.paths = paths_to_read(*plan, repo.path(), {st.st_mtim.tv_sec, st.st_mtim.tv_nsec}, share, {},
                            [&] { ++out.meanwhile; });
  return out;
}

// A committed tree whose files are older than the index, so that their stat data can vouch
// for them, then changed in ways only some of the stat data shows.
struct OldTree {
  zorv_testing::GitRepo repo;
  OldTree() {
    for (const char* name : {"keep/a", "keep/b", "keep/deep/c", "top.txt", "size", "same-size", "mode", "swapped",
                             "gone", "gone-dir/x", "file-now-dir", "dir-now-file/x", "future", "nested/inner"})
      repo.write(name, std::string("text of ") + name + "\n");
    repo.write(".gitignore", "*.log\n");
    fs::create_symlink("top.txt", repo.path() / "link");
    for (const auto& e : fs::recursive_directory_iterator(repo.path() / "keep")) set_mtime(e.path(), -100s);
    for (const char* name : {".gitignore", "top.txt", "link", "size", "same-size", "mode", "swapped", "gone",
                             "gone-dir/x", "file-now-dir", "dir-now-file/x", "nested/inner"})
      set_mtime(repo.path() / name, -100s);
    // Newer than the index that records it: its stat data cannot vouch for it.
    set_mtime(repo.path() / "future", 100s);
    repo.commit("base");

    // Putting the modification time back leaves only size, mode, inode number or change time to
    // give the change away.
    auto keep_mtime = [&](const char* name, auto change) {
      struct stat st;
      ASSERT_EQ(::lstat((repo.path() / name).c_str(), &st), 0);
      change(repo.path() / name);
      timespec times[2] = {st.st_atim, st.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, (repo.path() / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    keep_mtime("size", [&](const fs::path&) { repo.write("size", "longer text than before\n"); });
    // Old and new text are both 18 bytes, so neither size nor modification time differs; the
    // change time does.
    keep_mtime("same-size", [&](const fs::path&) { repo.write("same-size", "TEXT OF SAME-SIZE\n"); });
    keep_mtime("mode", [](const fs::path& p) { fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add); });
    // The content stays the same but the inode is new: the pass must hand the path over, and the
    // library then finds no change.
    keep_mtime("swapped", [&](const fs::path& p) {
      repo.write("swapped.new", "text of swapped\n");
      fs::rename(repo.path() / "swapped.new", p);
    });
    fs::remove(repo.path() / "gone");
    fs::remove_all(repo.path() / "gone-dir");
    fs::remove(repo.path() / "file-now-dir");
    repo.write("file-now-dir/inside", "x\n");
    fs::remove_all(repo.path() / "dir-now-file");
    repo.write("dir-now-file", "x\n");
    // Turns a folder whose file the index tracks into a repository of its own, which the pass
    // leaves to the library whole.
    zorv_testing::run({"git", "init", "-q", (repo.path() / "nested").string()});
    repo.write("keep/new.txt", "untracked\n");
    repo.write("fresh/inner/file", "untracked\n");
    repo.write("debug.log", "ignored\n");
  }
};

TEST(WorkTreeScan, LeavesToTheLibraryEveryPathItsStatDataCannotVouchFor) {
  OldTree f;
  // None lies inside another: "fresh" stands for fresh/inner/file, and "dir-now-file" also covers
  // the index's dir-now-file/x.
  const std::vector<std::string> expected = {"debug.log", "dir-now-file", "file-now-dir", "fresh",   "future",
                                             "gone",      "gone-dir",     "keep/new.txt", "mode",    "nested",
                                             "same-size", "size",         "swapped"};
  // One thread, then up to 4 and 16 taking as little as one name each: the result must not depend
  // on the sharing.
  for (ScanShare share : {ScanShare{1, 500}, ScanShare{4, 1}, ScanShare{16, 1}}) {
    SCOPED_TRACE(share.threads);
    Scanned s = scan(f.repo, share);
    ASSERT_TRUE(s.paths.has_value());
    EXPECT_EQ(*s.paths, expected);
    EXPECT_EQ(s.meanwhile, 1);
  }
  // The library, reading only what was left to it, finds what it finds reading everything.
  auto read = [&](bool quick) {
    // A new cache for each read keeps the second from reusing the first one's plan or staged side.
    StatusCache cache;
    cache.quick_pass = quick;
    auto local = GitRepo::open(f.repo.path())->local();
    auto status = WorkingStatus::collect(local->get(), 100, {std::make_shared<std::atomic<uint64_t>>(0), 0}, &cache);
    EXPECT_TRUE(status.has_value()) << status.error().message();
    // Shows that the pass really ran, since falling back to a full read would give the same
    // status.
    EXPECT_EQ(cache.scan_plan != nullptr, quick);
    return status ? *status : WorkingStatus{};
  };
  const WorkingStatus quick = read(true), whole = read(false);
  EXPECT_EQ(quick.entries, whole.entries);
  EXPECT_EQ(std::tie(quick.staged, quick.unstaged, quick.untracked, quick.conflicted),
            std::tie(whole.staged, whole.unstaged, whole.untracked, whole.conflicted));
  std::vector<std::string> changed;
  for (const StatusEntry& e : quick.entries) changed.push_back(e.path);
  // Of the 13 paths handed over, debug.log, future, nested and swapped yield no entry.
  EXPECT_EQ(changed, (std::vector<std::string>{"dir-now-file", "dir-now-file/x", "file-now-dir", "file-now-dir/inside",
                                               "fresh/inner/file", "gone", "gone-dir/x", "keep/new.txt", "mode",
                                               "same-size", "size"}));
}

TEST(WorkTreeScan, AWorkTreeAsTheIndexRecordedItLeavesNothingAndOneThatCannotBeOpenedIsNotScanned) {
  zorv_testing::GitRepo repo;
  for (const char* name : {"a", "b/c", "b/d/e"}) repo.write(name, "x\n");
  for (const char* name : {"a", "b/c", "b/d/e"}) set_mtime(repo.path() / name, -100s);
  repo.commit("base");
  Scanned clean = scan(repo);
  ASSERT_TRUE(clean.paths.has_value());
  EXPECT_EQ(*clean.paths, std::vector<std::string>{});

  auto local = GitRepo::open(repo.path())->local();
  git_index* raw = nullptr;
  ASSERT_EQ(git_repository_index(&raw, local->get()), 0);
  git2::Index index(raw);
  int meanwhile = 0;
  EXPECT_EQ(paths_to_read(*ScanPlan::build(index.get()), repo.path() / "missing", {}, {}, {}, [&] { ++meanwhile; }),
            std::nullopt);
  // The callback is still owed its one run when the scan fails, as the status read does its staged
  // side there.
  EXPECT_EQ(meanwhile, 1);
  std::atomic<int> asked = 0;
  // The first question is answered false and later ones true, so the stop comes after the pass has
  // begun; it must give nothing, not a partial list.
  EXPECT_EQ(paths_to_read(*ScanPlan::build(index.get()), repo.path(), {}, {}, [&] { return ++asked > 1; }, [] {}),
            std::nullopt)
      << "stopped";
}

}  // namespace
}  // namespace zorv_git::status
