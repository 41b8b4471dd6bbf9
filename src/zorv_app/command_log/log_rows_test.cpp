/*
 * Checks the list the command log panel draws and the texts of its cells. Records are made by
 * hand, so no command runs, and a built list is reduced to short strings so that a test can
 * compare a whole layout at once. Most tests run tables of cases through the functions that build
 * rows, details or cells. The last one follows a single DetailCache through a series of builds.
 */
#include "zorv_app/command_log/log_rows.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zorv_app::command_log {
namespace {

using namespace std::chrono_literals;
using zorv_git::operation::CommandFinished;
using zorv_git::operation::CommandStartFailed;

// The record counts as still running, because finish stays unset. With the same folder and program
// in each, the number of detail lines depends on the outcome alone.
std::shared_ptr<const CommandRecord> record(uint64_t id, bool background, std::vector<std::string> args = {"status"}) {
  auto r = std::make_shared<CommandRecord>();
  r->id = id;
  r->program = "git";
  r->args = std::move(args);
  r->folder = "/srv/repo";
  r->background = background;
  return r;
}

// Returned by value, so a test can use it directly or publish it under a new pointer. The id is 1
// each time, and the 1500 ms are what the duration cell shows as "1.5 s". An empty code is a
// command that ended without an exit code.
CommandRecord finished(std::string err, std::string out, std::optional<int32_t> code = 0) {
  CommandRecord r = *record(1, false, {"log", "--oneline"});
  r.finish = CommandFinished{std::move(err), std::move(out), code, 1500ms};
  return r;
}

// Only the texts are compared; the monospace flag is dropped here and needs its own check.
std::vector<std::string> texts(const std::vector<DetailEntry>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.emplace_back(l.text.view());
  return out;
}

// The ids of the record entries, with "+n" for the detail lines that follow one.
std::vector<std::string> layout(const LogRows& rows) {
  std::vector<std::string> out;
  size_t details = 0;
  // A count is written when the next record starts or the list ends, and a count of zero writes
  // nothing. Record 2 with three details between records 3 and 1 gives "3", "2", "+3", "1".
  auto flush = [&] {
    if (details) out.push_back("+" + std::to_string(details));
    details = 0;
  };
  for (const auto& entry : rows.entries) {
    if (const auto* r = std::get_if<RecordEntry>(&entry)) {
      flush();
      // The entry holds an index into the rows, not an id; at() throws on a wrong index instead of
      // reading past the end.
      out.push_back(std::to_string(rows.rows.at(r->row)->id));
    } else {
      ++details;
    }
  }
  // Without this call the details of the last record would be missing.
  flush();
  return out;
}

TEST(LogRows, FilterOrderCountsAndEmptyTexts) {
  const CommandRecords log = {record(1, false), record(2, true), record(3, false)};
  // The log goes in oldest first and comes out newest first.
  EXPECT_EQ(layout(build_rows(log, CommandLogFilter::All, {}, {})), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(layout(build_rows(log, CommandLogFilter::User, {}, {})), (std::vector<std::string>{"3", "1"}));
  EXPECT_EQ(layout(build_rows(log, CommandLogFilter::Background, {}, {})), (std::vector<std::string>{"2"}));

  const CommandRecords background_only = {record(1, true)};
  LogRows none = build_rows(background_only, CommandLogFilter::User, {}, {});
  EXPECT_TRUE(none.entries.empty());
  EXPECT_EQ(count_text(none.rows.size()), "0 commands");
  EXPECT_EQ(count_text(1), "1 command");
  EXPECT_EQ(count_text(2), "2 commands");
  EXPECT_EQ(empty_text(CommandLogFilter::All), "No Git command has run yet");
  EXPECT_EQ(empty_text(CommandLogFilter::User), "No Git command has run for you yet");
  EXPECT_EQ(empty_text(CommandLogFilter::Background), "No Git command has run in the background yet");
}

TEST(LogRows, TheSelectedRowUnfoldsAndAFilteredOutOneIsForgotten) {
  const CommandRecords log = {record(1, false), record(2, true), record(3, false)};
  // The selection is a record id, not a position: id 2 is at index 1 of the rows 3, 2, 1.
  LogRows rows = build_rows(log, CommandLogFilter::All, 2, {});
  EXPECT_EQ(rows.selected, 2u);
  // Folder, command line, "Still running".
  EXPECT_EQ(layout(rows), (std::vector<std::string>{"3", "2", "+3", "1"}));

  // Each build gets the selection the one before returned. The User filter leaves out record 2 and
  // clears it, so going back to All does not unfold it again.
  LogRows user = build_rows(log, CommandLogFilter::User, rows.selected, {});
  EXPECT_EQ(user.selected, std::nullopt);
  EXPECT_EQ(layout(build_rows(log, CommandLogFilter::All, user.selected, {})), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(build_rows({}, CommandLogFilter::All, 7, {}).selected, std::nullopt) << "no rows, no selection";
}

TEST(LogRows, TextsBecomeLinesCutAfterTwoHundred) {
  std::string long_text;
  // The text ends in a line feed, which adds no empty line: 250 lines, of which 200 are kept and
  // one more entry tells of the other 50.
  for (int i = 0; i < 250; ++i) long_text += "line " + std::to_string(i) + "\n";
  std::vector<DetailEntry> lines;
  append_text_lines(long_text, lines);
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(lines[199].text.view(), "line 199");
  EXPECT_TRUE(lines[199].monospace);
  EXPECT_EQ(lines[200].text.view(), "… 50 more lines: copy the output to see them");
  EXPECT_FALSE(lines[200].monospace);

  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // An empty line between two others is an entry of its own, while an empty text gives none.
  const Case cases[] = {
      {"a\r\nb\n", {"a", "b"}},
      {"a\tb", {"a    b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb\n", {"a\rb"}},  // only a carriage return before a line feed goes
      {"", {}},
  };
  for (const Case& c : cases) {
    // A fresh vector for each case, since append_text_lines adds to what is already there.
    std::vector<DetailEntry> got;
    append_text_lines(c.text, got);
    EXPECT_EQ(texts(got), c.lines) << c.text;
  }
}

TEST(LogRows, DetailsByOutcome) {
  // The argument with a space shows that the command line quotes it.
  CommandRecord running = *record(1, false, {"commit", "-m", "two words"});
  CommandRecord refused = running;
  refused.finish = CommandStartFailed{"git could not be run\nNo such file"};
  struct Case {
    CommandRecord record;
    std::vector<std::string> lines;
  };
  // Standard error comes before standard output, and each heading appears only when its stream has
  // text. A start failure's message is split into lines just as output is.
  const Case cases[] = {
      {running, {"In /srv/repo", "git commit -m 'two words'", "Still running"}},
      {refused, {"In /srv/repo", "git commit -m 'two words'", "It could not be started", "git could not be run", "No such file"}},
      {finished("", ""), {"In /srv/repo", "git log --oneline", "It wrote nothing"}},
      {finished("warn\n", "abc\ndef\n"),
       {"In /srv/repo", "git log --oneline", "stderr", "warn", "stdout (its start)", "abc", "def"}},
      {finished("", "abc"), {"In /srv/repo", "git log --oneline", "stdout (its start)", "abc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(detail_lines(c.record, std::nullopt)), c.lines);
}

TEST(LogRows, TheHomeFolderIsWrittenAsATilde) {
  struct Case {
    std::string folder;
    std::optional<std::string> home;
    std::string line;
  };
  // "/home/ab" shows that the home folder must match up to a folder boundary, not just as a prefix
  // of the text. A slash at its end makes no difference, and an empty home counts as unknown.
  const Case cases[] = {
      {"/home/a", "/home/a", "In ~"},
      {"/home/a/src/app", "/home/a", "In ~/src/app"},
      {"/home/a/src/app", "/home/a/", "In ~/src/app"},
      {"/home/ab", "/home/a", "In /home/ab"},
      {"/srv/repo", "/home/a", "In /srv/repo"},
      {"/home/a/src", std::nullopt, "In /home/a/src"},
      {"/home/a/src", "", "In /home/a/src"},
  };
  for (const Case& c : cases) EXPECT_EQ(folder_line(c.folder, c.home), c.line) << c.folder;
}

TEST(LogRows, CellTexts) {
  struct Duration {
    std::chrono::nanoseconds value;
    std::string text;
  };
  // Below a second the value is cut to whole milliseconds, so 999999 us is not rounded up to 1000
  // ms. 59960 ms is still under a minute and so stays in seconds, where rounding shows 60.0.
  // Minutes do not turn into hours.
  const Duration durations[] = {
      {999ms, "999 ms"}, {999999us, "999 ms"}, {1s, "1.0 s"},         {1240ms, "1.2 s"},
      {59960ms, "60.0 s"}, {61s, "1 min 1 s"}, {1h, "60 min 0 s"}, {0ns, "0 ms"},
  };
  for (const auto& d : durations) EXPECT_EQ(duration_text(d.value), d.text);

  using Clock = std::chrono::system_clock;
  // 20000 whole days after 1970 plus 23:59:30, so the time of day is known without a calendar.
  const Clock::time_point late = Clock::time_point(std::chrono::seconds(86400 * 20000 + 23 * 3600 + 59 * 60 + 30));
  EXPECT_EQ(start_time_text(late, 0), "23:59:30");
  // One hour ahead runs past midnight and wraps to the next day.
  EXPECT_EQ(start_time_text(late, 3600), "00:59:30");
  // 30 s less 3600 s is -3570 s, which wraps to 82830 s, or 23:00:30. Only a start before 1970
  // counts as 0, not a shifted time that falls below it.
  EXPECT_EQ(start_time_text(Clock::time_point(std::chrono::seconds(30)), -3600), "23:00:30");
  EXPECT_EQ(start_time_text(Clock::time_point(std::chrono::seconds(-5000)), 0), "00:00:00") << "before 1970 is 0";

  CommandRecord running = *record(1, false);
  CommandRecord refused = running;
  refused.finish = CommandStartFailed{"no git"};
  struct Status {
    CommandRecord record;
    StatusCell cell;
    std::string duration;
  };
  // A command that could not start has an outcome but no duration, so its cell is as empty as that
  // of a running one. A command without an exit code still shows how long it ran.
  const Status statuses[] = {
      {running, {"running…", StatusTone::Normal}, ""},
      {refused, {"not started", StatusTone::Danger}, ""},
      {finished("", "", 0), {"exit 0", StatusTone::Faint}, "1.5 s"},
      {finished("", "", 1), {"exit 1", StatusTone::Danger}, "1.5 s"},
      {finished("", "", std::nullopt), {"stopped", StatusTone::Danger}, "1.5 s"},
  };
  for (const auto& s : statuses) {
    EXPECT_EQ(status_cell(s.record), s.cell);
    EXPECT_EQ(duration_cell(s.record), s.duration);
  }
}

TEST(LogRows, TheSelectedDetailsAreBuiltOncePerRecordAndHome) {
  auto selected = std::make_shared<CommandRecord>(finished("one\ntwo\n", ""));
  CommandRecords log = {selected};
  DetailCache cache;
  // The text of the details' first line, by identity: the same block means it was not built again.
  auto first_line = [](const LogRows& rows) -> const char* {
    for (const auto& entry : rows.entries)
      if (const auto* line = std::get_if<DetailEntry>(&entry)) return line->text.view().data();
    return nullptr;
  };
  const LogRows first = build_rows(log, CommandLogFilter::All, 1, std::string("/home/a"), &cache);
  // The five are the folder, the command line, the "stderr" heading, "one" and "two".
  EXPECT_EQ(layout(first), (std::vector<std::string>{"1", "+5"}));
  // The pointer stays valid for the later comparison because first lives to the end of the test.
  const char* built = first_line(first);

  log.push_back(record(2, false));  // a new record each frame
  const LogRows next = build_rows(log, CommandLogFilter::All, 1, std::string("/home/a"), &cache);
  EXPECT_EQ(layout(next), (std::vector<std::string>{"2", "1", "+5"}));
  EXPECT_EQ(first_line(next), built) << "kept, not built again";

  // Another home folder, or the record published again (it finished, say), builds them anew.
  const LogRows moved = build_rows(log, CommandLogFilter::All, 1, std::string("/srv"), &cache);
  // Entries 0 and 1 are the rows of records 2 and 1, so entry 2 is the folder line.
  EXPECT_EQ(std::get<DetailEntry>(moved.entries.at(2)).text.view(), "In ~/repo");
  // The id is still 1 but the object is new: the cache goes by the published record, not by its
  // id. One line of output less leaves four details.
  log[0] = std::make_shared<CommandRecord>(finished("three\n", ""));
  const LogRows again = build_rows(log, CommandLogFilter::All, 1, std::string("/srv"), &cache);
  EXPECT_EQ(layout(again), (std::vector<std::string>{"2", "1", "+4"}));
  EXPECT_EQ(texts(cache.lines), texts(detail_lines(*log[0], std::string("/srv"))));
}

}  // namespace
}  // namespace zorv_app::command_log
