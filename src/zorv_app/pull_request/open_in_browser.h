#pragma once

#include <expected>
#include <string>

#include "zorv_base/error.h"

namespace zorv_app::pull_request {

// Starts "xdg-open" with the address as its one argument and every standard stream on the null
// device, and waits for it on a detached "zorv-open" thread. An error when it cannot be started;
// what the browser does later is not followed.
std::expected<void, zorv_base::BoxedError> open_in_browser(const std::string& url);

}  // namespace zorv_app::pull_request
