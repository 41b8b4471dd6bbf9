#include "zorv_app/pull_request/open_in_browser.h"

#include <memory>

#include "zorv_base/thread.h"
#include "zorv_git/cli/process.h"

namespace zorv_app::pull_request {

std::expected<void, zorv_base::BoxedError> open_in_browser(const std::string& url) {
  zorv_git::cli::ChildCommand command;
  command.program = "xdg-open";
  command.args = {url};
  auto started = zorv_git::cli::start_child(command);
  if (!started) return std::unexpected(zorv_base::io_error(started.error()));
  auto child = std::make_shared<zorv_git::cli::Child>(std::move(*started));
  if (!zorv_base::spawn_detached("zorv-open", [child] { zorv_git::cli::wait_child(*child); })) {
    zorv_git::cli::wait_child(*child);  // no thread to wait on: reap it here rather than leave it
  }
  return {};
}

}  // namespace zorv_app::pull_request
