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
#include "zorv_update/install/install.h"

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

// Stand-ins for the macOS tools. An "image" is a tar archive; an app's team is the text of its
// file "team" and its version the text of Contents/Info.plist; an app holding "unsigned" fails
// the signature check. Every hdiutil call is logged.
class StandInTools {
 public:
  StandInTools() {
    write_script(dir_ / "codesign",
                 "if [ \"$1\" = -dv ]; then\n"
                 "  echo \"Executable=$3/Contents/MacOS/x\" >&2\n"
                 "  if [ -f \"$3/team\" ]; then echo \"TeamIdentifier=$(cat \"$3/team\")\" >&2;\n"
                 "  else echo 'TeamIdentifier=not set' >&2; fi\n"
                 "  exit 1\n"
                 "fi\n"
                 "[ -f \"$4/unsigned\" ] && { echo \"$4: a sealed resource is missing\" >&2; exit 1; }\n"
                 "exit 0\n");
    write_script(dir_ / "hdiutil",
                 "echo \"$1\" >> \"$(dirname \"$0\")/hdiutil.log\"\n"
                 "case \"$1\" in\n"
                 "  attach) tar -xf \"$7\" -C \"$6\" ;;\n"
                 "  detach) rm -rf \"$3\"/* ;;\n"
                 "esac\n");
    write_script(dir_ / "ditto", "cp -R \"$1\" \"$2\"\n");
    write_script(dir_ / "PlistBuddy", "[ \"$2\" = 'Print :CFBundleShortVersionString' ] && cat \"$3\"\n");
  }
  install::Tools tools() const {
    return install::Tools{(dir_ / "codesign").string(), (dir_ / "hdiutil").string(), (dir_ / "ditto").string(),
                          (dir_ / "PlistBuddy").string(), "/bin/sh"};
  }
  std::string hdiutil_log() const {
    return std::filesystem::exists(dir_ / "hdiutil.log") ? zorv_testing::read_file(dir_ / "hdiutil.log") : "";
  }

 private:
  zorv_testing::TempDir dir_;
};

inline void make_app(const std::filesystem::path& app, std::string_view team, std::string_view version) {
  zorv_testing::write_file(app / "Contents/Info.plist", std::string(version) + "\n");
  zorv_testing::write_file(app / "Contents/MacOS/lorvandel", "new");
  if (!team.empty()) zorv_testing::write_file(app / "team", std::string(team) + "\n");
}

// The SHA-256 of a file as 64 lower-case hexadecimal digits.
inline std::string sha256_hex(const std::filesystem::path& file) {
  zorv_testing::RunResult r = zorv_testing::run({"sha256sum", file.string()});
  return r.out.substr(0, 64);
}

}  // namespace zorv_update::testing
