// Feeds arbitrary bytes to the update feed reader: it must refuse or accept without crashing,
// and whatever it accepts must hold what the checks promise.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zorv_update/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kAddress = "https://dl.example.net/lorvandel/releases/latest.json";
  auto feed = zorv_update::parse_feed(text, kAddress);
  if (feed) {
    bool inside = feed->url.starts_with("https://dl.example.net/lorvandel/releases/") &&
                  feed->url.find("..") == std::string::npos && feed->url.find('?') == std::string::npos;
    if (!inside || feed->size == 0) std::abort();
  } else if (feed.error().message().empty()) {
    std::abort();
  }
  return 0;
}
