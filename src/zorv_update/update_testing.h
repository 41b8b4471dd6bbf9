#pragma once

// Helpers of the zorv_update tests: stand-in tools, PATH changes and a local HTTP server.
// Header-only so that it stays out of the library.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "testing/process.h"
#include "testing/temp_dir.h"

namespace zorv_update::testing {

// Writes an executable shell script.
inline void write_script(const std::filesystem::path& path, std::string_view body) {
  zorv_testing::write_file(path, "#!/bin/sh\n" + std::string(body));
  ::chmod(path.c_str(), 0755);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// PATH with `folder` in front.
inline std::string path_with(const std::filesystem::path& folder) {
  const char* path = std::getenv("PATH");
  return folder.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

// `python3 -m http.server` serving a folder on 127.0.0.1 at a port the system picks.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(const std::filesystem::path& root) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::close(fds[0]);
      ::execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
               root.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && ::read(fds[0], &c, 1) == 1) line += c;
    ::close(fds[0]);
    size_t at = line.find(" port ");
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 6);
  }
  ~LocalHttpServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  bool running() const { return port_ > 0; }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The SHA-256 of a file as 64 lower-case hexadecimal digits.
inline std::string sha256_hex(const std::filesystem::path& file) {
  zorv_testing::RunResult r = zorv_testing::run({"sha256sum", file.string()});
  return r.out.substr(0, 64);
}

}  // namespace zorv_update::testing
