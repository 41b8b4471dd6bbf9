#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// A command of zorv-bench: `run` gets the arguments after the command name and returns the
// process exit status.
struct Command {
  Command(std::string name, std::string usage, std::function<int(std::span<const std::string>)> run);
};

// Reads "--name value" from args (the value as text), or `fallback`.
std::string option(std::span<const std::string> args, std::string_view name, std::string fallback);
// Whether the switch "--name" (taking no value) is given.
bool flag(std::span<const std::string> args, std::string_view name);
// The arguments that are not options ("--name value", or a switch such as "--git").
std::vector<std::string> positional(std::span<const std::string> args);

// Peak resident set size of this process in bytes (VmHWM).
size_t peak_rss_bytes();
// Current resident set size in bytes (VmRSS).
size_t rss_bytes();

double ms_since(std::chrono::steady_clock::time_point start);

// Wall-clock and processor time of one run in milliseconds; the processor time counts every
// thread (and, for git, the child), and is the fairer figure on a busy machine.
struct Timing {
  double wall_ms = -1;
  double cpu_ms = -1;
};

// The processor time this process has used so far, in milliseconds.
double process_cpu_ms();
// The processor time the calling thread has used so far, in milliseconds.
double thread_cpu_ms();

// Runs `git` with `args` in `folder`, its output thrown away; negative times when it could not
// run or failed.
Timing time_git(const std::string& folder, const std::vector<std::string>& args);

// The median of some timings.
double median(std::vector<double> values);

// The median and 95th percentile of some timings, for per-frame figures.
struct Spread {
  double median = 0, p95 = 0;
};
Spread spread(std::vector<double> values);

// The closing line of a side-by-side run: both medians (wall and processor time) and how many
// times ours is git's.
void print_side_by_side(const char* name, const std::vector<Timing>& ours, const std::vector<Timing>& git);

}  // namespace bench
