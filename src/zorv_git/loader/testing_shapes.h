#pragma once

// For tests: a repository with the shapes a history has to handle, and git's own view of it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/git_repo.h"

namespace zorv_git::testing_shapes {

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

inline std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::filesystem::remove(p);  // git writes its commit-graph files read-only
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Writes a commit object exactly as given (git would refuse some of them) and returns its id.
inline std::string write_commit(const zorv_testing::GitRepo& repo, const std::string& text) {
  auto r = zorv_testing::run({"git", "hash-object", "-t", "commit", "-w", "--literally", "--stdin"},
                             {repo.path(), text, {}});
  EXPECT_TRUE(r.ok()) << r.err;
  return lines(r.out).at(0);
}

// Each commit's parents and committer time, as git reports them.
struct GitLog {
  std::map<std::string, std::vector<std::string>> parents;
  std::map<std::string, int64_t> time;
};

inline GitLog git_log(const zorv_testing::GitRepo& repo, std::vector<std::string> revs) {
  std::vector<std::string> args = {"log", "--format=%ct %H %P"};
  args.insert(args.end(), revs.begin(), revs.end());
  args.push_back("--");
  GitLog log;
  for (const std::string& line : lines(repo.out(args))) {
    auto w = words(line);
    log.time[w[1]] = std::stoll(w[0]);
    log.parents[w[1]] = std::vector<std::string>(w.begin() + 2, w.end());
  }
  return log;
}

// Merges `branches` into the checked-out branch with a merge commit of its own time.
inline std::string merge(zorv_testing::GitRepo& repo, std::vector<std::string> branches, const std::string& message) {
  std::vector<std::string> args = {"merge", "-q", "--no-ff", "--no-commit"};
  args.insert(args.end(), branches.begin(), branches.end());
  repo.git(args);
  return repo.commit(message);
}

// main: c1 c2 c3 m1 (merges feature: f1 f2 f3 off c2) m2 (octopus of a, b, c off c3)
// k1 (committed a day before its parent); side: s1 off c1, unmerged; tags v1 (annotated, on
// c2) and light (on f2); refs/remotes/origin/main at c3 with origin/HEAD pointing at it.
struct Shapes {
  std::map<std::string, std::string> ids;  // by the names above
};

inline Shapes make_shapes(zorv_testing::GitRepo& repo) {
  Shapes s;
  s.ids["c1"] = repo.commit_file("README", "1\n", "c1");
  s.ids["c2"] = repo.commit_file("README", "2\n", "c2");
  repo.git({"checkout", "-q", "-b", "feature"});
  s.ids["f1"] = repo.commit_file("f", "1\n", "f1");
  s.ids["f2"] = repo.commit_file("f", "2\n", "f2");
  s.ids["f3"] = repo.commit_file("f", "3\n", "f3");
  repo.git({"checkout", "-q", "main"});
  s.ids["c3"] = repo.commit_file("README", "3\n", "c3");
  s.ids["m1"] = merge(repo, {"feature"}, "m1");
  for (std::string b : {"a", "b", "c"}) {
    repo.git({"checkout", "-q", "-b", b, s.ids["c3"]});
    s.ids["o" + b] = repo.commit_file(b, b + "\n", "o" + b);
  }
  repo.git({"checkout", "-q", "main"});
  s.ids["m2"] = merge(repo, {"a", "b", "c"}, "m2");
  repo.git({"checkout", "-q", "-b", "side", s.ids["c1"]});
  s.ids["s1"] = repo.commit_file("s", "1\n", "s1");
  repo.git({"checkout", "-q", "main"});
  repo.write("README", "k\n");
  repo.git({"add", "-A"});
  auto skewed = zorv_testing::run({"git", "commit", "-q", "-m", "k1"},
                                  {repo.path(), "", {{"GIT_COMMITTER_DATE", "1699000000 +0000"},
                                                     {"GIT_AUTHOR_DATE", "1699000000 +0000"}}});
  EXPECT_TRUE(skewed.ok()) << skewed.err;
  s.ids["k1"] = repo.out({"rev-parse", "HEAD"});
  repo.git({"tag", "-a", "-m", "version one", "v1", s.ids["c2"]});
  repo.git({"tag", "light", s.ids["f2"]});
  repo.git({"update-ref", "refs/remotes/origin/main", s.ids["c3"]});
  repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
  return s;
}

// Damage of the kind a broken disk or a careless tool leaves, done to a repository of
// committed history.
enum class Damage {
  MissingObjects,   // every object file and pack deleted
  TruncatedPack,    // all objects in one pack, cut to half its length
  BranchAtMissing,  // HEAD's branch set to an id no object has
};

inline const char* damage_name(Damage d) {
  switch (d) {
    case Damage::MissingObjects:
      return "missing objects";
    case Damage::TruncatedPack:
      return "truncated pack";
    case Damage::BranchAtMissing:
      return "branch at a missing id";
  }
  return "";
}

inline void damage(const zorv_testing::GitRepo& repo, Damage d) {
  namespace fs = std::filesystem;
  const fs::path objects = repo.path() / ".git/objects";
  switch (d) {
    case Damage::MissingObjects:
      for (const auto& entry : fs::directory_iterator(objects)) {
        const std::string name = entry.path().filename();
        if (name.size() == 2) fs::remove_all(entry.path());
      }
      for (const auto& entry : fs::directory_iterator(objects / "pack")) fs::remove(entry.path());
      break;
    case Damage::TruncatedPack:
      repo.git({"repack", "-q", "-a", "-d"});
      for (const auto& entry : fs::directory_iterator(objects / "pack")) {
        if (entry.path().extension() != ".pack") continue;
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        fs::resize_file(entry.path(), fs::file_size(entry.path()) / 2);
      }
      break;
    case Damage::BranchAtMissing: {
      const std::string branch = repo.out({"symbolic-ref", "HEAD"});
      repo.git({"pack-refs", "--all"});
      std::ofstream(repo.path() / ".git" / branch) << std::string(40, 'd') << "\n";
      break;
    }
  }
}

}  // namespace zorv_git::testing_shapes
