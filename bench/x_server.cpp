/*
 * Starts child processes with fork and exec: the program under test through spawn, and Xvfb
 * through XServer. The XServer constructor blocks until Xvfb reports its display number;
 * desktop_env puts that display into the environment handed to spawn.
 */
#include "x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace bench {

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool piped) {
  int fds[2] = {-1, -1};
  if (piped && pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    if (piped) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
    }
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    for (const auto& pair : env) putenv(const_cast<char*>(pair.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent held this write end open, a reader of the pipe would never see its end.
  if (piped) close(fds[1]);
  return {pid, piped ? fds[0] : -1};
}

std::vector<std::string> desktop_env(const std::string& display, const std::filesystem::path& home,
                                     const std::filesystem::path& cache) {
  return {"DISPLAY=" + display,
          "HOME=" + home.string(),
          "XDG_CONFIG_HOME=" + (home / ".config").string(),
          "XDG_STATE_HOME=" + (home / ".local/state").string(),
          "XDG_CACHE_HOME=" + cache.string(),
          "ZORV_WINDOW_SIZE=1440x900"};
}

XServer::XServer() {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buffer[32] = {};
  ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  // Xvfb writes its display number and a newline: "99\n" gives n = 3 and the display ":99". If
  // exec fails, the pipe closes without data, n is 0 and display stays empty.
  if (n > 0) display = ":" + std::string(buffer, static_cast<size_t>(n) - (buffer[n - 1] == '\n' ? 1 : 0));
}

XServer::~XServer() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace bench
