#include "zorv_app/pull_request/open_in_browser.h"

#include <cerrno>
#include <memory>

#include "zorv_base/log.h"
#include "zorv_base/thread.h"
#include "zorv_git/cli/process.h"

namespace zorv_app::pull_request {

namespace {
constexpr std::string_view kOpenerTarget = "zorv_app::actions::pull_request";
}  // namespace

std::expected<void, zorv_base::BoxedError> open_in_browser(const std::string& url, const ThreadStarter& start_thread) {
  zorv_git::cli::ChildCommand command;
  command.program = "xdg-open";
  command.args = {url};
  auto started = zorv_git::cli::start_child(command);
  if (!started) return std::unexpected(zorv_base::io_error(started.error()));
  auto child = std::make_shared<zorv_git::cli::Child>(std::move(*started));
  auto reap = [child] {
    if (!zorv_git::cli::wait_child(*child).ok) {
      ZORV_DEBUG(kOpenerTarget, "the opener could not be waited for", zorv_base::log::display("error", *zorv_base::io_error(errno)));
    }
  };
  bool running = start_thread ? start_thread("zorv-open", std::move(reap)) : zorv_base::spawn_detached("zorv-open", std::move(reap));
  // Reported rather than waited for here: this runs on a repository worker, and the opener
  // may take as long as the browser it starts.
  if (!running) return std::unexpected(zorv_base::io_error(EAGAIN));
  return {};
}

}  // namespace zorv_app::pull_request
