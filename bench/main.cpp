/*
 * Dispatches the benchmark commands and holds the measuring tools they share. Command objects fill
 * a registry while static objects are constructed, so main finds the table complete and runs the
 * entry named by the first argument, whose return value becomes the exit status. The helpers read
 * memory from /proc, CPU time from the system clocks, and time git as a child process, so that a
 * command can set its own timings beside git's.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "bench.h"

namespace bench {

namespace {

struct Entry {
  std::string usage;
  std::function<int(std::span<const std::string>)> run;
};

// The map is made on first use, because Command objects in other source files may be constructed
// before this file's own statics.
std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> commands;
  return commands;
}

// The colon keeps a name from matching a longer field; stoul skips the padding and stops before
// the unit. A missing field gives 0.
size_t status_field_kb(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::string prefix = std::string(name) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoul(line.substr(prefix.size()));
  }
  return 0;
}

}  // namespace

Command::Command(std::string name, std::string usage, std::function<int(std::span<const std::string>)> run) {
  registry()[std::move(name)] = Entry{std::move(usage), std::move(run)};
}

// The first occurrence wins. A name that comes last has no value after it and yields the fallback.
std::string option(std::span<const std::string> args, std::string_view name, std::string fallback) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return fallback;
}

// Options that take no value.
constexpr std::string_view kSwitches[] = {"--git",  "--frames-log",   "--detail", "--one-paragraph",
                                          "--tig", "--cold-shaders", "--scroll"};

bool flag(std::span<const std::string> args, std::string_view name) {
  return std::find(args.begin(), args.end(), name) != args.end();
}

// An argument starting with "--" takes the next one with it unless kSwitches lists it, so a new
// switch must be added there or it swallows a path. For example, "repo --runs 3 --git" leaves only
// "repo".
std::vector<std::string> positional(std::span<const std::string> args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (std::find(std::begin(kSwitches), std::end(kSwitches), args[i]) != std::end(kSwitches)) continue;
    if (args[i].rfind("--", 0) == 0) {
      ++i;
      continue;
    }
    out.push_back(args[i]);
  }
  return out;
}

size_t peak_rss_bytes() { return status_field_kb("VmHWM") * 1024; }
size_t rss_bytes() { return status_field_kb("VmRSS") * 1024; }

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Wall time includes starting the process; CPU time is the child's user plus system time, as wait4
// reports it. A failed fork, wait or exec, or a nonzero exit, returns a default Timing.
Timing time_git(const std::string& folder, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"git", "-C", folder};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, which must not grow or change from here on.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp("git", argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return {};
  }
  Timing t;
  t.wall_ms = ms_since(start);
  t.cpu_ms = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return t;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Takes elements without averaging: of 20 sorted values the median is index 10 and the 95th
// percentile index 19, the largest.
Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values[std::min(values.size() - 1, values.size() * 95 / 100)]};
}

void print_side_by_side(const char* name, const std::vector<Timing>& ours, const std::vector<Timing>& git) {
  auto medians = [](const std::vector<Timing>& runs) {
    std::vector<double> wall, cpu;
    for (const Timing& t : runs) {
      wall.push_back(t.wall_ms);
      cpu.push_back(t.cpu_ms);
    }
    return Timing{median(wall), median(cpu)};
  };
  // The least of each: on a loaded machine the fastest run is the one least disturbed.
  auto least = [](const std::vector<Timing>& runs) {
    // -1 means no value yet. The two minimums are taken separately and may come from different
    // runs.
    Timing t{-1, -1};
    for (const Timing& r : runs) {
      if (t.wall_ms < 0 || r.wall_ms < t.wall_ms) t.wall_ms = r.wall_ms;
      if (t.cpu_ms < 0 || r.cpu_ms < t.cpu_ms) t.cpu_ms = r.cpu_ms;
    }
    return t;
  };
  auto line = [&](const char* which, const Timing& a, const Timing& b) {
    std::printf("%s %s ours_ms=%.1f git_ms=%.1f ours_per_git=%.2f | cpu ours_ms=%.1f git_ms=%.1f ours_per_git=%.2f\n",
                name, which, a.wall_ms, b.wall_ms, b.wall_ms > 0 ? a.wall_ms / b.wall_ms : 0.0, a.cpu_ms, b.cpu_ms,
                b.cpu_ms > 0 ? a.cpu_ms / b.cpu_ms : 0.0);
  };
  line("median", medians(ours), medians(git));
  line("min", least(ours), least(git));
  std::fflush(stdout);
}

}  // namespace bench

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto& commands = bench::registry();
  if (args.empty() || !commands.count(args[0])) {
    std::fprintf(stderr, "usage: zorv-bench <command> ...\n");
    for (const auto& [name, entry] : commands) std::fprintf(stderr, "  zorv-bench %s\n", entry.usage.c_str());
    return 2;
  }
  const auto& entry = commands.at(args[0]);
  // The command sees only what follows its name.
  return entry.run(std::span<const std::string>(args).subspan(1));
}
