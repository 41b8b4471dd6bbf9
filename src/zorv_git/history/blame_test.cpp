#include "zorv_git/history/blame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "testing/fixtures.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_git/diff/diff_testing.h"
#include "zorv_git/diff/file_diff.h"
#include "zorv_git/loader/load.h"

namespace zorv_git::history {
namespace {

using refresh::JobOutcome;
using refresh::SupersedeToken;

using Blamed = testing::Recorded<BlameState>;

const std::expected<BlameResult, ContentError>& last(const Blamed& b) { return b.published.back()->value().outcome; }

Blamed blame(const std::filesystem::path& path, const std::string& file, const std::string& rev = "HEAD",
             testing::Supersede supersede = testing::Supersede::Never) {
  auto history = testing::load_history(path);
  auto repo = history->repo.local();
  auto revision = zorv_testing::run({"git", "-C", path.string(), "rev-parse", rev});
  FileRequest request{file, history, *Oid::from_hex(revision.out.substr(0, 40))};
  return testing::record<BlameState>(
      [&](auto& cell, const auto& token) { return compute_blame(repo->get(), request, cell, token); }, supersede);
}

// What a line is blamed on: the commit, the 1-based line there and the file name there.
using LineBlame = std::tuple<std::string, uint32_t, std::string>;

// Of the work tree's version, or of `rev`'s when given.
std::vector<LineBlame> git_blame(const std::filesystem::path& path, const std::string& file, const std::string& rev = {}) {
  std::vector<std::string> argv = {"git", "-C", path.string(), "blame", "--line-porcelain"};
  if (!rev.empty()) argv.push_back(rev);
  argv.insert(argv.end(), {"--", file});
  auto r = zorv_testing::run(argv);
  EXPECT_TRUE(r.ok()) << r.err;
  std::vector<LineBlame> out;
  LineBlame current;
  for (size_t at = 0; at < r.out.size();) {
    size_t nl = r.out.find('\n', at);
    std::string line = r.out.substr(at, nl - at);
    at = nl + 1;
    if (line.size() > 41 && line[40] == ' ' && line.find_first_not_of("0123456789abcdef") == 40) {
      std::get<0>(current) = line.substr(0, 40);
      std::get<1>(current) = static_cast<uint32_t>(std::stoul(line.substr(41)));
    } else if (line.starts_with("filename ")) {
      std::get<2>(current) = line.substr(9);
    } else if (line.starts_with("\t")) {
      out.push_back(current);
    }
  }
  return out;
}

std::vector<LineBlame> ours(const BlameResult& result, const std::string& file) {
  std::vector<LineBlame> out(result.text->line_count());
  for (const BlameHunk& h : result.hunks)
    for (uint32_t i = 0; i < h.lines; ++i)
      out[h.start + i] = {result.commits[h.commit].id.hex(), h.source_start + i + 1, h.source_path.value_or(file)};
  return out;
}

// A file renamed with edits, changed on two merged branches, deleted and added again.
struct BlameFixture {
  zorv_testing::GitRepo repo;
  BlameFixture() {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
    repo.commit_file("a.txt", text, "add a");
    auto edit = [&](int line, const std::string& with) {
      size_t at = 0;
      for (int i = 0; i < line; ++i) at = text.find('\n', at) + 1;
      text.replace(at, text.find('\n', at) - at, with);
    };
    edit(3, "changed three");
    repo.commit_file("a.txt", text, "change a");
    repo.git({"mv", "a.txt", "b.txt"});
    edit(10, "changed ten while renaming");
    repo.commit_file("b.txt", text, "rename");
    repo.git({"checkout", "-q", "-b", "side"});
    std::string side = text;
    edit(20, "side twenty");
    repo.commit_file("b.txt", text, "side change");
    text = side;
    repo.git({"checkout", "-q", "main"});
    edit(30, "main thirty");
    repo.commit_file("b.txt", text, "main change");
    repo.git({"merge", "-q", "--no-ff", "-m", "merge", "side"});
    repo.git({"rm", "-q", "b.txt"});
    repo.commit("delete");
    repo.commit_file("b.txt", "fresh\n" + repo.out({"show", "HEAD~:b.txt"}) + "\n", "add again");
    repo.write("empty.txt", "");
    repo.write("bin.dat", std::string("x\0y", 3));
    repo.commit("more files");
  }
};

TEST(Blame, MatchesGitAcrossRenamesMergesAndReAdding) {
  BlameFixture f;
  Blamed merged = blame(f.repo.path(), "b.txt", "HEAD~3");
  ASSERT_EQ(merged.outcome, JobOutcome::Done);
  ASSERT_TRUE(last(merged).has_value()) << last(merged).error().message();
  zorv_testing::run({"git", "-C", f.repo.path().string(), "checkout", "-q", "HEAD~3"});
  EXPECT_EQ(ours(*last(merged), "b.txt"), git_blame(f.repo.path(), "b.txt"));
  zorv_testing::run({"git", "-C", f.repo.path().string(), "checkout", "-q", "main"});

  Blamed again = blame(f.repo.path(), "b.txt");
  ASSERT_TRUE(last(again).has_value());
  EXPECT_EQ(ours(*last(again), "b.txt"), git_blame(f.repo.path(), "b.txt"));
  bool renamed = false;
  for (const BlameHunk& h : last(merged)->hunks) renamed |= h.source_path == "a.txt";
  EXPECT_TRUE(renamed);
}

// Code-like files with many moved blocks and blank lines, and one long file with many small
// edits, both from the fixture scripts.
TEST(Blame, MatchesGitOverGeneratedHistories) {
  zorv_testing::TempDir dir;
  std::string fixtures = std::string(std::getenv("ZORV_SOURCE_DIR")) + "/tests/fixtures/";
  auto code = zorv_testing::run({"python3", fixtures + "edit-history", (dir / "code").string(), "150", "--seed", "3"});
  ASSERT_TRUE(code.ok()) << code.err;
  for (const char* file : {"src/file0.c", "src/file1.c", "src/file2.c", "src/file3.c"}) {
    Blamed b = blame(dir / "code", file);
    ASSERT_TRUE(last(b).has_value());
    EXPECT_EQ(ours(*last(b), file), git_blame(dir / "code", file)) << file;
  }
  auto edits = zorv_testing::run(
      {"python3", fixtures + "blame-history", (dir / "long").string(), "--lines", "1500", "--revisions", "100"});
  ASSERT_TRUE(edits.ok()) << edits.err;
  Blamed b = blame(dir / "long", "file.txt");
  ASSERT_TRUE(last(b).has_value());
  EXPECT_EQ(ours(*last(b), "file.txt"), git_blame(dir / "long", "file.txt"));
}

// Topic branches merged back while the main line changed the same file, a rename on the way,
// and the commit-graph's changed-path filters in use.
TEST(Blame, MatchesGitOverMergedTopics) {
  zorv_testing::TempDir dir;
  std::string fixtures = std::string(std::getenv("ZORV_SOURCE_DIR")) + "/tests/fixtures/";
  auto made = zorv_testing::run({"python3", fixtures + "blame-history", (dir / "topics").string(), "--lines", "600",
                                 "--revisions", "150", "--topics", "3", "--between", "2", "--renamed-from",
                                 "log.c", "--rename-at", "50", "--path", "builtin/log.c", "--commit-graph"});
  ASSERT_TRUE(made.ok()) << made.err;
  for (const char* rev : {"HEAD", "HEAD^2"}) {
    Blamed b = blame(dir / "topics", "builtin/log.c", rev);
    ASSERT_TRUE(last(b).has_value()) << rev;
    zorv_testing::run({"git", "-C", (dir / "topics").string(), "checkout", "-q", rev});
    EXPECT_EQ(ours(*last(b), "builtin/log.c"), git_blame(dir / "topics", "builtin/log.c")) << rev;
  }
}

// Files followed through a move of their whole folder: 1,200 moved as they were, and 800 with
// a line of each changed by the move and a branch merged across it.
TEST(Blame, MatchesGitThroughAMassMove) {
  zorv_testing::TempDir dir;
  const std::string script = std::string(std::getenv("ZORV_SOURCE_DIR")) + "/tests/fixtures/mass-moves";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;
  } cases[] = {
      {"exact", {}, {"new/f999.txt", "new/f1200.txt"}},
      {"edited", {"--files", "800", "--lines", "60", "--touch", "--side", "--commit-graph"}, {"new/f1.txt", "new/f799.txt"}},
  };
  for (const Case& c : cases) {
    const std::filesystem::path repo = dir / c.name;
    std::vector<std::string> argv = {"python3", script, repo.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto made = zorv_testing::run(argv);
    ASSERT_TRUE(made.ok()) << made.err;
    for (const std::string& file : c.files) {
      Blamed b = blame(repo, file);
      ASSERT_TRUE(last(b).has_value()) << c.name << " " << file;
      const std::vector<LineBlame> want = git_blame(repo, file);
      EXPECT_EQ(std::get<2>(want.front()), "old/" + file.substr(4)) << c.name << " " << file;
      EXPECT_EQ(ours(*last(b), file), want) << c.name << " " << file;
    }
  }
}

// One file deleted and two added in its place, both alike enough, the other more alike: the
// lines of each come from the deleted file.
TEST(Blame, MatchesGitWhereAnotherNewFileIsMoreAlike) {
  zorv_testing::GitRepo repo;
  auto text = [](int changed) {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "row " + std::to_string(i) + (i < changed ? " edited" : "") + "\n";
    return s;
  };
  repo.commit_file("src.txt", text(0), "add src");
  repo.git({"rm", "-q", "src.txt"});
  repo.write("near.txt", text(1));
  repo.write("far.txt", text(4));
  repo.commit("split src");
  for (const char* file : {"near.txt", "far.txt"}) {
    Blamed b = blame(repo.path(), file);
    ASSERT_TRUE(last(b).has_value()) << file;
    const std::vector<LineBlame> want = git_blame(repo.path(), file, "HEAD");
    EXPECT_EQ(std::get<2>(want.back()), "src.txt") << file;
    EXPECT_EQ(ours(*last(b), file), want) << file;
  }
}

// Histories repacked as git packs a clone, in chains of deltas up to 50 long with their bases
// named by offset or by id, read a version after another: merged topics with a rename on the
// way, and a mass move with a branch merged across it, whose rename searches meet the same
// sources twice.
TEST(Blame, MatchesGitOverRepackedHistories) {
  zorv_testing::TempDir dir;
  const std::string fixtures = std::string(std::getenv("ZORV_SOURCE_DIR")) + "/tests/fixtures/";
  struct Case {
    const char* name;
    std::vector<std::string> make;
    std::vector<std::string> repack;
    std::vector<std::string> files;
  } cases[] = {
      {"topics",
       {"blame-history", "--lines", "400", "--revisions", "120", "--topics", "3", "--renamed-from", "log.c",
        "--rename-at", "40", "--path", "builtin/log.c", "--commit-graph"},
       {"-c", "repack.useDeltaBaseOffset=false", "repack", "-adfq", "--depth=50", "--window=50"},
       {"builtin/log.c"}},
      {"moved",
       {"mass-moves", "--files", "300", "--lines", "30", "--touch", "--side", "--commit-graph"},
       {"repack", "-adfq", "--depth=50", "--window=50"},
       {"new/f1.txt", "new/f299.txt"}},
  };
  for (const Case& c : cases) {
    const std::filesystem::path repo = dir / c.name;
    std::vector<std::string> argv = {"python3", fixtures + c.make[0], repo.string()};
    argv.insert(argv.end(), c.make.begin() + 1, c.make.end());
    auto made = zorv_testing::run(argv);
    ASSERT_TRUE(made.ok()) << c.name << ": " << made.err;
    std::vector<std::string> repack = {"git", "-C", repo.string()};
    repack.insert(repack.end(), c.repack.begin(), c.repack.end());
    auto packed = zorv_testing::run(repack);
    ASSERT_TRUE(packed.ok()) << c.name << ": " << packed.err;
    for (const std::string& file : c.files) {
      Blamed b = blame(repo, file);
      ASSERT_TRUE(last(b).has_value()) << c.name << " " << file;
      EXPECT_EQ(ours(*last(b), file), git_blame(repo, file, "HEAD")) << c.name << " " << file;
    }
  }
}

// Files of a real repository: ZORV_BLAME_REPO names it and ZORV_BLAME_FILES its files,
// separated by spaces; each is blamed at HEAD, by git and here.
TEST(Blame, MatchesGitOnARealRepository) {
  const char* repo = std::getenv("ZORV_BLAME_REPO");
  const char* files = std::getenv("ZORV_BLAME_FILES");
  if (!repo || !files) GTEST_SKIP() << "ZORV_BLAME_REPO and ZORV_BLAME_FILES name a repository and its files";
  std::istringstream names(files);
  for (std::string file; names >> file;) {
    Blamed b = blame(repo, file);
    ASSERT_TRUE(last(b).has_value()) << file << ": " << last(b).error().message();
    EXPECT_EQ(ours(*last(b), file), git_blame(repo, file, "HEAD")) << file;
  }
}

// A last line without its line feed is another line than the same text with one.
TEST(Blame, MatchesGitWhereTheLastLineFeedComesAndGoes) {
  zorv_testing::GitRepo repo;
  for (const char* text : {"a\nb\nc", "a\nb\nc\nd\n", "x\na\nb\nc\nd\n", "x\na\nb\nc\nd"})
    repo.commit_file("f.txt", text, "edit");
  Blamed b = blame(repo.path(), "f.txt");
  ASSERT_TRUE(last(b).has_value());
  EXPECT_EQ(ours(*last(b), "f.txt"), git_blame(repo.path(), "f.txt"));
}

TEST(Blame, StagesOfPublication) {
  zorv_testing::GitRepo f;
  auto numbered = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(i) + "\n";
    return s;
  };
  f.write("150", numbered(150));
  f.write("200", numbered(200));
  f.write("201", numbered(201));
  f.write("empty", "");
  f.commit("files");
  struct Case {
    const char* file;
    std::vector<uint32_t> lines_done;
  } cases[] = {{"150", {0, 150}}, {"200", {0, 200}}, {"201", {0, 200, 201}}, {"empty", {0, 0}}};
  for (const Case& c : cases) {
    Blamed b = blame(f.path(), c.file);
    std::vector<uint32_t> done;
    for (const auto& p : b.published) done.push_back(p->value().outcome->lines_done);
    EXPECT_EQ(done, c.lines_done) << c.file;
    EXPECT_TRUE(last(b)->complete) << c.file;
    EXPECT_FALSE(b.published.front()->value().outcome->complete) << c.file;
    EXPECT_EQ(b.published.front()->value().outcome->text, last(b)->text) << c.file;
  }
  EXPECT_TRUE(last(blame(f.path(), "empty"))->hunks.empty());

  Blamed cut = blame(f.path(), "201", "HEAD", testing::Supersede::AtFirstPublication);
  EXPECT_EQ(cut.outcome, JobOutcome::Superseded);
  EXPECT_EQ(cut.published.size(), 1u);
}

TEST(Blame, RefusesWhatIsNotAFileOfText) {
  BlameFixture f;
  // One byte over the read limit; text all the same.
  f.repo.commit_file("big.txt", std::string(diff::kReadLimit, 'x') + "\n", "big");
  f.repo.git({"-c", "core.symlinks=true", "update-index", "--add", "--cacheinfo",
              "120000," + f.repo.out({"hash-object", "-w", "--stdin"}) + ",link"});
  std::string head = f.repo.out({"rev-parse", "HEAD"});
  struct Case {
    const char* path;
    std::string message;
  } cases[] = {
      {"missing.txt", "missing.txt is not a file in commit " + head},
      {"bin.dat", "bin.dat is not text that can be blamed"},
      {"big.txt", "big.txt is too large to be blamed: the limit is 8 MiB"},
  };
  for (const Case& c : cases) {
    Blamed b = blame(f.repo.path(), c.path);
    ASSERT_FALSE(last(b).has_value()) << c.path;
    EXPECT_EQ(last(b).error().message(), c.message);
  }
  f.repo.git({"commit", "-qm", "link"});
  Blamed link = blame(f.repo.path(), "link");
  ASSERT_FALSE(last(link).has_value());
  EXPECT_EQ(last(link).error().kind(), ContentError::Kind::NotAFile);
}

// A version on the way that the object store has lost: the error names it, where it was and
// in which commit, instead of an answer that looks complete.
TEST(Blame, NamesAMissingBlobOnTheWay) {
  BlameFixture f;
  const std::string first = f.repo.out({"rev-list", "--max-parents=0", "HEAD"});
  const std::string blob = f.repo.out({"rev-parse", first + ":a.txt"});
  std::filesystem::remove(f.repo.path() / ".git/objects" / blob.substr(0, 2) / blob.substr(2));

  Blamed b = blame(f.repo.path(), "b.txt", "HEAD~3");
  ASSERT_EQ(b.outcome, JobOutcome::Done);
  ASSERT_FALSE(last(b).has_value());
  EXPECT_EQ(last(b).error().message(),
            "could not read the history of b.txt: object " + blob + " (a.txt in commit " + first + ") cannot be read");
}

// A blob stored damaged: its chain of deltas goes round (the library follows it for ever), or
// its header claims 2^31 bytes of a blob of 46 (the size alone would make it too large to be
// blamed). The blame ends, saying the object is damaged.
TEST(Blame, SaysADamagedBlobIsDamaged) {
  zorv_testing::TempDir dir("zorv-blame-damaged");
  for (const zorv_testing::DamagedBlob& c : zorv_testing::make_damaged_blobs(dir.path())) {
    SCOPED_TRACE(c.made_by);
    Blamed b = blame(c.repo, c.path);
    ASSERT_EQ(b.outcome, JobOutcome::Done);
    ASSERT_FALSE(last(b).has_value());
    EXPECT_EQ(last(b).error().message(), "object " + c.id + " is damaged: " + c.what);
  }
}

TEST(BlameJob, AnswersOnThePoolAndClears) {
  BlameFixture f;
  BlameJob job = BlameJob::create(RepoWorkers::start(2));
  auto history = testing::load_history(f.repo.path());
  Oid head = *Oid::from_hex(f.repo.out({"rev-parse", "HEAD"}));
  job.request(FileRequest{"b.txt", history, head});
  auto state = testing::wait_until(job.reader(), [](const BlameState& s) { return s && s->outcome->complete; });
  ASSERT_NE(state, nullptr);
  EXPECT_EQ((*state)->path, "b.txt");
  EXPECT_EQ((*state)->revision, head);
  EXPECT_EQ((*state)->outcome->commits.front().summary, "add again");
  job.request(std::nullopt);
  auto poll = job.reader().wait_newer(std::chrono::seconds(30));
  ASSERT_TRUE(poll.is_value());
  EXPECT_FALSE(poll.value->has_value());
}

}  // namespace
}  // namespace zorv_git::history
