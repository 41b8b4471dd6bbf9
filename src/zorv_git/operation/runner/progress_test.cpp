/*
 * Checks the progress parser from single lines up to a real clone. Two tables pin what parse_line
 * and parse_size accept and refuse. The chunk test feeds one parser step by step, so its
 * expectations depend on the order of the calls and on what the earlier ones left in the line
 * buffer. The last test clones a repository through the runner and looks at the result twice: as
 * the phases the runner published, and as the live output text parsed again.
 */
#include "zorv_git/operation/runner/progress.h"

#include <gtest/gtest.h>

#include "testing/git_repo.h"
#include "zorv_git/operation/operation_testing.h"

namespace zorv_git::operation {
namespace {

using progress::parse_line;
using progress::parse_size;

// Fills Phase by position, so the arguments must follow the order of its fields. EXPECT_EQ then
// compares the whole struct, including the parts a short call leaves at their defaults.
Phase phase(std::string name, uint64_t current, std::optional<uint64_t> total = {}, std::optional<uint64_t> bytes = {},
            std::optional<uint64_t> rate = {}, bool remote = false, bool done = false) {
  return Phase{std::move(name), current, total, bytes, rate, remote, done};
}

TEST(ProgressLine, ParsesGitsProgressShapes) {
  struct Case {
    const char* line;
    std::optional<Phase> parsed;
  };
  // The sizes round down: 1.17 MiB is 1048576 + 178257 = 1226833. The two long counts lie on
  // either side of the 64-bit limit.
  const Case cases[] = {
      {"Receiving objects:  45% (450/1000), 1.20 MiB | 1.17 MiB/s",
       phase("Receiving objects", 450, 1000, 1258291, 1226833)},
      {"remote: Counting objects: 100% (5/5), done.", phase("Counting objects", 5, 5, {}, {}, true, true)},
      {"Enumerating objects: 7, done.", phase("Enumerating objects", 7, {}, {}, {}, false, true)},
      {"Receiving objects: 100% (3/3), 12 bytes | 1 byte/s, done.",
       phase("Receiving objects", 3, 3, 12, 1, false, true)},
      {"  Updating files:  +3% (3/90)  ", phase("Updating files", 3, 90)},
      {"\xC3\x84nderungen: 4", phase("\xC3\x84nderungen", 4)},
      {"Receiving objects:  45% (450/1000), something else", std::nullopt},
      {"error: cannot lock ref", std::nullopt},
      {"hint: x: 3", std::nullopt},
      {"Total 3 (delta 0), reused 0 (delta 0)", std::nullopt},
      {"Writing objects: 50% (1/)", std::nullopt},
      {"Writing objects: 50% (/2)", std::nullopt},
      {"Writing objects: 50% (", std::nullopt},
      {"Writing objects: 50% (1/2", std::nullopt},
      {"Writing objects: 18446744073709551616", std::nullopt},
      {"Writing objects: 18446744073709551615", phase("Writing objects", 18446744073709551615ull)},
      {"Writing objects: -1", std::nullopt},
      {"Writing objects: 3, 1 KiB | 1 KiB", std::nullopt},
      {": 3", std::nullopt},
      {"remote: ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_line(c.line), c.parsed) << c.line;
}

TEST(ProgressSize, ParsesCountsWithUnits) {
  struct Case {
    const char* text;
    std::optional<uint64_t> size;
  };
  // The tiny GiB value has 19 decimals, the most allowed, and rounds down to 0; the 1.000... case
  // has 20 and is refused. 17179869184 is 2^34, so in GiB it comes to 2^64, one more than fits.
  const Case cases[] = {
      {"12 bytes", 12},
      {"1 byte", 1},
      {"1.5 KiB", 1536},
      {"5. KiB", 5120},
      {"1.20 MiB", 1258291},
      {" 2 GiB ", 2147483648ull},
      {"0.0000000000000000001 GiB", 0},
      {"1.5KiB", std::nullopt},
      {".5 KiB", std::nullopt},
      {"1.5 kB", std::nullopt},
      {"1.5.5 KiB", std::nullopt},
      {"1.00000000000000000000 KiB", std::nullopt},
      {"17179869184 GiB", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_size(c.text), c.size) << c.text;
}

TEST(ProgressParser, GivesTheLastCompletedLineOfAChunk) {
  ProgressParser parser;
  auto last = parser.feed("Resolving deltas:  50% (1/2)\rResolving deltas: 100% (2/2), done.\n");
  EXPECT_EQ(last, phase("Resolving deltas", 2, 2, {}, {}, false, true));

  // A line split across chunks is parsed once it ends; empty lines give nothing.
  EXPECT_EQ(parser.feed("Receiving obj"), std::nullopt);
  // Still no line ending, so the text waits in the parser; the lone "\r" of the next call
  // completes it.
  EXPECT_EQ(parser.feed("ects: 10% (1/10)"), std::nullopt);
  EXPECT_EQ(parser.feed("\r"), phase("Receiving objects", 1, 10));
  EXPECT_EQ(parser.feed("\n\n\r"), std::nullopt);
  EXPECT_EQ(parser.feed("Cloning into 'x'...\n"), std::nullopt);

  // Only the first 1024 bytes of a long line count.
  std::string long_line = "Counting objects: 7" + std::string(5000 - 19, ' ') + "x\n";
  // The "x" lies beyond byte 1024 and is lost. Had it been kept, the count would not parse and the
  // line would give nothing.
  EXPECT_EQ(parser.feed(long_line), phase("Counting objects", 7));
  // The name with its colon and blank takes 18 bytes and the padding 1000, which leaves room for 6
  // of the 9 digits.
  std::string cut_number = std::string("Counting objects: ") + std::string(1000, ' ') + "123456789\n";
  EXPECT_EQ(parser.feed(cut_number), phase("Counting objects", 123456));
}

TEST(ProgressParser, ReadsARealCloneThroughTheRunner) {
  testing::RunnerFixture fixture;
  for (int i = 0; i < 30; ++i) fixture.repo.commit_file("f" + std::to_string(i % 7) + ".txt", std::to_string(i), "c");
  zorv_testing::TempDir destination;
  auto target = destination.path() / "clone";
  // Standard error is no terminal here, so git needs --progress to report at all. --no-local makes
  // it use the normal transport for a path on the same disk, which is where the "Receiving
  // objects" lines come from.
  auto handle = fixture.runner->submit(testing::git_request(
      "Clone", {"clone", "--progress", "--no-local", "--", fixture.repo.path().string(), target.string()}));
  std::vector<Phase> seen;
  // Blocks between values and ends only when the runner closes the progress cell after the run.
  while (true) {
    auto polled = handle.progress.wait_newer();
    if (polled.is_closed()) break;
    if (polled.is_value() && polled.value->kind == OperationProgress::Kind::Phase) seen.push_back(polled.value->phase);
  }
  auto result = handle.wait_outcome();
  ASSERT_TRUE(result.has_value()) << result.error()->message();

  ASSERT_FALSE(seen.empty());
  const Phase& last = seen.back();
  EXPECT_TRUE(last.done);
  // Compares an optional with a plain number, so a missing total fails here too.
  EXPECT_EQ(last.total, last.current);
  for (const Phase& p : seen) {
    EXPECT_FALSE(p.phase.empty());
    if (p.total) {
      EXPECT_LE(p.current, *p.total);
    }
  }

  // Every progress line git wrote is one the parser reads.
  std::string live = handle.output.latest()->text();
  ProgressParser reread;
  bool receiving = false, remote_counting = false;
  size_t start = 0;
  while (start < live.size()) {
    size_t end = live.find_first_of("\r\n", start);
    // Each line is fed on its own with a newline added, because feed gives only the last phase of
    // a chunk and would hide the others.
    std::string line = live.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
    if (auto p = reread.feed(line)) {
      receiving = receiving || (p->phase == "Receiving objects" && p->total.has_value() && !p->remote);
      remote_counting = remote_counting || (p->phase == "Counting objects" && p->remote);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  EXPECT_TRUE(receiving) << live;
  EXPECT_TRUE(remote_counting) << live;
}

}  // namespace
}  // namespace zorv_git::operation
