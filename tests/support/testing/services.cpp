/*
 * Starts helper servers for tests and ties their lifetime to a handle. ServerProcess::start()
 * forks the server and waits until it writes a line saying where it listens; x_display() and
 * DbusSession build on that, the first sharing one server across the process, the second giving
 * each object its own. Stopping goes through stop(), which the destructor and move assignment also
 * call.
 */
#include "testing/services.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

namespace zorv_testing {

ServerProcess ServerProcess::start(std::vector<std::string> argv) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  constexpr int kReportFd = 3;
  for (std::string& a : argv) {
    // For example, "--print-address={fd}" becomes "--print-address=3".
    if (size_t at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, std::to_string(kReportFd));
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A test that crashes takes its servers with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would ever come, so the child
    // checks that it still has the same parent.
    if (::getppid() != parent) _exit(1);
    ::dup2(report[1], kReportFd);  // dup2 clears close-on-exec
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(report[1]);
  // From here the handle owns the child, so the throw below also stops and reaps it.
  ServerProcess out;
  out.pid_ = pid;
  // The deadline covers the whole line, not each byte read.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char c;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{report[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::read(report[0], &c, 1);
    if (n <= 0 || c == '\n') break;
    out.line_ += c;
  }
  ::close(report[0]);
  // A failed exec ends the child and closes its end of the pipe, so the loop sees end of file and
  // this throws without using up the 10 seconds.
  if (out.line_.empty()) throw std::runtime_error(argv[0] + " did not start (is it installed?)");
  return out;
}

// The source is left with -1, so its destructor does not signal the server that has moved.
ServerProcess::ServerProcess(ServerProcess&& o) noexcept : pid_(std::exchange(o.pid_, -1)), line_(std::move(o.line_)) {}

ServerProcess& ServerProcess::operator=(ServerProcess&& o) noexcept {
  if (this != &o) {
    stop();
    pid_ = std::exchange(o.pid_, -1);
    line_ = std::move(o.line_);
  }
  return *this;
}

ServerProcess::~ServerProcess() { stop(); }

void ServerProcess::stop() {
  // Besides making repeated calls harmless, this keeps kill() from getting -1 or 0, which would
  // signal many processes rather than one.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// The server's death signal follows the thread that forked it, so the first call belongs on a
// thread that outlives every use of the display.
const std::string& x_display() {
  static ServerProcess server = [] {
    ServerProcess s = ServerProcess::start(
        {"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    return s;
  }();
  // Initialised after server, whose line it needs: a reported "99" becomes ":99".
  static const std::string display = [] {
    std::string d = ":" + server.line();
    ::setenv("DISPLAY", d.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    return d;
  }();
  return display;
}

DbusSession::DbusSession() {
  static int counter = 0;
  // The counter keeps several sessions of one process from sharing a file. test_home() must
  // already be set up.
  config_ = (test_home() / ("dbus-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".conf")).string();
  write_file(config_,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig>\n"
             "  <type>session</type>\n"
             "  <listen>unix:tmpdir=/tmp</listen>\n"
             "  <auth>EXTERNAL</auth>\n"
             "  <policy context=\"default\">\n"
             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             "    <allow eavesdrop=\"true\"/>\n"
             "    <allow own=\"*\"/>\n"
             "  </policy>\n"
             "</busconfig>\n");
  server_ = ServerProcess::start(
      {"dbus-daemon", "--config-file=" + config_, "--nofork", "--nopidfile", "--print-address={fd}"});
}

}  // namespace zorv_testing
