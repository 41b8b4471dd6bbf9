#pragma once

// The update feed: a JSON document beside the release downloads naming the newest release and
// its download (address, size, SHA-256), which must lie in the feed's own folder.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zorv_update/io_error.h"
#include "zorv_update/version.h"

namespace zorv_update {

using Sha256 = std::array<uint8_t, 32>;

struct ReleaseDate {
  int16_t year = 1;  // 1..9999
  uint8_t month = 1;
  uint8_t day = 1;
  bool operator==(const ReleaseDate&) const = default;
};

struct UpdateFeed {
  std::string url;    // the release download (a disk image)
  uint64_t size = 0;  // never 0
  Sha256 sha256{};
  Version version;
  ReleaseDate date;
};

// Why a feed was refused: the first check that failed.
struct FeedError {
  enum class Kind { Field, OutsideFolder };
  Kind kind = Kind::Field;
  // For Field: "it is not JSON", "version", "date", "mac", "url", "size" or "sha256".
  std::string_view field;

  static FeedError bad(std::string_view field) { return FeedError{Kind::Field, field}; }
  static FeedError outside_folder() { return FeedError{Kind::OutsideFolder, {}}; }

  std::string message() const;
  std::string debug() const;
};

// Surrounding white space removed, then exactly 64 hexadecimal digits (either case).
std::optional<Sha256> parse_sha256(std::string_view text);

// Reads the feed text that was fetched from `feed_address`.
std::expected<UpdateFeed, FeedError> parse_feed(std::string_view text, std::string_view feed_address);

// Whether the file is the download the entry describes: its size first (from the metadata
// alone), then its SHA-256. A missing or unreadable file is an error.
std::expected<bool, IoError> download_matches(const std::filesystem::path& file, const UpdateFeed& feed);

}  // namespace zorv_update
