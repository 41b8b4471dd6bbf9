// zorv-bench startup <zorv> <repo> [--runs N] [--cold-shaders] [--scroll] [--tig]: starts the
// program N times on the repository under an X server of its own (Xvfb) with
// ZORV_QUIT_AFTER_FIRST_ROWS set, each run in a fresh home folder, and prints the median
// window_ms and first_rows_ms with the target first_rows_ms <= 1.2 * window_ms + 50, then the
// medians of the times from the fork to the window_ms and first_rows_ms lines (library loading
// included) and of first_rows_ms - window_ms. The runs share a cache folder (XDG_CACHE_HOME)
// that one discarded run fills first, so that the GL driver finds its compiled shaders as on
// every start but the very first one; --cold-shaders gives each run an empty one instead. With
// --tig every run also times `tig` and `tig --all` on the repository, on a terminal of 40 rows,
// from the fork until 30 commit rows are drawn, for a figure side by side. With --scroll it
// then runs `zorv --bench` once and passes its twelve lines on.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "x_server.h"

namespace {

namespace fs = std::filesystem;

using bench::Child;
using bench::spawn;

struct Collected {
  std::string text;
  bool ok = false;
  // When the window_ms and first_rows_ms lines arrived, counted from `spawned`.
  std::optional<double> window_line_ms;
  std::optional<double> first_rows_line_ms;
};

// Reads everything the child writes until it ends or `limit` passes (then it is killed);
// gives the text and whether it exited by itself with status 0.
Collected collect(Child child, std::chrono::seconds limit,
                  std::chrono::steady_clock::time_point spawned = std::chrono::steady_clock::now()) {
  std::string text;
  std::optional<double> window_line_ms, first_rows_line_ms;
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{child.out, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = read(child.out, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    auto arrived = [&](std::optional<double>& at, const char* key) {
      if (!at && text.find(key) != std::string::npos) at = bench::ms_since(spawned);
    };
    arrived(window_line_ms, "window_ms=");
    arrived(first_rows_line_ms, "first_rows_ms=");
  }
  close(child.out);
  // The output ends a moment before the process does: wait for its exit until the deadline.
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(child.pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (ended != child.pid) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
    text += "\n(killed: it did not exit in time)\n";
    return {text, false, window_line_ms, first_rows_line_ms};
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    text += WIFEXITED(status) ? "\n(exit status " + std::to_string(WEXITSTATUS(status)) + ")\n"
                              : "\n(ended by signal " + std::to_string(WTERMSIG(status)) + ")\n";
  return {text, WIFEXITED(status) && WEXITSTATUS(status) == 0, window_line_ms, first_rows_line_ms};
}

// The values of the "zorv-bench key=value" lines.
std::map<std::string, double> bench_values(const std::string& text) {
  std::map<std::string, double> out;
  size_t at = 0;
  while ((at = text.find("zorv-bench ", at)) != std::string::npos) {
    size_t eq = text.find('=', at);
    size_t end = text.find('\n', at);
    if (eq == std::string::npos || end == std::string::npos || eq > end) break;
    out[text.substr(at + 11, eq - at - 11)] = std::strtod(text.c_str() + eq + 1, nullptr);
    at = end;
  }
  return out;
}

// How many commit dates (YYYY-MM-DD) a terminal program's output shows, its escape sequences
// left out.
size_t dates_shown(const std::string& output) {
  std::string plain;
  plain.reserve(output.size());
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\x1b') {
      plain += output[i];
      continue;
    }
    if (i + 1 < output.size() && output[i + 1] == '[') {
      i += 2;
      while (i < output.size() && !(output[i] >= 0x40 && output[i] <= 0x7e)) ++i;
    } else {
      ++i;  // a two-byte sequence; a character set choice takes one more
      if (i < output.size() && (output[i] == '(' || output[i] == ')')) ++i;
    }
  }
  auto digits = [&](size_t at, size_t n) {
    for (size_t k = 0; k < n; ++k)
      if (at + k >= plain.size() || plain[at + k] < '0' || plain[at + k] > '9') return false;
    return true;
  };
  size_t n = 0;
  for (size_t i = 0; i + 10 <= plain.size(); ++i) {
    if (digits(i, 4) && plain[i + 4] == '-' && digits(i + 5, 2) && plain[i + 7] == '-' && digits(i + 8, 2)) {
      ++n;
      i += 9;
    }
  }
  return n;
}

// Starts `argv` in `folder` on a terminal of its own, 40 rows of 160 columns, and gives the
// milliseconds from the fork until its output shows `rows` commit dates; nothing when it ended
// or `limit` passed first. The program is killed then.
std::optional<double> time_rows_on_terminal(const std::vector<std::string>& argv, const std::string& folder,
                                            const std::string& home, size_t rows, std::chrono::seconds limit) {
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 160;
  int terminal = -1;
  auto spawned = std::chrono::steady_clock::now();
  pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("HOME", home.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  std::string output;
  std::optional<double> drawn;
  auto deadline = spawned + limit;
  char buffer[65536];
  while (!drawn) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{terminal, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
    if (dates_shown(output) >= rows) drawn = bench::ms_since(spawned);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(terminal);
  return drawn;
}

int run_startup(std::span<const std::string> args) {
  auto pos = bench::positional(args);
  if (pos.size() != 2) {
    std::fprintf(stderr, "usage: zorv-bench startup <zorv> <repo> [--runs N] [--cold-shaders] [--scroll] [--tig]\n");
    return 2;
  }
  int runs = std::stoi(bench::option(args, "--runs", "5"));
  bool scroll = std::find(args.begin(), args.end(), "--scroll") != args.end();
  const bool cold = bench::flag(args, "--cold-shaders");
  const bool tig = bench::flag(args, "--tig");
  bench::XServer x;
  if (x.display.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  fs::path home = fs::temp_directory_path() / ("zorv-bench-startup-" + std::to_string(getpid()));
  auto env_for = [&](int run) {
    fs::path h = home / std::to_string(run);
    fs::create_directories(h);
    return bench::desktop_env(x.display, h, cold ? h / ".cache" : home / "cache");
  };
  std::vector<double> window, first_rows, from_exec, rows_from_exec, gap, tig_rows, tig_all_rows;
  // Run -1 only fills the shared cache.
  for (int run = cold ? 0 : -1; run < runs; ++run) {
    auto env = env_for(run);
    env.push_back("ZORV_QUIT_AFTER_FIRST_ROWS=1");
    auto spawned = std::chrono::steady_clock::now();
    auto got = collect(spawn({pos[0], pos[1]}, env, true), std::chrono::seconds(300), spawned);
    auto values = bench_values(got.text);
    if (!got.ok || !values.count("window_ms") || !values.count("first_rows_ms") || !got.window_line_ms ||
        !got.first_rows_line_ms) {
      std::fprintf(stderr, "run %d did not report both timings:\n%s\n", run, got.text.c_str());
      fs::remove_all(home);
      return 1;
    }
    if (run < 0) continue;
    window.push_back(values["window_ms"]);
    first_rows.push_back(values["first_rows_ms"]);
    // The timings count from main; the lines' arrival here counts from the fork, library loading included.
    from_exec.push_back(*got.window_line_ms);
    rows_from_exec.push_back(*got.first_rows_line_ms);
    gap.push_back(first_rows.back() - window.back());
    std::printf("run %d window_ms=%.1f first_rows_ms=%.1f exec_to_window_ms=%.1f exec_to_first_rows_ms=%.1f "
                "window_to_first_rows_ms=%.1f",
                run, window.back(), first_rows.back(), from_exec.back(), rows_from_exec.back(), gap.back());
    if (tig) {
      // Right after each start of ours, so that both meet the same load.
      std::string tig_home = (home / std::to_string(run) / "tig").string();
      fs::create_directories(tig_home);
      auto plain = time_rows_on_terminal({"tig"}, pos[1], tig_home, 30, std::chrono::seconds(60));
      auto all = time_rows_on_terminal({"tig", "--all"}, pos[1], tig_home, 30, std::chrono::seconds(60));
      if (!plain || !all) {
        std::printf("\n");
        std::fprintf(stderr, "tig did not draw 30 commit rows (is it installed?)\n");
        fs::remove_all(home);
        return 1;
      }
      tig_rows.push_back(*plain);
      tig_all_rows.push_back(*all);
      std::printf(" tig_30_rows_ms=%.1f tig_all_30_rows_ms=%.1f", *plain, *all);
    }
    std::printf("\n");
  }
  double w = bench::median(window);
  double f = bench::median(first_rows);
  double target = 1.2 * w + 50;
  std::printf("startup runs=%d shaders=%s median_window_ms=%.1f median_first_rows_ms=%.1f target_ms=%.1f %s\n", runs,
              cold ? "cold" : "warm", w, f, target, f <= target ? "met" : "missed");
  std::printf("startup median_exec_to_window_ms=%.1f median_exec_to_first_rows_ms=%.1f median_window_to_first_rows_ms=%.1f\n",
              bench::median(from_exec), bench::median(rows_from_exec), bench::median(gap));
  if (tig) {
    std::printf("startup median_tig_30_rows_ms=%.1f median_tig_all_30_rows_ms=%.1f\n", bench::median(tig_rows),
                bench::median(tig_all_rows));
  }
  if (scroll) {
    auto got = collect(spawn({pos[0], pos[1], "--bench"}, env_for(runs), true), std::chrono::seconds(600));
    std::fputs(got.text.c_str(), stdout);
    if (!got.ok) std::fprintf(stderr, "the scroll benchmark did not end by itself\n");
  }
  fs::remove_all(home);
  return 0;
}

bench::Command startup_command("startup", "startup <zorv> <repo> [--runs N] [--cold-shaders] [--scroll] [--tig]",
                               run_startup);

}  // namespace
