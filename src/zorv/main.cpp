// The program's entry: the start instant, the log level, the login-shell PATH probe, the
// command line, then the run function.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "zorv_app/command_line/args.h"
#include "zorv_app/startup/run.h"
#include "zorv_base/log.h"
#include "zorv_base/memory.h"
#include "zorv_base/thread.h"
#include "zorv_git/cli/login_path.h"

int main(int argc, char** argv) {
  auto started = std::chrono::steady_clock::now();
  // Before any other thread starts, so that they share the allocator's few arenas.
  zorv_base::memory::tune_allocator();
  // A write to a closed pipe (a git child's standard input) fails instead of ending us.
  std::signal(SIGPIPE, SIG_IGN);
  zorv_base::set_thread_name("main");
  zorv_app::startup::prepare_environment();

  const char* level = std::getenv("ZORV_LOG");
  zorv_base::log::install(
      zorv_base::log::parse_level(level ? std::optional<std::string_view>(level) : std::nullopt));
  (void)zorv_git::cli::start_login_path_probe();

  auto args = zorv_app::command_line::Args::parse(started, argc, argv);
  if (!args) {
    std::string report = zorv_app::command_line::error_report(args.error());
    std::fputs(report.c_str(), stderr);
    return 1;
  }
  if (args->help) {
    std::string help = zorv_app::command_line::help_text();
    std::fputs(help.c_str(), stdout);
    return 0;
  }
  zorv_app::startup::run(std::move(*args));
  // The repository workers and watchers end once the window's models are gone; the exit
  // handlers must not run while they are still ending.
  (void)zorv_base::settle_threads(std::chrono::milliseconds(500));
  return 0;
}
