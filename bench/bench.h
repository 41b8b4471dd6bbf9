#pragma once

#include <chrono>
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
// The arguments that are not "--name value" options.
std::vector<std::string> positional(std::span<const std::string> args);

// Peak resident set size of this process in bytes (VmHWM).
size_t peak_rss_bytes();
// Current resident set size in bytes (VmRSS).
size_t rss_bytes();

double ms_since(std::chrono::steady_clock::time_point start);

}  // namespace bench
