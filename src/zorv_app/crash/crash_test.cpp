/*
 * Checks crash reports at two levels. The text tests give the report builders fixed values and
 * compare exact output. The death tests run install and then a failure in a child process through
 * EXPECT_EXIT, and match how the child ended and what it wrote to stderr. Memory changes of the
 * child are lost to the parent, so the report file is what links them: the parent reads it back
 * from the crash-reports folder under the fixture's temporary directory.
 */
#include "zorv_app/crash/crash.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "testing/temp_dir.h"
#include "zorv_app/crash/report.h"
#include "zorv_base/panic.h"
#include "zorv_base/thread.h"
#include "zorv_base/utf8.h"

namespace zorv_app::crash {
namespace {

using ::testing::EndsWith;
using ::testing::Not;

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::MatchesRegex;

// Sixteen bytes hold the ten characters of "YYYY-MM-DD". The view points into the local buffer, so
// it is copied into a string before the function returns.
std::string date_of(int64_t seconds) {
  char buffer[16];
  FixedText text(buffer, sizeof buffer);
  append_utc_date(seconds, text);
  return std::string(text.view());
}

TEST(CrashReportText, DatesAndFileNames) {
  // A time before the epoch must round down to the day that holds it, so -1 is the last day of
  // 1969. The values one second outside years 1 to 9999 and the two INT64 limits must give the
  // nearest date in range.
  const std::pair<int64_t, std::string_view> dates[] = {
      {0, "1970-01-01"},
      {-1, "1969-12-31"},
      {86399, "1970-01-01"},
      {951782400, "2000-02-29"},
      {4107456000, "2100-02-28"},
      {-62135596800, "0001-01-01"},
      {-62135596801, "0001-01-01"},
      {253402300799, "9999-12-31"},
      {253402300800, "9999-12-31"},
      {INT64_MIN, "0001-01-01"},
      {INT64_MAX, "9999-12-31"},
  };
  for (const auto& [seconds, expected] : dates) EXPECT_EQ(date_of(seconds), expected) << seconds;

  char buffer[64];
  FixedText name(buffer, sizeof buffer);
  append_report_file_name(-1, 4242, name);
  EXPECT_EQ(name.view(), "-1-4242.crash");

  // This writes over the buffer that name still views, so name has to be checked before this
  // point.
  FixedText time(buffer, sizeof buffer);
  // One nanosecond before the epoch: the second is -1 and the nanoseconds count forward from it.
  // The fraction is cut to microseconds, not rounded, or it would carry into the next day.
  append_utc_time(-1, 999'999'999, time);
  EXPECT_EQ(time.view(), "1969-12-31T23:59:59.999999Z");
}

TEST(CrashReportText, HeadLines) {
  ReportHead head;
  head.os_pretty_name = "Debian GNU/Linux 12 (bookworm)";
  head.seconds = -1;
  head.thread = "zorv-repo-0";
  head.location = "src/zorv_git/workers.cpp:12:7";
  head.message = "a job ran twice";
  head.anchor = 0x55d0c0a1b2c0;
  char buffer[1024];
  FixedText text(buffer, sizeof buffer);
  append_report_head(head, text);
  // The whole head is compared, so a new version, build date or architecture needs this text
  // changed, and the matching lines in EachFailureLeavesOneReport too.
  EXPECT_EQ(text.view(),
            "Lorvandel crash report\n"
            "Version: 0.11.0 (built 2026-11-22)\n"
            "OS: linux Debian GNU/Linux 12 (bookworm) (x86_64)\n"
            "Time: 1969-12-31 UTC (Unix time -1)\n"
            "Thread: zorv-repo-0\n"
            "Location: src/zorv_git/workers.cpp:12:7\n"
            "Message: a job ran twice\n"
            "Anchor: 0x55d0c0a1b2c0 (zorv_app::crash::install)\n"
            "\n"
            "Backtrace:\n");

  // The message text is still set here, which shows that the flag decides and not an empty
  // message.
  head.has_message = false;
  FixedText without(buffer, sizeof buffer);
  append_report_head(head, without);
  EXPECT_THAT(std::string(without.view()), ContainsRegex("\nMessage: \\(a panic without a message\\)\n"));
}

TEST(CrashReportText, OsReleasePrettyName) {
  // The first matching line wins, and an empty value stays empty instead of turning into the
  // fallback. An indented key, a lower-case key or a longer key does not count.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME=Arch Linux\n", "Arch Linux"},
      {"PRETTY_NAME=  \"Fedora Linux 40\"  \r\nPRETTY_NAME=later\n", "Fedora Linux 40"},
      {"PRETTY_NAME=\n", ""},
      {"NAME=Alpine\n PRETTY_NAME=indented\npretty_name=lower\nPRETTY_NAME_X=other\n", "unknown version"},
      {"", "unknown version"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(os_pretty_name(text), expected) << text;
}

// The report a crashed child left, split into lines.
struct Report {
  std::string name;
  std::string text;
  // Without their line feeds; text after the last line feed is left out.
  std::vector<std::string> lines;
};

// With the error code, a folder that does not exist gives an empty list instead of an exception.
// The order of the files is unspecified.
std::vector<fs::path> report_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) files.push_back(entry.path());
  return files;
}

// EXPECT does not end the test, so an empty folder returns an empty report. Callers must assert
// the number of lines before they index into them.
Report only_report(const fs::path& folder) {
  std::vector<fs::path> files = report_files(folder);
  EXPECT_EQ(files.size(), 1u);
  if (files.empty()) return {};
  Report report{files[0].filename(), zorv_testing::read_file(files[0]), {}};
  std::string_view rest = report.text;
  for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
    report.lines.emplace_back(rest.substr(0, end));
  }
  return report;
}

// True for a signal and for a non-zero exit code, so a test using it does not fix how the child
// dies, just that it does not exit with 0.
bool failed(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

// The sanitizers are kept out so that the store itself faults. Without inlining the function keeps
// a frame of its own, which the scenarios look for by name in the backtrace.
__attribute__((no_sanitize("address", "undefined"), noinline)) void write_null() {
  // Written through a pointer the optimiser cannot see is null.
  static int* volatile null_pointer = nullptr;
  *static_cast<volatile int*>(null_pointer) = 1;
}

// Deeper and deeper until the stack runs out.
__attribute__((noinline)) int overflow(int depth) {
  // Each call takes at least 4096 bytes of stack, and volatile keeps the array from being
  // optimised away.
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  // The first call passes 0, so the stack ends before this is taken; it gives the recursion a path
  // that returns.
  if (frame[0] == 1 && depth < 0) return frame[0];
  // The addition after the call keeps it from being a tail call, which could reuse one frame and
  // loop without using up the stack.
  return overflow(depth + 1) + frame[0];
}

// Keeps the main thread alive while a detached thread fails. If it returned, the child could leave
// the tested statement before the crash happened.
[[noreturn]] void park() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// One way to crash and what must be found afterwards. The failure runs in the child; the other
// fields are compared in the parent, the thread name literally and the patterns as regular
// expressions.
struct Scenario {
  std::string name;
  std::function<void()> fail;
  std::string thread;
  std::string location;  // regex
  std::string message;  // regex
  std::string in_backtrace;  // a frame that must be there
  std::string stderr_regex;
  // When false, any end other than exit code 0 is accepted, as for the signal scenarios.
  bool killed_by_abort = true;
};

class CrashDeathTest : public ::testing::Test {
 protected:
  // Has to name the same subfolder that install makes under the state folder.
  fs::path folder() const { return state_.path() / "crash-reports"; }
  zorv_testing::TempDir state_;
};

TEST_F(CrashDeathTest, EachFailureLeavesOneReport) {
  // Panics append a column pattern to this, while exceptions and signals append ":0".
  const std::string here = ".*crash_test\\.cpp:[0-9]+";
  const Scenario scenarios[] = {
      {"panic on a named thread",
       [] {
         zorv_base::spawn_detached("zorv-git-op", [] { zorv_base::panic("the queue lost an operation"); });
         park();
       },
       "zorv-git-op", here + ":[0-9]+", "the queue lost an operation", "zorv_base::panic",
       "thread 'zorv-git-op' panicked at .*crash_test.cpp:[0-9]+:[0-9]+:\nthe queue lost an operation\n"},
      {"panic on an unnamed thread", [] { std::thread([] { zorv_base::panic("no name"); }).join(); }, "(unnamed)",
       here + ":[0-9]+", "no name", "zorv_base::panic", "thread '<unnamed>' panicked at .*\nno name\n"},
      {"panic on the main thread", [] { zorv_base::panic("on main"); }, "main", here + ":[0-9]+", "on main",
       "zorv_base::panic", "thread 'main' panicked at .*\non main\n"},
      {"uncaught exception",
       [] { std::thread([] { throw std::runtime_error("the store answered twice"); }).join(); }, "(unnamed)",
       here + ":0", "the store answered twice", "__cxa_throw",
       "thread '<unnamed>' panicked with an uncaught exception:\nthe store answered twice\n"},
      {"exception that is no std::exception", [] { std::thread([] { throw 7; }).join(); }, "(unnamed)", here + ":0",
       "\\(a panic without a message\\)", "__cxa_throw", "panicked with an uncaught exception:\n\\(a panic without a message\\)"},
      {"null pointer", [] { write_null(); }, "main", here + ":0",
       "fatal signal SIGSEGV: invalid memory reference at 0x0", "write_null",
       "thread 'main' received a fatal signal:\nfatal signal SIGSEGV: invalid memory reference at 0x0\n", false},
      {"null pointer on a worker",
       [] {
         zorv_base::spawn_detached("zorv-repo-2", [] { write_null(); });
         park();
       },
       "zorv-repo-2", here + ":0", "fatal signal SIGSEGV: invalid memory reference at 0x0", "write_null",
       "thread 'zorv-repo-2' received a fatal signal:\n", false},
      {"stack overflow on a worker (the handler runs on its own stack)",
       [] {
         zorv_base::spawn_detached("zorv-refresh", [] { overflow(0); });
         park();
       },
       "zorv-refresh", here + ":0", "fatal signal SIGSEGV: invalid memory reference at 0x[0-9a-f]+", "overflow",
       "thread 'zorv-refresh' received a fatal signal:\n", false},
  };
  // The parent works out the address and the child prints its own. They agree when the child is a
  // fork of this process and so shares its load address.
  const std::string anchor = fmt::format("Anchor: 0x{:x} (zorv_app::crash::install)", reinterpret_cast<uintptr_t>(&install));
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // Removes the report of the scenario before, or only_report would count two files.
    fs::remove_all(folder());
    // Runs in the child alone, so the parent never installs a hook and each scenario starts
    // without one.
    auto run = [&] {
      install(state_.path());
      s.fail();
    };
    // The log line comes first in the pattern, so the report must be written before the failure is
    // printed to stderr.
    std::string written = "ERROR zorv_app::crash: crash report written report=" + folder().string() + "/[0-9]+-[0-9]+\\.crash\n";
    if (s.killed_by_abort) {
      EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGABRT), written + "(.|\n)*" + s.stderr_regex);
    } else {
      EXPECT_EXIT(run(), failed, written + "(.|\n)*" + s.stderr_regex);
    }

    Report report = only_report(folder());
    // Ten head lines, 0 to 9, and at least one line of backtrace.
    ASSERT_GE(report.lines.size(), 11u) << report.text;
    ASSERT_THAT(report.name, MatchesRegex("-?[0-9]+-[0-9]+\\.crash"));
    // The parent cannot know the second of the crash, so it takes it from the file name and checks
    // the Time line against it. Splitting at the last dash keeps a leading minus sign:
    // "-1-4242.crash" gives -1.
    int64_t seconds = std::stoll(report.name.substr(0, report.name.rfind('-')));
    EXPECT_EQ(report.lines[0], "Lorvandel crash report");
    EXPECT_EQ(report.lines[1], "Version: 0.11.0 (built 2026-11-22)");
    EXPECT_THAT(report.lines[2], MatchesRegex("OS: linux .* \\(x86_64\\)"));
    EXPECT_EQ(report.lines[3], fmt::format("Time: {} UTC (Unix time {})", date_of(seconds), seconds));
    EXPECT_EQ(report.lines[4], "Thread: " + s.thread);
    EXPECT_THAT(report.lines[5], MatchesRegex("Location: " + s.location));
    EXPECT_THAT(report.lines[6], MatchesRegex("Message: " + s.message));
    EXPECT_EQ(report.lines[7], anchor);
    EXPECT_EQ(report.lines[8], "");
    EXPECT_EQ(report.lines[9], "Backtrace:");
    EXPECT_THAT(report.text, ContainsRegex("\n +[0-9]+: 0x[0-9a-f]+ - .*" + s.in_backtrace));
    // At least one frame must resolve to a line of this source, so the test binary needs line
    // information.
    EXPECT_THAT(report.text, ContainsRegex("\n +at .*crash_test\\.cpp:[0-9]+\n"));
    EXPECT_THAT(report.text, EndsWith("\n"));
    EXPECT_THAT(report.text, Not(EndsWith(" \n")));
    EXPECT_THAT(report.text, Not(EndsWith("\n\n")));
    EXPECT_TRUE(zorv_base::is_valid_utf8(report.text));
  }
}

TEST_F(CrashDeathTest, TwoPanicsAtOnceLeaveOneReport) {
  auto run = [&] {
    install(state_.path());
    // A static can be used in the thread lambdas without a capture. The barrier lets both threads
    // go on only when both have arrived, so their panics overlap.
    static std::barrier together(2);
    for (const char* name : {"zorv-repo-0", "zorv-repo-1"}) {
      // Copies a pointer to a string literal, which stays valid after the loop moves on.
      zorv_base::spawn_detached(name, [name] {
        together.arrive_and_wait();
        zorv_base::panic(fmt::format("{} gave up", name));
      });
    }
    park();
  };
  // Both messages must reach stderr, in either order, although one thread alone gets its report
  // written.
  EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGABRT),
              "(.|\n)*(zorv-repo-0 gave up(.|\n)*zorv-repo-1 gave up|zorv-repo-1 gave up(.|\n)*zorv-repo-0 gave up)");
  Report report = only_report(folder());
  ASSERT_GE(report.lines.size(), 7u);
  EXPECT_THAT(report.lines[4], MatchesRegex("Thread: zorv-repo-[01]"));
  // Dropping the eight characters of "Thread: " leaves the name, so a report that mixed one
  // thread's name with the other's message would fail here.
  EXPECT_EQ(report.lines[6], "Message: " + report.lines[4].substr(8) + " gave up");
}

TEST_F(CrashDeathTest, AFolderThatCannotBeMadeSkipsTheReport) {
  // A regular file stands where a parent folder is needed, so making the folder fails with "Not a
  // directory" whatever rights the user has.
  zorv_testing::write_file(state_.path() / "file", "");
  fs::path state = state_.path() / "file" / "state";
  EXPECT_EXIT(
      {
        install(state);
        zorv_base::panic("nowhere to write");
      },
      ::testing::KilledBySignal(SIGABRT),
      "ERROR zorv_app::crash: the crash report could not be written error=Not a directory\n"
      "(.|\n)*thread 'main' panicked at .*\nnowhere to write\n");
  // The same failure on the signal path: the missing report must not keep the fatal signal from
  // being described.
  EXPECT_EXIT(
      {
        install(state);
        write_null();
      },
      failed,
      "ERROR zorv_app::crash: the crash report could not be written error=Not a directory\n"
      "(.|\n)*received a fatal signal:\nfatal signal SIGSEGV");
}

TEST_F(CrashDeathTest, InstallsOnceAndOnlyWithAStateFolder) {
  EXPECT_EXIT(
      {
        install(std::nullopt);
        if (crash::folder()) std::_Exit(1);
        install(state_.path() / "first");
        install(state_.path() / "second");
        std::_Exit(crash::folder() == state_.path() / "first" / "crash-reports" ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
  // Without a hook a panic only prints the default message.
  EXPECT_EXIT(
      {
        install(std::nullopt);
        zorv_base::panic("unreported");
      },
      ::testing::KilledBySignal(SIGABRT), "thread 'main' panicked at .*\nunreported\n");
  EXPECT_TRUE(report_files(folder()).empty());
}

}  // namespace
}  // namespace zorv_app::crash
