#pragma once

// Credentials written into a URL ("https://user:token@host/repo") must not be shown or
// recorded: every place that records, labels or logs a command or git's messages uses these,
// and only the child's own argument list keeps the real text.

#include <string>
#include <string_view>
#include <vector>

namespace zorv_git::cli {

// The text with the user information of every address replaced by "***". In
// "scheme://user-info@host/path" it is everything between "://" and the last "@" before the
// path (the first "/" after "://"), whatever it holds; git also echoes an address without its
// scheme ("user:secret@host:port"), whose user information is everything before the last "@"
// when it holds a ":". An address ends at white space or a quote. scp-like "user@host:path"
// names no secret and stays.
std::string redact_credentials(std::string_view text);

// Whether `c` ends an address: text that ends with it is redacted the same alone as followed
// by more text.
bool ends_address(char c);

std::vector<std::string> redact_credentials(const std::vector<std::string>& args);

// "git " and the arguments joined by single spaces, with credentials redacted.
std::string command_text(const std::vector<std::string>& args);

}  // namespace zorv_git::cli
