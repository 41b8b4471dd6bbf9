#pragma once

// Servers that tests of real windows and desktop services talk to: an X server (Xvfb) of the
// test process's own, and private D-Bus session buses.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zorv_testing {

// A server process that reported where it listens; stopped (terminated and waited for) with
// its handle, or when the thread that started it ends.
class ServerProcess {
 public:
  ServerProcess() = default;
  // Runs `argv`, where "{fd}" in an argument becomes a descriptor the server writes its first
  // line to, and waits for that line (at most 10 s). Throws when the server cannot start.
  static ServerProcess start(std::vector<std::string> argv);
  ServerProcess(ServerProcess&& o) noexcept;
  ServerProcess& operator=(ServerProcess&& o) noexcept;
  ~ServerProcess();

  const std::string& line() const { return line_; }
  pid_t pid() const { return pid_; }
  void stop();

 private:
  pid_t pid_ = -1;
  std::string line_;
};

// The DISPLAY of an Xvfb started for this test process on first use (1280 × 800, 24 bits);
// it also sets DISPLAY and asks SDL for X11. Throws when Xvfb cannot start.
const std::string& x_display();

// A private session bus without service activation (dbus-daemon), for one test.
class DbusSession {
 public:
  DbusSession();
  const std::string& address() const { return server_.line(); }

 private:
  ServerProcess server_;
  std::string config_;
};

}  // namespace zorv_testing
