#pragma once

#include <expected>
#include <functional>
#include <string>

#include "zorv_base/error.h"

namespace zorv_app::pull_request {

// Starts a detached thread named as given; false when it could not be started.
using ThreadStarter = std::function<bool(std::string name, std::function<void()> body)>;

// Starts "xdg-open" with the address as its one argument and every standard stream on the null
// device, and waits for it on a detached "zorv-open" thread. An error when it or that thread
// cannot be started; what the browser does later is not followed.
std::expected<void, zorv_base::BoxedError> open_in_browser(const std::string& url,
                                                           const ThreadStarter& start_thread = {});

}  // namespace zorv_app::pull_request
