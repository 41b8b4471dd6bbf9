#pragma once

// HTTP requests through the curl tool: the update feed and release downloads. Requests block
// the calling thread (a worker, never the UI thread) until curl ends.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace zorv_update::net {

struct CurlResponse {
  uint16_t status = 0;
  std::string body;  // empty when the body went to a file
};

struct CurlError {
  // curl could not be started or waited for.
  struct Spawn {
    std::error_code error;
  };
  // curl ran and failed, or its output held no status.
  struct Failed {
    std::string message;
  };
  std::variant<Spawn, Failed> kind;

  std::string message() const;
  std::string debug() const;
};

// A prepared curl command line without the address.
struct CurlCommand {
  std::vector<std::string> argv;
};

// Only these may use plain HTTP: an "http://" address whose host is exactly localhost,
// 127.0.0.1 or [::1], followed by an optional port and then "/" or the end.
bool is_loopback_http(std::string_view address);

// The command for `address` with a whole-transfer limit of `max_seconds` ("15", "900").
CurlCommand command(std::string_view address, std::string_view max_seconds);

// Runs the command on `address` (passed after "--url", so that it is never read as an option).
std::expected<CurlResponse, CurlError> run(const CurlCommand& command, std::string_view address);

// Downloads `address` to `destination` (900 seconds, redirects followed); the status code.
std::expected<uint16_t, CurlError> download(std::string_view address, const std::filesystem::path& destination);

// Splits curl's standard output into body and the status line that --write-out appended.
std::expected<CurlResponse, CurlError> parse_output(std::string_view stdout_text);

}  // namespace zorv_update::net
