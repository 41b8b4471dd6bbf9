#include "zorv_update/net/curl.h"

#include <fmt/format.h>

#include "zorv_base/overloaded.h"
#include "zorv_base/utf8.h"
#include "zorv_update/child.h"
#include "zorv_update/text.h"
#include "zorv_update/version.h"

namespace zorv_update::net {

namespace {

using zorv_base::Overloaded;

CurlError failed(std::string message) { return CurlError{CurlError::Failed{std::move(message)}}; }

}  // namespace

std::string CurlError::message() const {
  return std::visit(Overloaded{[](const Spawn& s) { return "curl could not be run: " + s.error.message(); },
                               [](const Failed& f) { return "the server could not be reached: " + f.message; }},
                    kind);
}

std::string CurlError::debug() const {
  return std::visit(
      Overloaded{[](const Spawn& s) { return fmt::format("Spawn({:?})", s.error.message()); },
                 [](const Failed& f) { return fmt::format("Failed({:?})", f.message); }},
      kind);
}

bool is_loopback_http(std::string_view address) {
  constexpr std::string_view kScheme = "http://";
  if (!address.starts_with(kScheme)) return false;
  std::string_view rest = address.substr(kScheme.size());
  for (std::string_view host : {"localhost", "127.0.0.1", "[::1]"}) {
    if (!rest.starts_with(host)) continue;
    std::string_view after = rest.substr(host.size());
    if (after.starts_with(':')) {
      // A port is digits only, so "localhost:80@elsewhere" names another host.
      size_t digits = after.find_first_not_of("0123456789", 1);
      after = digits == std::string_view::npos ? std::string_view{} : after.substr(digits);
    }
    return after.empty() || after.starts_with('/');
  }
  return false;
}

CurlCommand command(std::string_view address, std::string_view max_seconds) {
  std::string protocols = is_loopback_http(address) ? "=http,https" : "=https";
  return CurlCommand{{
      "curl",
      "-q",
      "--silent",
      "--show-error",
      "--proto",
      protocols,
      "--proto-redir",
      protocols,
      "--max-time",
      std::string(max_seconds),
      "--connect-timeout",
      "5",
      "--header",
      fmt::format("User-Agent: {}/{}", kProductName, kRunningVersion),
      "--write-out",
      "\n%{http_code}",
  }};
}

std::expected<CurlResponse, CurlError> parse_output(std::string_view stdout_text) {
  std::string text = zorv_base::lossy_utf8(stdout_text);
  size_t newline = text.rfind('\n');
  if (newline == std::string::npos) return std::unexpected(failed("curl gave no status"));
  std::string_view status_text = zorv_base::trim_white_space(std::string_view(text).substr(newline + 1));
  if (status_text.empty() || status_text.size() > 5 ||
      status_text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::unexpected(failed("curl gave no status"));
  }
  uint32_t status = 0;
  for (char c : status_text) status = status * 10 + static_cast<uint32_t>(c - '0');
  if (status > UINT16_MAX) return std::unexpected(failed("curl gave no status"));
  text.resize(newline);
  return CurlResponse{static_cast<uint16_t>(status), std::move(text)};
}

std::expected<CurlResponse, CurlError> run(const CurlCommand& command, std::string_view address) {
  std::vector<std::string> argv = command.argv;
  argv.emplace_back("--url");
  argv.emplace_back(address);
  auto output = child::run(argv);
  if (!output) return std::unexpected(CurlError{CurlError::Spawn{output.error().code}});
  if (!output->success()) {
    std::string err = zorv_base::lossy_utf8(output->err);
    return std::unexpected(failed(std::string(zorv_base::trim_white_space(err))));
  }
  return parse_output(output->out);
}

std::expected<uint16_t, CurlError> download(std::string_view address, const std::filesystem::path& destination) {
  CurlCommand download_command = command(address, "900");
  download_command.argv.insert(download_command.argv.end(), {"--location", "--output", destination.string()});
  auto response = run(download_command, address);
  if (!response) return std::unexpected(response.error());
  return response->status;
}

}  // namespace zorv_update::net
