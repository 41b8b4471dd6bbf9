#include "zorv_git/object_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "testing/delta_history.h"
#include "testing/fixtures.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_base/error.h"
#include "zorv_git/diff/git_oid.h"
#include "zorv_git/repo.h"

namespace zorv_git {
namespace {

namespace fs = std::filesystem;
using Object = zorv_testing::DeltaHistory::Object;

git2::Repository handle_on(const fs::path& path) {
  auto opened = GitRepo::open(path);
  EXPECT_TRUE(opened.has_value());
  if (!opened) return git2::Repository();
  auto local = opened->local();
  EXPECT_TRUE(local.has_value());
  return local ? std::move(*local) : git2::Repository();
}

git2::Odb odb_of(git_repository* repo) {
  git_odb* raw = nullptr;
  EXPECT_EQ(git_repository_odb(&raw, repo), 0);
  return git2::Odb(raw);
}

std::string last_error() { return zorv_base::message_chain(*git2::last_error(-1)); }

// Each object's read, header, read by a prefix of its id and presence, as git has it; an id no
// store holds is not found.
void expect_as_git(git_odb* odb, const std::vector<Object>& objects) {
  for (const Object& o : objects) {
    const git_oid id = diff::git_id(*Oid::from_hex(o.id));
    const git_object_t type = git_object_string2type(o.type.c_str());
    git_odb_object* raw = nullptr;
    ASSERT_EQ(git_odb_read(&raw, odb, &id), 0) << o.id << ": " << last_error();
    git2::OdbObject object(raw);
    EXPECT_EQ(git_odb_object_type(object.get()), type) << o.id;
    EXPECT_EQ(std::string(static_cast<const char*>(git_odb_object_data(object.get())), git_odb_object_size(object.get())),
              o.bytes)
        << o.id;
    size_t size = 0;
    git_object_t header_type = GIT_OBJECT_INVALID;
    ASSERT_EQ(git_odb_read_header(&size, &header_type, odb, &id), 0) << o.id << ": " << last_error();
    EXPECT_EQ(size, o.bytes.size()) << o.id;
    EXPECT_EQ(header_type, type) << o.id;
    EXPECT_EQ(git_odb_exists(odb, &id), 1) << o.id;
    git_oid prefix{};
    ASSERT_EQ(git_oid_fromstrn(&prefix, o.id.c_str(), 11), 0);
    git_odb_object* by_prefix = nullptr;
    ASSERT_EQ(git_odb_read_prefix(&by_prefix, odb, &prefix, 11), 0) << o.id << ": " << last_error();
    git2::OdbObject prefixed(by_prefix);
    EXPECT_TRUE(git_oid_equal(git_odb_object_id(prefixed.get()), &id)) << o.id;
  }
  const git_oid missing = diff::git_id(*Oid::from_hex(std::string(40, 'e')));
  git_odb_object* none = nullptr;
  EXPECT_EQ(git_odb_read(&none, odb, &missing), GIT_ENOTFOUND);
  EXPECT_EQ(git_odb_exists(odb, &missing), 0);
}

// Runs `read` on a thread of its own: its code and the library's error, or none when it has not
// ended within the time (the library would have followed the chain for ever, and the thread is
// left to it).
struct Outcome {
  int rc;
  std::string error;
};
std::optional<Outcome> within_a_while(std::function<int()> read) {
  auto result = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> done = result->get_future();
  std::thread([result, read = std::move(read)] {
    const int rc = read();
    result->set_value({rc, rc == 0 ? "" : last_error()});
  }).detach();
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
  return done.get();
}

// Every read of the object with the id `hex`, through every way the library has of reading it,
// fails at once with the damage.
void expect_damaged(git_repository* repo, git_odb* odb, const std::string& hex) {
  SCOPED_TRACE(hex);
  const git_oid id = diff::git_id(*Oid::from_hex(hex));
  git_oid prefix{};
  ASSERT_EQ(git_oid_fromstrn(&prefix, hex.c_str(), 9), 0);
  struct Read {
    const char* how;
    std::function<int()> read;
  } reads[] = {
      {"read", [&] {
         git_odb_object* o = nullptr;
         return git_odb_read(&o, odb, &id);
       }},
      {"header", [&] {
         size_t size = 0;
         git_object_t type = GIT_OBJECT_INVALID;
         return git_odb_read_header(&size, &type, odb, &id);
       }},
      {"prefix", [&] {
         git_odb_object* o = nullptr;
         return git_odb_read_prefix(&o, odb, &prefix, 9);
       }},
      {"lookup", [&] {
         git_object* o = nullptr;
         return git_object_lookup(&o, repo, &id, GIT_OBJECT_ANY);
       }},
  };
  for (const Read& read : reads) {
    const std::optional<Outcome> outcome = within_a_while(read.read);
    ASSERT_TRUE(outcome.has_value()) << read.how << " never ended";
    EXPECT_EQ(outcome->rc, GIT_ERROR) << read.how;
    EXPECT_EQ(outcome->error, "object " + hex + " is damaged: its chain of deltas never ends") << read.how;
  }
}

// Histories packed in chains of deltas (bases by offset and by id, an index of the first
// version), loose, and borrowed from another repository's folder: every object reads as git
// reads it. Two objects of a kind (blobs, trees, commits) stored each as a delta on the other,
// which the library followed for ever: every read of either is damaged, and the rest of the
// pack reads.
TEST(ObjectDatabase, ReadsEveryObjectAsGitDoesAndAChainThatGoesRoundIsDamaged) {
  struct Packing {
    const char* name;
    std::vector<std::string> repack;
  } packings[] = {
      {"bases by offset", {"repack", "-adfq", "--depth=50", "--window=50"}},
      {"bases by id", {"-c", "repack.useDeltaBaseOffset=false", "repack", "-adfq", "--depth=50", "--window=50"}},
      {"an index of the first version", {"-c", "pack.indexVersion=1", "repack", "-adfq"}},
      {"loose", {}},
  };
  for (const Packing& c : packings) {
    zorv_testing::DeltaHistory h(c.repack);
    EXPECT_EQ(h.deepest_chain() > 5, !c.repack.empty()) << c.name;
    zorv_testing::TempDir dir("zorv-odb");
    const fs::path borrower = dir.path() / "borrower";
    ASSERT_TRUE(zorv_testing::run({"git", "init", "-q", borrower.string()}).ok());
    zorv_testing::write_file(borrower / ".git/objects/info/alternates", h.objects_folder().string() + "\n");
    for (const fs::path& path : {h.repo.path(), borrower}) {
      SCOPED_TRACE(std::string(c.name) + " " + path.string());
      git2::Repository repo = handle_on(path);
      expect_as_git(odb_of(repo.get()).get(), h.objects);
    }
  }

  struct Round {
    const char* kind;
    std::vector<std::string> args;
    const char* revision;  // names HEAD's one
  } rounds[] = {
      {"blob", {}, "HEAD:a.txt"},
      {"tree", {"--tree"}, "HEAD^{tree}"},
      {"commit", {"--commit"}, "HEAD"},
  };
  for (const Round& c : rounds) {
    SCOPED_TRACE(c.kind);
    zorv_testing::TempDir dir("zorv-odb");
    const fs::path path = dir.path() / "repo";
    std::vector<std::string> args = {path.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::vector<std::string> round = zorv_testing::run_fixture("damaged-objects/ref-delta-cycle", args);
    ASSERT_EQ(round.size(), 2u);
    git2::Repository repo = handle_on(path);
    git2::Odb odb = odb_of(repo.get());
    for (const std::string& hex : round) expect_damaged(repo.get(), odb.get(), hex);
    // Ended, and failed: peeling, the library puts its own words in place of the damage.
    const std::optional<Outcome> named = within_a_while([&] {
      git_object* o = nullptr;
      return git_revparse_single(&o, repo.get(), c.revision);
    });
    ASSERT_TRUE(named.has_value()) << c.revision << " never ended";
    EXPECT_EQ(named->rc, GIT_ERROR) << c.revision;

    std::vector<Object> others;
    for (const zorv_testing::PackedId& packed : zorv_testing::packed_ids(path, round)) {
      if (packed.type.empty()) continue;
      others.push_back({packed.id, packed.type,
                        zorv_testing::run({"git", "-C", path.string(), "cat-file", packed.type, packed.id}).out});
    }
    EXPECT_GT(others.size(), 5u);
    expect_as_git(odb.get(), others);
  }
}

}  // namespace
}  // namespace zorv_git
