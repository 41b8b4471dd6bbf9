#pragma once

// The built program run as a user runs it, for the benchmarks that time it whole: a child
// process on an X server of its own.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output, when piped
};

// Starts `argv` with `env` added to this process's environment; its standard output goes to
// a pipe when `piped`, its standard error to /dev/null.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool piped);

// The environment of the program as one user on `display` with the home folder `home` (its
// XDG folders inside it) and the cache folder `cache` (where the GL driver keeps its compiled
// shaders), in a window of 1440 × 900.
std::vector<std::string> desktop_env(const std::string& display, const std::filesystem::path& home,
                                     const std::filesystem::path& cache);

// An X server of its own (Xvfb, 1920 × 1080); stopped when this ends. `display` is empty when
// it did not start.
struct XServer {
  pid_t pid = -1;
  std::string display;

  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
};

}  // namespace bench
