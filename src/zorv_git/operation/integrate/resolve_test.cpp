/*
 * Holds the conflict operations to what git itself would do. A request runs in one conflicted
 * repository, the equivalent plain git commands or hand edit are made in a twin, and the index
 * entries and work-tree content of the two are compared. Refusals are checked by their message and
 * by a command log that stays empty. The merge tool tests mostly use tools defined in the
 * repository's own configuration as small shell commands, and resolved_mode is tested on its own
 * from a table.
 */
#include "zorv_git/operation/integrate/resolve.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "zorv_git/conflict/conflict_testing.h"
#include "zorv_git/operation/runner/runner.h"

namespace zorv_git::operation {
namespace {

using conflict::ConflictHunk;
using conflict::ConflictSegment;
using conflict::LineChoices;

// A conflicted repository with a runner, and a twin in the same state on which the same
// choices are made with plain git commands.
class Resolve : public ::testing::Test {
 protected:
  // Blocks until the operation has ended, so a test can look at the repository straight
  // afterwards.
  OperationHandle::Result run(OperationRequest request) { return runner->submit(std::move(request)).wait_outcome(); }

  // The commands that ran, leaving out the runner's own photograph of the index.
  std::vector<std::vector<std::string>> commands() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& record : log->records()) {
      if (record->args != std::vector<std::string>{"write-tree"}) out.push_back(record->args);
    }
    return out;
  }

  // Each path's index entries and work-tree bytes (or link target) in one repository.
  static std::string state(const conflict::testing::ConflictRepo& repo, const std::string& path) {
    // The -s listing holds mode, blob id and stage, so a lost executable bit or a leftover
    // conflict stage makes the comparison fail even when the file's bytes agree.
    std::string out = repo.repo.out({"ls-files", "-s", "--", path}) + "\n";
    auto full = repo.path() / path;
    // Has to come before the existence check, which follows links and would report a link with a
    // missing target as no file.
    if (std::filesystem::is_symlink(full)) return out + "link to " + std::filesystem::read_symlink(full).string();
    if (!std::filesystem::exists(full)) return out + "no file";
    return out + zorv_testing::read_file(full);
  }

  void expect_same(const std::string& path) { EXPECT_EQ(state(fixture, path), state(twin, path)) << path; }

  conflict::testing::ConflictRepo fixture;
  conflict::testing::ConflictRepo twin;
  std::pair<RepoWorkers, TaskReceiver> pool = RepoWorkers::channel();
  std::shared_ptr<CommandLog> log = CommandLog::create(100);
  // Must stay below fixture, pool and log: members are initialised in the order they are declared,
  // and this one uses all three.
  std::shared_ptr<OperationRunner> runner =
      OperationRunner::create(fixture.path(), log, pool.first, kLockWait, kKillGrace, [](uint8_t) {});
};

TEST_F(Resolve, TakesASideWholeAsGitWould) {
  struct Case {
    const char* path;
    ConflictSide side;
    std::vector<std::vector<std::string>> git;
  };
  auto take = [](const char* side, const char* path) {
    return std::vector<std::vector<std::string>>{{"checkout", side, "--", path}, {"add", "--", path}};
  };
  // Taking theirs for deleted-by-them.txt means accepting the deletion, so git's counterpart is
  // rm; checking out a side that has no stage would fail. The same side of deleted-by-us.txt does
  // have a stage and brings the file back.
  const Case cases[] = {
      {"content.txt", ConflictSide::Ours, take("--ours", "content.txt")},
      {"crlf.txt", ConflictSide::Theirs, take("--theirs", "crlf.txt")},
      {"binary.bin", ConflictSide::Theirs, take("--theirs", "binary.bin")},
      {"link", ConflictSide::Ours, take("--ours", "link")},
      {"add-add.txt", ConflictSide::Ours, take("--ours", "add-add.txt")},
      {"deleted-by-them.txt", ConflictSide::Theirs, {{"rm", "--quiet", "--", "deleted-by-them.txt"}}},
      {"deleted-by-us.txt", ConflictSide::Theirs, take("--theirs", "deleted-by-us.txt")},
  };
  for (const auto& c : cases) {
    auto result = run(resolve_with_side(fixture.shown(c.path), c.side));
    ASSERT_TRUE(result) << c.path << ": " << result.error()->message();
    EXPECT_EQ((*result)->label,
              std::string("Resolve ") + c.path + (c.side == ConflictSide::Ours ? " with ours" : " with theirs"));
    for (const auto& args : c.git) twin.repo.git(args);
    expect_same(c.path);
  }
  // The comparison with the twin only proves that both agree, so the line endings and the
  // executable mode are also checked against fixed values.
  EXPECT_EQ(zorv_testing::read_file(fixture.path() / "crlf.txt"), "one\r\nTWO theirs\r\nthree\r\n");
  EXPECT_EQ(fixture.repo.out({"ls-files", "-s", "--", "add-add.txt"}).substr(0, 6), "100755");
}

TEST_F(Resolve, RecordsLineChoicesAsGitWouldRecordTheEditedFile) {
  struct Case {
    const char* path;
    std::vector<ConflictSegment> segments;
    std::vector<LineChoices> choices;
    std::string work_tree_text;  // what the user would have saved
  };
  // The choices mark the lines taken from ours, then those from theirs, and whether theirs goes
  // first. For content.txt both lines are taken with the flag set, which gives a, B theirs, B
  // ours, c. The segments use plain line feeds even for crlf.txt, whose saved text has carriage
  // returns.
  const Case cases[] = {
      {"content.txt",
       {"a\n", ConflictHunk{"b\n", "B ours\n", "B theirs\n"}, "c\n"},
       {{{1}, {1}, true}},
       "a\nB theirs\nB ours\nc\n"},
      {"crlf.txt",
       {"one\n", ConflictHunk{"two\n", "TWO ours\n", "TWO theirs\n"}, "three\n"},
       {{{1}, {0}, false}},
       "one\r\nTWO ours\r\nthree\r\n"},
      {"add-add.txt",
       {"top\n", ConflictHunk{"", "ours\n", "theirs\n"}, "bottom\n"},
       {{{0}, {1}, false}},
       "top\ntheirs\nbottom\n"},
  };
  for (const auto& c : cases) {
    auto result = run(mark_resolved(fixture.shown(c.path, c.segments), c.choices));
    ASSERT_TRUE(result) << c.path << ": " << result.error()->message();
    // The twin gets the text as if saved by hand, and git add then converts its line endings and
    // clears the conflict stages.
    twin.repo.write(c.path, c.work_tree_text);
    twin.repo.git({"add", "--", c.path});
    expect_same(c.path);
  }
  EXPECT_EQ(fixture.repo.out({"ls-files", "-s", "--", "add-add.txt"}).substr(0, 6), "100755")
      << "ours made it executable";
  EXPECT_EQ(fixture.repo.out({"diff", "--name-only", "--", "content.txt", "crlf.txt", "add-add.txt"}), "")
      << "the work tree matches what was recorded";
  // The text is composed from the stages, which are stored with line feeds: it is written as it
  // is, and checked out with the attribute's line endings.
  EXPECT_EQ(fixture.repo.git({"cat-file", "blob", ":crlf.txt"}).out, "one\nTWO ours\nthree\n");
  EXPECT_EQ(zorv_testing::read_file(fixture.path() / "crlf.txt"), "one\r\nTWO ours\r\nthree\r\n");
  // Given a path, hash-object applies the same conversion as git add, so the carriage returns are
  // removed before hashing and the id can match the stored blob.
  EXPECT_EQ(fixture.repo.out({"hash-object", "--", "crlf.txt"}), fixture.repo.out({"rev-parse", ":crlf.txt"}))
      << "adding the work-tree file again would record the same blob";
}

TEST(ResolvedMode, FollowsTheSideThatChangedIt) {
  using conflict::ConflictStage;
  auto stage = [](FileMode mode) { return std::optional<ConflictStage>(ConflictStage{mode, {}}); };
  const auto R = FileMode::Regular, X = FileMode::Executable;
  struct Case {
    std::optional<ConflictStage> base, ours, theirs;
    FileMode mode;
  };
  // Each row gives base, ours, theirs and the expected mode. In the first row ours equals base, so
  // the executable bit of theirs wins; in the fourth ours is again unchanged, so theirs takes the
  // bit away. When both sides are gone, the result falls back to regular.
  const Case cases[] = {
      {stage(R), stage(R), stage(X), X},         {stage(R), stage(X), stage(R), X},
      {std::nullopt, stage(X), stage(R), X},     {stage(X), stage(X), stage(R), R},
      {stage(R), std::nullopt, stage(X), X},     {stage(R), stage(X), std::nullopt, X},
      {stage(R), std::nullopt, std::nullopt, R},
  };
  for (const auto& c : cases) {
    conflict::ConflictFile file{"f", conflict::WholeOnlyReason::Binary, c.base, c.ours, c.theirs, std::nullopt};
    EXPECT_EQ(resolved_mode(file), c.mode);
  }
}

TEST_F(Resolve, RefusesBeforeRunningAnything) {
  auto binary = fixture.shown("binary.bin");
  auto content = fixture.shown("content.txt", std::vector<ConflictSegment>{"a\n", ConflictHunk{"b\n", "x\n", "y\n"}});
  // Taken before the file is overwritten on the next line, so this remembered conflict no longer
  // matches the work tree. Swapping the two lines would hide the edit from the check.
  auto edited = fixture.shown("crlf.txt", std::vector<ConflictSegment>{"one\n"});
  fixture.repo.write("crlf.txt", "resolved by hand\n");
  struct Case {
    OperationRequest request;
    std::string message;
  };
  // The four requests reach different checks: binary.bin has no segments to choose from,
  // content.txt has one hunk and no choice for it, and both requests for crlf.txt stop at the
  // comparison with the work tree.
  Case cases[] = {
      {mark_resolved(binary, {}), "binary.bin can only be resolved by taking ours or theirs whole"},
      {mark_resolved(content, {}), "content.txt still has conflicting lines without a choice"},
      {mark_resolved(edited, {}), "crlf.txt was edited after its conflict was shown, so it was left alone"},
      {resolve_with_side(edited, ConflictSide::Ours),
       "crlf.txt was edited after its conflict was shown, so it was left alone"},
  };
  for (auto& c : cases) {
    auto result = run(std::move(c.request));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error()->message(), c.message);
  }
  EXPECT_TRUE(commands().empty()) << "no git command ran";
  EXPECT_EQ(zorv_testing::read_file(fixture.path() / "crlf.txt"), "resolved by hand\n");

  // Adding the file replaces its conflict stages while its bytes stay the same. The refusal
  // therefore has to come from comparing the index, and its message differs from the one for an
  // edited file.
  fixture.repo.git({"add", "content.txt"});
  auto result = run(resolve_with_side(content, ConflictSide::Theirs));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error()->message(), "the conflict in content.txt changed after it was shown, so it was left alone");
}

TEST_F(Resolve, OpensTheMergeTool) {
  EXPECT_EQ(run(open_merge_tool("content.txt", std::nullopt)).error()->message(),
            "no merge tool is configured: set one with `git config merge.tool <tool>`");
  EXPECT_EQ(run(open_merge_tool("../content.txt", "meld")).error()->message(),
            "../content.txt is not a path inside the work tree");
  // Numbered variants must be refused as well as the plain names.
  for (const char* tool : {"vimdiff3", "nvimdiff2", "emerge"}) {
    EXPECT_EQ(run(open_merge_tool("content.txt", tool)).error()->message(),
              std::string("the merge tool ") + tool + " needs a terminal, so Zorv cannot open it");
  }
  EXPECT_TRUE(commands().empty());

  fixture.repo.git({"config", "merge.tool", "take-theirs"});
  fixture.repo.git({"config", "mergetool.take-theirs.cmd", "cp \"$REMOTE\" \"$MERGED\""});
  // Makes git take the tool's exit status as the verdict: 0 means resolved, and the file is
  // staged. Otherwise git would judge by whether the file changed and might ask.
  fixture.repo.git({"config", "mergetool.take-theirs.trustExitCode", "true"});
  auto request = open_merge_tool("content.txt", std::nullopt);
  EXPECT_EQ(request.label, "Open content.txt in the merge tool");
  ASSERT_TRUE(run(std::move(request)));
  EXPECT_EQ(
      commands(),
      (std::vector<std::vector<std::string>>{{"mergetool", "--no-prompt", "--tool=take-theirs", "--", "content.txt"}}));
  EXPECT_EQ(zorv_testing::read_file(fixture.path() / "content.txt"), "a\nB theirs\nc\n");
  EXPECT_EQ(fixture.repo.out({"ls-files", "-u", "--", "content.txt"}), "");

  // Uses crlf.txt because content.txt is no longer in conflict by now. An error of kind Git shows
  // that the request passed the terminal check and reached git.
  auto gvim = run(open_merge_tool("crlf.txt", "gvimdiff"));
  ASSERT_FALSE(gvim);
  EXPECT_EQ(gvim.error()->kind(), OperationError::Kind::Git) << "gvimdiff is tried, not refused";
}

TEST_F(Resolve, CancellingStopsTheMergeTool) {
  fixture.repo.git({"config", "mergetool.slow.cmd", "sleep 30"});
  auto started = std::chrono::steady_clock::now();
  auto handle = runner->submit(open_merge_tool("content.txt", "slow"));
  while (commands().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The wait above ends once the log lists a command, so the cancel reaches a merge tool run that
  // has begun rather than a request still waiting its turn.
  handle.cancel.cancel();
  auto result = handle.wait_outcome();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error()->message(), "the operation was cancelled");
  // The tool sleeps for 30 seconds, so an outcome within 20 cannot come from its ending by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the tool's group was stopped";
  EXPECT_EQ(fixture.repo.out({"ls-files", "-u", "--", "content.txt"}).empty(), false) << "still conflicted";
}

}  // namespace
}  // namespace zorv_git::operation
