/*
 * Checks the message and signature parsers on literal text, the decoding of single commits on a
 * real repository, and the row handler's reuse, clamping, superseding, handle renewal and reading
 * ahead. Most handler tests call run directly on the test's own thread, which makes the order of
 * requests and the read counts exact; the last one goes through the worker pool. Several move the
 * object directory away between requests: a row that still has details then must have come from
 * memory.
 */
#include "zorv_git/history/row_details.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "testing/git_repo.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_git/loader/load.h"
#include "zorv_git/loader/shapes_testing.h"

namespace zorv_git::history {
namespace {

using refresh::JobOutcome;
using refresh::SupersedeToken;
using testing_shapes::write_commit;

TEST(RowDetail, SummaryAndBodyLineOfAMessage) {
  struct Case {
    std::string message, summary, body_line;
  };
  // Two bytes in UTF-8, so the long line is 400 bytes and its cut 320: a limit counted in bytes
  // would fail the case.
  const std::string e_acute = "\xc3\xa9";
  std::string long_line;
  for (int i = 0; i < 200; ++i) long_line += e_acute;
  std::string cut;
  for (int i = 0; i < 160; ++i) cut += e_acute;
  // The cases cover lines joined into one summary, indentation kept inside it, blank lines before
  // and between paragraphs, CRLF endings, and a stray byte that becomes U+FFFD.
  const std::vector<Case> cases = {
      {"single line\n", "single line", ""},
      {"add\ntests\n\nthe body\n", "add tests", "the body"},
      {"a  \n\tb\t\n", "a \tb", ""},
      {"\n\n  subject  \n\n\n   \n  first body line  \nsecond\n", "subject", "first body line"},
      {"subject\r\n\r\nbody\r\nmore\r\n", "subject", "body"},
      {"subject\n\n" + long_line + "\n", "subject", cut},
      {"bad \xff byte\n", "bad \xef\xbf\xbd byte", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_summary(c.message), c.summary) << c.message;
    EXPECT_EQ(message_body_line(c.message), c.body_line) << c.message;
  }
}

TEST(Signature, RawTimesAndDecoding) {
  struct Case {
    const char* raw;
    std::optional<std::pair<int64_t, int32_t>> want;
  };
  // "-0130" is -(3600 + 1800) = -5400 seconds. The refused forms fail on a missing space, on a
  // colon or second space that makes the offset six characters long, or on a letter among the
  // digits.
  const std::vector<Case> cases = {
      {"1700000000 +0100", std::pair<int64_t, int32_t>{1700000000, 3600}},
      {"-5 -0130", std::pair<int64_t, int32_t>{-5, -5400}},
      {"+7 +0000", std::pair<int64_t, int32_t>{7, 0}},
      {"2023-01-01T10:00:00", std::nullopt},
      {"1700000000 +01:00", std::nullopt},
      {"1700000000", std::nullopt},
      {"1700000000  +0100", std::nullopt},
      {"abc +0000", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_raw_time(c.raw), c.want) << c.raw;

  // Spaces stand around each part, inside the brackets as well, to show that all three are
  // trimmed.
  auto parts = split_signature("  A U Thor  < a@example.com >  1700000000 +0100 ");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->name, "A U Thor");
  EXPECT_EQ(parts->email, "a@example.com");
  EXPECT_EQ(parts->time, "1700000000 +0100");
  EXPECT_EQ(decode_signature(*parts), (Signature{"A U Thor", "a@example.com", 1700000000, 3600}));
  EXPECT_EQ(split_signature("no mail 1700000000 +0000"), std::nullopt);

  // A time that does not parse gives zeros, not a failure.
  EXPECT_EQ(decode_signature({"N\xff", "e", "2023-01-01T10:00:00"}), (Signature{"N\xef\xbf\xbd", "e", 0, 0}));
}

std::shared_ptr<const loader::History> load(const std::filesystem::path& path, uint64_t load_number) {
  auto repo = GitRepo::open(path);
  auto h = loader::load_history(*repo, {}, [] { return false; });
  // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so can't stand
  // in a function that returns one.
  EXPECT_TRUE(h.has_value());
  // Set by hand, since the handler tells histories apart by this number alone.
  h->load_number = load_number;
  return std::make_shared<const loader::History>(std::move(*h));
}

std::shared_ptr<const loader::History> load(const zorv_testing::GitRepo& fixture, uint64_t load_number) {
  return load(fixture.path(), load_number);
}

TEST(RowDetail, DecodesTheAuthorAndRefusesAMalformedTime) {
  zorv_testing::GitRepo fixture;
  fixture.commit_file("a", "1\n", "root");
  const std::string tree = fixture.out({"rev-parse", "HEAD^{tree}"});
  // The committer's name and time differ from the author's, so taking the wrong header would show
  // in the result.
  const std::string committer = "committer C <c@example.com> 1700000500 +0000\n";
  struct Case {
    const char* name;
    std::string author;
    std::optional<RowDetail> want;
  };
  // In the last case the text before the first space is the date, which parse_digits refuses at
  // its first hyphen.
  const std::vector<Case> cases = {
      {"offset", "author  A U Thor  <a@example.com> 1700000000 +0100\n",
       RowDetail{"add tests", "why", "A U Thor", 1700000000}},
      {"invalid UTF-8", "author A \xff <a@example.com> 1700000000 +0000\n",
       RowDetail{"add tests", "why", "A \xef\xbf\xbd", 1700000000}},
      {"colon time", "author A <a@example.com> 2023-01-01T10:00:00 +0000\n", std::nullopt},
  };
  for (const Case& c : cases) {
    // Written as raw commit text, which allows headers that are malformed. It names no parent, so
    // it forms a history of its own beside the root commit.
    std::string id = write_commit(fixture, "tree " + tree + "\n" + c.author + committer + "\nadd\ntests\n\nwhy\n");
    // The branch moves to the new commit on each pass, which keeps the loaded history at two
    // commits: this one and the root.
    fixture.git({"update-ref", "refs/heads/odd", id});
    auto history = load(fixture, 1);
    auto repo = history->repo.local();
    ASSERT_TRUE(repo.has_value());
    auto row = history->row_of(*Oid::from_hex(id));
    ASSERT_TRUE(row.has_value()) << c.name;
    // Starts at false because decode only ever sets it.
    bool unreadable = false;
    auto detail = RowDetail::decode(repo->get(), *history, *row, &unreadable);
    if (c.want) {
      ASSERT_TRUE(detail.has_value()) << c.name << ": " << detail.error().message();
      EXPECT_EQ(*detail, *c.want) << c.name;
    } else {
      EXPECT_FALSE(detail.has_value()) << c.name;
    }
    EXPECT_FALSE(unreadable) << c.name << ": the commit was read, though not understood";
  }
  auto history = load(fixture, 1);
  auto repo = history->repo.local();
  // Two commits give rows 0 and 1, so row 7 has no id and fails before the repository is asked.
  auto out_of_range = RowDetail::decode(repo->get(), *history, 7);
  ASSERT_FALSE(out_of_range.has_value());
  EXPECT_EQ(out_of_range.error().message(), "row 7 is outside the history of 2 commits");
}

// A row-details handler over a repository of 25 commits with loose objects.
struct DetailsFixture {
  zorv_testing::GitRepo repo;
  refresh::ResultReader<RowDetails> reader;
  std::unique_ptr<RowDetailsJob::Handler> handler;
  std::shared_ptr<std::atomic<uint64_t>> generations = std::make_shared<std::atomic<uint64_t>>(0);

  explicit DetailsFixture(uint32_t reads_per_handle = RowDetailsJob::kReadsPerHandle) {
    // Row 0 is the newest commit, so row r holds "commit " followed by 24 - r; the tests below
    // rely on this.
    for (int i = 0; i < 25; ++i) repo.commit_file("a", std::to_string(i), "commit " + std::to_string(i));
    renew(reads_per_handle);
  }
  // A fresh handler over the same repository.
  void renew(uint32_t reads_per_handle = RowDetailsJob::kReadsPerHandle) {
    // The new cell and handler hold no published rows, no rows read ahead and no previous range,
    // so nothing carries over from earlier requests.
    auto [cell, r] = refresh::ResultCell<RowDetails>::create(RowDetails{});
    reader = std::move(r);
    handler = std::make_unique<RowDetailsJob::Handler>(std::move(cell), reads_per_handle);
  }
  JobOutcome ask(std::shared_ptr<const loader::History> h, uint32_t first, uint32_t end) {
    // The token is made with the current generation, so these runs are not superseded.
    return handler->run({std::move(h), first, end}, SupersedeToken(generations, generations->load()));
  }
  // One flag for each entry of the latest published range, true where the row has details.
  std::vector<bool> present() const {
    std::vector<bool> out;
    for (const auto& e : reader.latest()->entries) out.push_back(e.has_value());
    return out;
  }
};

TEST(RowDetailsJob, DecodesOnlyRowsItHasNotPublishedForThisHistory) {
  DetailsFixture f;
  auto history = load(f.repo, 1);
  // The first request has no earlier range to compare with, so nothing past row 14 is read ahead
  // and rows 15 to 19 are still unread below.
  ASSERT_EQ(f.ask(history, 0, 15), JobOutcome::Done);
  EXPECT_EQ(f.reader.latest()->first, 0u);
  EXPECT_EQ(f.reader.latest()->load_number, 1u);
  ASSERT_EQ(f.reader.latest()->entries.size(), 15u);
  EXPECT_EQ(f.reader.latest()->entries[0]->summary, "commit 24");

  // Without the objects only what was published before can be given.
  std::filesystem::rename(f.repo.path() / ".git/objects", f.repo.path() / ".git/objects-away");
  // Rows 10 to 14 come from the range published before; 15 to 19 need a look-up, which now fails
  // and marks them unreadable.
  ASSERT_EQ(f.ask(history, 10, 20), JobOutcome::Done);
  EXPECT_EQ(f.reader.latest()->first, 10u);
  EXPECT_EQ(f.present(), (std::vector<bool>{true, true, true, true, true, false, false, false, false, false}));
  EXPECT_EQ(f.reader.latest()->unreadable, (std::vector<uint32_t>{15, 16, 17, 18, 19}));
  EXPECT_EQ(f.reader.latest()->entries[0]->summary, "commit 14");

  // Another history shares nothing with the last one.
  auto reloaded = std::make_shared<loader::History>(*history);
  reloaded->load_number = 2;
  ASSERT_EQ(f.ask(reloaded, 10, 15), JobOutcome::Done);
  EXPECT_EQ(f.present(), std::vector<bool>(5, false));
  EXPECT_EQ(f.reader.latest()->load_number, 2u);
}

// Under a commit-graph the rows load whatever the object store holds: the rows whose commits
// cannot be read are told apart from the rest, the commit-graph's made-up id among them.
TEST(RowDetailsJob, TellsTheRowsWhoseCommitsCannotBeRead) {
  for (const char* damage : {"pack-truncated", "graph-fake-id"}) {
    SCOPED_TRACE(damage);
    zorv_testing::TempDir dir;
    const auto path = dir / "repo";
    // The script builds the damaged repository at `path`. In the made-up id case its output begins
    // with that id.
    auto made =
        zorv_testing::run({"python3", std::string(std::getenv("ZORV_SOURCE_DIR")) + "/tests/fixtures/damaged-history",
                           path.string(), damage, "--commits", "60"});
    ASSERT_TRUE(made.ok()) << made.err;
    auto history = load(path, 1);
    auto [cell, reader] = refresh::ResultCell<RowDetails>::create(RowDetails{});
    RowDetailsJob::Handler handler(std::move(cell));
    auto generations = std::make_shared<std::atomic<uint64_t>>(0);
    const auto rows = static_cast<uint32_t>(history->row_count);
    ASSERT_EQ(handler.run({history, 0, rows}, SupersedeToken(generations, 0)), JobOutcome::Done);
    const RowDetails& details = *reader.latest();
    ASSERT_EQ(details.entries.size(), rows);
    // Collected from the entries themselves, in ascending order, to check that the handler's own
    // list names exactly the rows without details.
    std::vector<uint32_t> absent;
    for (uint32_t r = 0; r < rows; ++r)
      if (!details.entries[r]) absent.push_back(r);
    EXPECT_FALSE(absent.empty());
    EXPECT_EQ(details.unreadable, absent);
    // The two commits made after the commit-graph are loose, and read.
    EXPECT_EQ(details.entries[0]->summary, "Late 2");
    EXPECT_EQ(details.entries[1]->summary, "Late 1");
    if (std::string(damage) == "graph-fake-id") {
      // A SHA-1 id is 40 hex digits; what follows in the output is left out.
      std::string fake = made.out.substr(0, 40);
      auto fake_row = history->row_of(*Oid::from_hex(fake));
      ASSERT_TRUE(fake_row.has_value());
      EXPECT_EQ(details.unreadable, (std::vector<uint32_t>{*fake_row}));
      EXPECT_TRUE(details.is_unreadable(*fake_row));
    }
  }
}

TEST(RowDetailsJob, ClampsTheRangeAndPublishesNothingWhenSuperseded) {
  DetailsFixture f;
  auto history = load(f.repo, 1);
  // Both ends lie past the 25 rows and clamp to 25: an empty range is published, not an error.
  ASSERT_EQ(f.ask(history, 30, 40), JobOutcome::Done);
  EXPECT_EQ(f.reader.latest()->first, 25u);
  EXPECT_TRUE(f.reader.latest()->entries.empty());
  // The end clamps to 25, leaving rows 20 to 24.
  ASSERT_EQ(f.ask(history, 20, 99), JobOutcome::Done);
  EXPECT_EQ(f.reader.latest()->entries.size(), 5u);

  auto before = f.reader.latest();
  f.generations->store(5);
  // The token carries generation 4 while the counter stands at 5, so the run counts as superseded
  // from the start.
  EXPECT_EQ(f.handler->run({history, 0, 10}, SupersedeToken(f.generations, 4)), JobOutcome::Superseded);
  // Compares pointers: the very same object is still the latest, so nothing was published in
  // between.
  EXPECT_EQ(f.reader.latest(), before);
}

// The reader's handle is renewed as it reads, and what it reads after a renewal is the same.
TEST(RowDetailsJob, RenewsItsHandleAfterSoManyReads) {
  // With a limit of 8, the 25 reads below renew the handle twice: within the run once 16 are
  // counted, and at its end, when the remaining 9 are over the limit. Neither may lose a row.
  DetailsFixture f(8);
  auto history = load(f.repo, 1);
  ASSERT_EQ(f.ask(history, 0, 25), JobOutcome::Done);
  const RowDetails& all = *f.reader.latest();
  ASSERT_EQ(all.entries.size(), 25u);
  for (uint32_t r = 0; r < 25; ++r) {
    ASSERT_TRUE(all.entries[r].has_value()) << r;
    EXPECT_EQ(all.entries[r]->summary, "commit " + std::to_string(24 - r));
  }
  EXPECT_LT(f.handler->reads_since_open(), 8u);
  // Small steps down the history: each run adds at most the three rows asked for and three ahead,
  // and the renewal at its end must bring the count back under 8. The last step is clamped to row
  // 24.
  for (uint32_t first = 0; first < 25; first += 3) {
    ASSERT_EQ(f.ask(history, first, first + 3), JobOutcome::Done);
    EXPECT_LT(f.handler->reads_since_open(), 8u) << first;
  }
}

// The handle closed between requests (memory given back) is opened again by the next one.
TEST(RowDetailsJob, ReadsOnWhenItsHandleWasClosedBetweenRequests) {
  DetailsFixture f;
  auto history = load(f.repo, 1);
  ASSERT_EQ(f.ask(history, 0, 5), JobOutcome::Done);
  EXPECT_EQ(f.handler->reads_since_open(), 5u);
  // The run has given up its lease by now, so its handle is idle and can be closed; a lease held
  // between runs would leave one open.
  close_idle_handles();
  EXPECT_EQ(open_handles(), 0u);
  // Moves down from [0, 5), so rows 15 to 19 are read ahead as well. Had the count gone on from
  // the old handle, it would be 15 at the end.
  ASSERT_EQ(f.ask(history, 10, 15), JobOutcome::Done);
  const RowDetails& rows = *f.reader.latest();
  ASSERT_EQ(rows.entries.size(), 5u);
  for (uint32_t r = 0; r < 5; ++r) {
    ASSERT_TRUE(rows.entries[r].has_value()) << r;
    EXPECT_EQ(rows.entries[r]->summary, "commit " + std::to_string(14 - r));
  }
  // The five rows and the five read ahead past them, counted from the new handle.
  EXPECT_EQ(f.handler->reads_since_open(), 10u);
}

// Requests that move one way are followed by the rows past them: the next request finds them
// decoded even when the objects are gone by then. Requests that do not move read nothing ahead.
TEST(RowDetailsJob, ReadsAheadInTheDirectionTheRequestsMove) {
  struct Case {
    const char* name;
    uint32_t first_a, end_a, first_b, end_b;  // two requests, then one for the rows past them
    uint32_t next_first, next_end;
    size_t ahead;
  };
  // "down near the end" has a span of 8 and would reach row 30, but 25 rows leave only 22 to 24.
  // "up near the top" has a span of 4 above row 3, which leaves 0 to 2. The widened range moves
  // its ends apart, so it has no direction.
  const Case cases[] = {
      {"down", 0, 5, 5, 10, 10, 15, 5},
      {"up", 15, 20, 10, 15, 5, 10, 5},
      {"down near the end", 10, 18, 14, 22, 22, 25, 3},
      {"up near the top", 6, 10, 3, 7, 0, 3, 3},
      {"wider, not moving", 5, 10, 3, 12, 12, 15, 0},
  };
  DetailsFixture f;
  auto history = load(f.repo, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh handler for each case, or rows kept from the one before could answer for it.
    f.renew();
    ASSERT_EQ(f.ask(history, c.first_a, c.end_a), JobOutcome::Done);
    ASSERT_EQ(f.ask(history, c.first_b, c.end_b), JobOutcome::Done);
    EXPECT_EQ(f.handler->rows_ahead(), c.ahead);
    // From here only rows held in memory can be given, so the third request shows what was really
    // read ahead.
    std::filesystem::rename(f.repo.path() / ".git/objects", f.repo.path() / ".git/objects-away");
    ASSERT_EQ(f.ask(history, c.next_first, c.next_end), JobOutcome::Done);
    const RowDetails& next = *f.reader.latest();
    ASSERT_EQ(next.entries.size(), c.next_end - c.next_first);
    for (uint32_t r = c.next_first; r < c.next_end; ++r) {
      const auto& e = next.entries[r - c.next_first];
      // Where nothing was read ahead, the rows must be absent; this also shows that the objects
      // are truly out of reach.
      EXPECT_EQ(e.has_value(), c.ahead != 0) << r;
      if (e) {
        EXPECT_EQ(e->summary, "commit " + std::to_string(24 - r));
      }
    }
    // Put back so that the next case can read again.
    std::filesystem::rename(f.repo.path() / ".git/objects-away", f.repo.path() / ".git/objects");
  }
}

TEST(RowDetailsJob, AnswersOnTheWorkerPool) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "only");
  RowDetailsJob job = RowDetailsJob::create(RepoWorkers::start(2));
  job.request(load(repo, 1), 0, 1);
  refresh::Poll<RowDetails> poll;
  // Waits until the job publishes a range with rows. The assertion leaves the test when a wait
  // brings no value, so the loop doesn't go on without an answer.
  do {
    poll = job.reader().wait_newer(std::chrono::seconds(30));
    ASSERT_TRUE(poll.is_value());
  } while (poll.value->entries.empty());  // the first value may be the initial one
  EXPECT_EQ(poll.value->entries[0]->summary, "only");
  // Pointer equality: the reader and latest() share one published object.
  EXPECT_EQ(job.latest(), poll.value);
}

}  // namespace
}  // namespace zorv_git::history
