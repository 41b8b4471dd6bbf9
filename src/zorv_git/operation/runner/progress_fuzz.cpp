// Feeds arbitrary standard-error bytes to the progress parser, in chunks cut at the first
// byte's value, and arbitrary text to the size parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zorv_git/operation/runner/progress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t chunk = bytes.empty() ? 1 : 1 + static_cast<uint8_t>(bytes[0]);
  zorv_git::operation::ProgressParser parser;
  for (size_t at = 0; at < bytes.size(); at += chunk) (void)parser.feed(bytes.substr(at, chunk));
  (void)zorv_git::operation::progress::parse_size(bytes);
  (void)zorv_git::operation::progress::parse_line(bytes);
  return 0;
}
