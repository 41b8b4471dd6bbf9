#pragma once

// Runs the tools of the updater (curl, the install tools, the install script) as child
// processes: standard input from the null device, outputs captured or dropped, the process's
// own environment and folder, and the signals a child expects restored to their defaults.

#include <expected>
#include <string>
#include <vector>

#include "zorv_update/io_error.h"

namespace zorv_update::child {

struct Output {
  bool exited = false;  // ended with an exit code (not by a signal)
  int code = -1;        // the exit code when `exited`
  std::string out;
  std::string err;
  bool success() const { return exited && code == 0; }
};

enum class ErrorOutput { Capture, Drop };

// Starts argv[0] (looked up in the absolute folders of PATH when it holds no "/"), collects
// both outputs whole and waits for it. A failure to start or to wait is the error.
std::expected<Output, IoError> run(const std::vector<std::string>& argv,
                                   ErrorOutput error_output = ErrorOutput::Capture);

// Starts argv[0] with every standard stream on the null device and does not wait for it: the
// child may outlive this process.
std::expected<void, IoError> start_detached(const std::vector<std::string>& argv);

// At quit: the children that run() waits for get TERM, and run() starts none from now on
// (ECANCELED), so that a download under way no longer holds its worker for minutes.
void end_running();

namespace detail {
// run() starts children again after end_running, for tests.
void reopen_for_test();
}  // namespace detail

}  // namespace zorv_update::child
