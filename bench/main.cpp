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

std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> commands;
  return commands;
}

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

std::string option(std::span<const std::string> args, std::string_view name, std::string fallback) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return fallback;
}

std::vector<std::string> positional(std::span<const std::string> args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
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
  return entry.run(std::span<const std::string>(args).subspan(1));
}
