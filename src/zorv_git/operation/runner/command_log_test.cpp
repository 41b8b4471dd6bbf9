#include "zorv_git/operation/runner/command_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zorv_base/utf8.h"
#include "zorv_git/cli/redact.h"

namespace zorv_git::operation {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

CommandFinished finished(std::string stderr_text = {}) { return CommandFinished{std::move(stderr_text), {}, 0, 1ms}; }

TEST(CommandLog, KeepsTheLatestRecordsUpToItsCapacity) {
  auto log = CommandLog::create(1000);
  for (int i = 0; i < 1001; ++i) log->begin("git", {"status"}, "/repo", false);
  auto records = log->records();
  ASSERT_EQ(records.size(), 1000u);
  EXPECT_EQ(records.front()->id, 2u);
  EXPECT_EQ(records.back()->id, 1001u);

  auto reader = log->reader();
  ASSERT_TRUE(reader.wait_newer(0ms).is_value());
  log->finish(1, finished());
  EXPECT_TRUE(reader.wait_newer(0ms).is_pending()) << "finishing a dropped record publishes nothing";
  log->finish(1001, finished());
  auto published = reader.wait_newer(0ms);
  ASSERT_TRUE(published.is_value());
  EXPECT_TRUE(published.value->back()->finish.has_value());
  EXPECT_FALSE(published.value->front()->finish.has_value());

  auto tiny = CommandLog::create(0);
  tiny->begin("git", {"a"}, "/", false);
  tiny->begin("git", {"b"}, "/", true);
  ASSERT_EQ(tiny->records().size(), 1u);
  EXPECT_EQ(tiny->records()[0]->args, std::vector<std::string>{"b"});
  EXPECT_TRUE(tiny->records()[0]->background);
}

TEST(CommandLog, CompletingReplacesTheRecordInPlaceAndOldListsKeepTheRunningOne) {
  auto log = CommandLog::create(10);
  uint64_t first = log->begin("git", {"fetch"}, "/repo", false);
  log->begin("git", {"status"}, "/repo", true);
  auto before = log->records();
  log->finish(first, CommandStartFailed{"No such file or directory"});
  auto after = log->records();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]->id, first);
  EXPECT_EQ(std::get<CommandStartFailed>(*after[0]->finish).message, "No such file or directory");
  EXPECT_FALSE(before[0]->finish.has_value());
  EXPECT_EQ(before[1], after[1]) << "unchanged records are shared, not copied";
  EXPECT_GE(after[0]->started.time_since_epoch().count(), 1);
}

TEST(CommandLog, CutsStandardErrorAtACharacterBoundary) {
  auto log = CommandLog::create(10);
  // "é" takes bytes 16384 and 16385 (counting from 1): the cut falls inside it.
  std::string text = std::string(16383, 'a') + "\xC3\xA9" + std::string(3615, 'b');
  uint64_t id = log->begin("git", {"x"}, "/", false);
  log->finish(id, finished(text));
  EXPECT_EQ(std::get<CommandFinished>(*log->records()[0]->finish).stderr_text, std::string(16383, 'a'));

  uint64_t short_id = log->begin("git", {"x"}, "/", false);
  log->finish(short_id, finished("small"));
  EXPECT_EQ(std::get<CommandFinished>(*log->records()[1]->finish).stderr_text, "small");
}

TEST(CommandLog, RecordsNoCredentials) {
  auto log = CommandLog::create(10);
  uint64_t id = log->begin("git", {"push", "https://me:hunter2@host/r.git", "main"}, "/repo", false);
  log->finish(id, CommandFinished{"To https://me:hunter2@host/r.git", "https://me:hunter2@host/r.git", 0, 1ms});
  auto record = log->records()[0];
  EXPECT_EQ(record->plain_line(), "git push https://***@host/r.git main");
  const auto& done = std::get<CommandFinished>(*record->finish);
  EXPECT_EQ(done.stderr_text, "To https://***@host/r.git");
  EXPECT_EQ(done.stdout_excerpt, "https://***@host/r.git");
}

// The log redacts only the start it keeps, yet keeps what redacting all of it would: an
// address across the cut is hidden, and credentials that shrink make room for more text.
TEST(CommandLog, KeepsTheStartOfTheRedactedTextWhateverTheCutMeets) {
  std::string shrinking;
  for (int i = 0; i < 100; ++i) shrinking += "https://u:" + std::string(200, 'x') + "@h ";
  for (int i = 0; i < 4000; ++i) shrinking += "word ";
  const std::pair<const char*, std::string> cases[] = {
      {"an address across the cut", std::string(16370, 'a') + " https://me:hunter2@host/r.git tail"},
      {"credentials that shrink", shrinking},
      {"one word longer than the cut", "https://me:hunter2@" + std::string(40000, 'h')},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    auto log = CommandLog::create(10);
    uint64_t id = log->begin("git", {"x"}, "/", false);
    log->finish(id, finished(text));
    const std::string& kept = std::get<CommandFinished>(*log->records()[0]->finish).stderr_text;
    EXPECT_EQ(kept, std::string(zorv_base::utf8_prefix(cli::redact_credentials(text), kLogStderrBytes)));
    EXPECT_THAT(kept, Not(HasSubstr("hunter2")));
    EXPECT_EQ(kept.size(), kLogStderrBytes);
  }
}

TEST(CommandRecord, ShellAndPlainLines) {
  CommandRecord record{1, "git", {"commit", "-m", "it's done"}, "/home/a b/repo", {}, false, std::nullopt};
  EXPECT_EQ(record.shell_line(true), "git -C '/home/a b/repo' commit -m 'it'\\''s done'");
  EXPECT_EQ(record.shell_line(false), "git commit -m 'it'\\''s done'");
  EXPECT_EQ(record.plain_line(), "git commit -m it's done");

  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"", "''"},
      {"a'b", "'a'\\''b'"},
      {"feature/x-1.2", "feature/x-1.2"},
      {"-_=+:,./@%^", "-_=+:,./@%^"},
      {"a b", "'a b'"},
      {"$HOME", "'$HOME'"},
      {"*", "'*'"},
      {"\xC3\xA9", "'\xC3\xA9'"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_quote(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace zorv_git::operation
