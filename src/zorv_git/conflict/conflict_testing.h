#pragma once

// Shared by the conflict tests: a repository stopped in a merge with one conflict of each
// kind, and the ConflictFile a view would have been shown for a path without reading a line
// view.

#include <filesystem>
#include <ostream>
#include <string>

#include "testing/git_repo.h"
#include "zorv_git/conflict/model.h"
#include "zorv_git/repo.h"

namespace zorv_git::conflict {

// Readable failures.
inline void PrintTo(const ConflictHunk& hunk, std::ostream* out) {
  *out << "ConflictHunk{base: \"" << hunk.base << "\", ours: \"" << hunk.ours << "\", theirs: \"" << hunk.theirs
       << "\"}";
}

}  // namespace zorv_git::conflict

namespace zorv_git::conflict::testing {

// main merging "theirs": content.txt (both changed line 2), add-add.txt (added on both sides,
// executable on ours), deleted-by-them.txt, deleted-by-us.txt, binary.bin, crlf.txt (line
// endings converted by its eol attribute) and link (a symbolic link changed on both sides).
class ConflictRepo {
 public:
  ConflictRepo() {
    repo.write(".gitattributes", "crlf.txt text eol=crlf\n");
    repo.write("content.txt", "a\nb\nc\n");
    repo.write("deleted-by-them.txt", "x\n");
    repo.write("deleted-by-us.txt", "y\n");
    repo.write("binary.bin", std::string("\0base", 5));
    repo.write("crlf.txt", "one\r\ntwo\r\nthree\r\n");
    std::filesystem::create_symlink("base-target", repo.path() / "link");
    repo.commit("base");

    repo.git({"checkout", "-q", "-b", "theirs"});
    repo.write("content.txt", "a\nB theirs\nc\n");
    repo.write("add-add.txt", "top\ntheirs\nbottom\n");
    std::filesystem::remove(repo.path() / "deleted-by-them.txt");
    repo.write("deleted-by-us.txt", "y theirs\n");
    repo.write("binary.bin", std::string("\0theirs", 7));
    repo.write("crlf.txt", "one\r\nTWO theirs\r\nthree\r\n");
    relink("theirs-target");
    repo.commit("theirs");

    repo.git({"checkout", "-q", "main"});
    repo.write("content.txt", "a\nB ours\nc\n");
    repo.write("add-add.txt", "top\nours\nbottom\n");
    std::filesystem::permissions(repo.path() / "add-add.txt", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    repo.write("deleted-by-them.txt", "x ours\n");
    std::filesystem::remove(repo.path() / "deleted-by-us.txt");
    repo.write("binary.bin", std::string("\0ours", 5));
    repo.write("crlf.txt", "one\r\nTWO ours\r\nthree\r\n");
    relink("ours-target");
    repo.commit("ours");
    zorv_testing::run({"git", "-C", repo.path().string(), "merge", "-q", "theirs"});
  }

  const std::filesystem::path& path() const { return repo.path(); }

  // The file with the index's stages and the work tree as they are now, and `merge`.
  ConflictFilePtr shown(const std::string& file, std::variant<std::vector<ConflictSegment>, WholeOnlyReason> merge =
                                                     WholeOnlyReason::Binary) const {
    auto handle = GitRepo::open_local(repo.path());
    auto stages = index_stages(handle->get(), file);
    return std::make_shared<const ConflictFile>(ConflictFile{file, std::move(merge), (*stages)[0], (*stages)[1],
                                                             (*stages)[2], work_tree_stamp(repo.path(), file)});
  }

  zorv_testing::GitRepo repo;

 private:
  void relink(const char* target) {
    std::filesystem::remove(repo.path() / "link");
    std::filesystem::create_symlink(target, repo.path() / "link");
  }
};

}  // namespace zorv_git::conflict::testing
