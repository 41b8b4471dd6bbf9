#pragma once

// Git's progress lines ("Receiving objects:  45% (450/1000), 1.20 MiB | 1.17 MiB/s"), which it
// rewrites in place with carriage returns on standard error, turned into phases.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorv_git::operation {

struct Phase {
  std::string phase;  // "Receiving objects"
  uint64_t current = 0;
  std::optional<uint64_t> total;
  std::optional<uint64_t> bytes;  // present together with rate
  std::optional<uint64_t> rate;   // bytes per second
  bool remote = false;            // the line began with "remote: "
  bool done = false;              // the line ended with ", done."

  bool operator==(const Phase&) const = default;
};

// One run's standard error, chunk by chunk. A line longer than 1024 bytes is parsed from its
// first 1024.
class ProgressParser {
 public:
  static constexpr size_t kMaxLine = 1024;

  // The phase of the last progress line completed within the chunk, if any.
  std::optional<Phase> feed(std::string_view chunk);

 private:
  std::string line_;
};

namespace progress {

// One line without its ending.
std::optional<Phase> parse_line(std::string_view bytes);
// An unsigned decimal of up to 64 bits with an optional single "+".
std::optional<uint64_t> parse_count(std::string_view text);
// "12 bytes", "1 byte", "1.5 KiB", "5. MiB", "2 GiB".
std::optional<uint64_t> parse_size(std::string_view text);

}  // namespace progress

}  // namespace zorv_git::operation
