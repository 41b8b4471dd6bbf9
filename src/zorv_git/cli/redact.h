#pragma once

// Credentials written into a URL ("https://user:token@host/repo") must not be shown or
// recorded: every place that records, labels or logs a command uses these, and only the
// child's own argument list keeps the real text.

#include <string>
#include <string_view>
#include <vector>

namespace zorv_git::cli {

// The text with the user-info part of every "scheme://user-info@host" replaced by "***".
std::string redact_credentials(std::string_view text);

std::vector<std::string> redact_credentials(const std::vector<std::string>& args);

// "git " and the arguments joined by single spaces, with credentials redacted.
std::string command_text(const std::vector<std::string>& args);

}  // namespace zorv_git::cli
