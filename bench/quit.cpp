// zorv-bench quit <zorv> [<repo>] [--runs N] [--work-seconds S]: how long the program takes to
// quit. Each of N runs (7 by default) starts it under an X server of its own (Xvfb) in a fresh
// home folder, on the repository (on the welcome screen without one), waits for its first rows
// (its window), and works in it for S seconds (60 by default) with real input (xdotool): in
// turn it selects commits with the keyboard and pages down, opens a commit's diff and steps
// through its files, searches, clicks a row and scrolls with the wheel. Right after the last
// step (the keys of which xdotool has sent) it presses Ctrl+Q and times
//   quit_ms  from the key press to the end of the process, which must exit with status 0;
// one line per run, then their median with the target quit_ms <= 250. The runs share a cache
// folder, so that the GL driver finds its compiled shaders as on every start but the first.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "x_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kTargetMs = 250;

// One xdotool reading its commands from a pipe, one a line, so that a command costs no start
// of a process and the key press is sent the moment it is written.
class Xdotool {
 public:
  explicit Xdotool(const std::vector<std::string>& env) {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      for (const auto& pair : env) putenv(const_cast<char*>(pair.c_str()));
      // Its answers come a line at a time, not when its output buffer fills.
      execlp("stdbuf", "stdbuf", "-oL", "xdotool", "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Xdotool() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Xdotool(const Xdotool&) = delete;
  Xdotool& operator=(const Xdotool&) = delete;

  bool send(const std::string& command) {
    std::string line = command + "\n";
    return in_ >= 0 && write(in_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  // The next line xdotool prints; none when it printed none within `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    for (;;) {
      if (size_t end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{out_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char buffer[256];
      ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }
  // Waits until xdotool ran every command written before: it answers a question only then.
  bool sync() { return send("getmouselocation") && read_line(std::chrono::seconds(30)).has_value(); }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
};

// Whether the file holds `text`.
bool file_has(const fs::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  std::string all;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) all.append(buffer, n);
  std::fclose(f);
  return all.find(text) != std::string::npos;
}

// The child's end within `limit`: its wait status, or none (it is then still running).
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// One round of the work, a few seconds long: each step's keys, then a pause in which the
// program loads what they asked for.
const std::vector<std::vector<std::string>>& work_round() {
  static const std::vector<std::vector<std::string>> steps = {
      {"key --delay 60 Down Down Down Down Down Down Down Down"},
      {"key --delay 200 Next Next"},
      {"key space", "key --delay 250 Down Down Down", "key Escape"},
      {"key ctrl+f", "key --delay 40 f i x Return", "key --delay 150 Return Return", "key Escape Escape"},
      {"mousemove --window %1 620 380", "click 1", "click --repeat 12 --delay 30 5"},
      {"key --delay 60 Down Down Down Down Down Down", "key Home"},
  };
  return steps;
}

struct RunResult {
  std::optional<double> quit_ms;
  std::string failure;
};

RunResult run_once(const std::string& zorv, const std::optional<std::string>& repo, const std::string& display,
                   const fs::path& home, const fs::path& cache, std::chrono::seconds work) {
  fs::create_directories(home);
  auto env = bench::desktop_env(display, home, cache);
  // No session bus, and none started for it: a bus started that way outlives the run.
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string());
  const fs::path out = home / "out.txt";
  pid_t pid = fork();
  if (pid < 0) return {std::nullopt, "the program could not be started"};
  if (pid == 0) {
    int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_WRONLY);
    if (file >= 0) dup2(file, 1);
    if (null >= 0) dup2(null, 2);
    for (const auto& pair : env) putenv(const_cast<char*>(pair.c_str()));
    if (repo) {
      execl(zorv.c_str(), zorv.c_str(), repo->c_str(), static_cast<char*>(nullptr));
    } else {
      execl(zorv.c_str(), zorv.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  auto fail = [&](std::string why) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return RunResult{std::nullopt, std::move(why)};
  };
  const std::string ready = repo ? "zorv-bench first_rows_ms=" : "zorv-bench window_ms=";
  auto started = Clock::now();
  while (!file_has(out, ready)) {
    if (wait_exit(pid, std::chrono::milliseconds(0))) return {std::nullopt, "the program ended before its window"};
    if (Clock::now() - started > std::chrono::seconds(120)) return fail("no window within 120 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  Xdotool x(env);
  x.send("search --sync --onlyvisible --pid " + std::to_string(pid));
  if (!x.read_line(std::chrono::seconds(120))) return fail("xdotool found no window of the program within 120 s");
  x.send("windowfocus --sync %1");
  if (!x.sync()) return fail("xdotool did not answer");

  auto stop_working = Clock::now() + work;
  while (Clock::now() < stop_working) {
    for (const auto& step : work_round()) {
      for (const auto& command : step) x.send(command);
      if (!x.sync()) return fail("xdotool did not answer");
      if (Clock::now() >= stop_working) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  }
  if (!x.sync()) return fail("xdotool did not answer");
  auto pressed = Clock::now();
  x.send("key ctrl+q");
  auto status = wait_exit(pid, std::chrono::seconds(30));
  if (!status) return fail("the program did not quit within 30 s of Ctrl+Q");
  double ms = bench::ms_since(pressed);
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    return {std::nullopt, WIFEXITED(*status) ? "the program exited with status " + std::to_string(WEXITSTATUS(*status))
                                             : "the program ended by signal " + std::to_string(WTERMSIG(*status))};
  }
  return {ms, ""};
}

int run_quit(std::span<const std::string> args) {
  auto pos = bench::positional(args);
  if (pos.empty() || pos.size() > 2) {
    std::fprintf(stderr, "usage: zorv-bench quit <zorv> [<repo>] [--runs N] [--work-seconds S]\n");
    return 2;
  }
  const int runs = std::stoi(bench::option(args, "--runs", "7"));
  const std::chrono::seconds work(std::stoi(bench::option(args, "--work-seconds", "60")));
  std::optional<std::string> repo;
  if (pos.size() == 2) repo = fs::absolute(pos[1]).string();
  bench::XServer x;
  if (x.display.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  const fs::path root = fs::temp_directory_path() / ("zorv-bench-quit-" + std::to_string(getpid()));
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    RunResult result = run_once(pos[0], repo, x.display, root / std::to_string(run), root / "cache", work);
    if (!result.quit_ms) {
      std::fprintf(stderr, "run %d: %s\n", run, result.failure.c_str());
      fs::remove_all(root);
      return 1;
    }
    times.push_back(*result.quit_ms);
    std::printf("run %d quit_ms=%.1f\n", run, *result.quit_ms);
    std::fflush(stdout);
  }
  fs::remove_all(root);
  const double median = bench::median(times);
  std::printf("quit runs=%d work_seconds=%lld screen=%s quit_ms=%.1f (median) target_ms=%.0f %s\n", runs,
              static_cast<long long>(work.count()), repo ? "repository" : "welcome", median, kTargetMs,
              median <= kTargetMs ? "met" : "missed");
  return 0;
}

bench::Command quit_command("quit", "quit <zorv> [<repo>] [--runs N] [--work-seconds S]", run_quit);

}  // namespace
