/*
 * Turns the text of an update feed into checked values and tells whether a file on disk is the
 * download they describe. parse_feed checks in a fixed order (JSON, version, date, mac, url, size,
 * sha256) and returns at the first failure, so a feed it returns is complete. download_matches
 * takes the size and digest from such a feed and compares a file with them, the cheap test first.
 */
#include "zorv_update/feed.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "zorv_base/text.h"
#include "zorv_base/utf8.h"

namespace zorv_update {

namespace {

using nlohmann::json;

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Accepts ASCII digits alone, so a sign or a space is refused. The text must be short enough for
// an int; parse_date passes at most four digits, so at most 9999.
std::optional<int> digits_value(std::string_view digits) {
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Accepts exactly YYYY-MM-DD with a day that exists: 2024-02-29 passes because 2024 is a leap year
// and February gets 28 + 1 days, while 2026-02-29 fails because 29 > 28.
std::optional<ReleaseDate> parse_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = digits_value(text.substr(0, 4));
  auto month = digits_value(text.substr(5, 2));
  auto day = digits_value(text.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  // The month must be known to lie in 1..12 before kDays is indexed with month - 1 below.
  if (*year < 1 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int days = kDays[*month - 1] + (*month == 2 && is_leap_year(*year) ? 1 : 0);
  if (*day > days) return std::nullopt;
  return ReleaseDate{static_cast<int16_t>(*year), static_cast<uint8_t>(*month), static_cast<uint8_t>(*day)};
}

// Gives null for a missing key and also for a value that is not an object, so a "mac" written as a
// string is refused at its first member, as "url". The pointer goes into the document and must not
// outlive it.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The feed's folder is its address up to and including the last "/"; a download must begin
// with it, byte for byte, and may not climb out with ".." or carry a query.
bool inside_folder(std::string_view download, std::string_view feed_address) {
  size_t slash = feed_address.rfind('/');
  // The slash stays part of the folder, so .../releases/ does not match a neighbour such as
  // .../releases-old/. An address without a slash counts as the folder in full.
  std::string_view folder = slash == std::string_view::npos ? feed_address : feed_address.substr(0, slash + 1);
  return download.starts_with(folder) && download.find("..") == std::string_view::npos &&
         download.find('?') == std::string_view::npos;
}

struct DigestContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string FeedError::message() const {
  if (kind == Kind::OutsideFolder) return "the update feed points outside its own folder";
  return fmt::format("the update feed is not readable: {}", field);
}

std::string FeedError::debug() const {
  if (kind == Kind::OutsideFolder) return "OutsideFolder";
  return fmt::format("Field({:?})", field);
}

std::optional<Sha256> parse_sha256(std::string_view text) {
  text = zorv_base::trim_white_space(text);
  if (text.size() != 64) return std::nullopt;
  Sha256 digest{};
  // Two digits make one byte: "ab" gives 10 * 16 + 11 = 171.
  for (size_t i = 0; i < digest.size(); ++i) {
    int high = zorv_base::hex_value(text[2 * i]);
    int low = zorv_base::hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return digest;
}

std::expected<UpdateFeed, FeedError> parse_feed(std::string_view text, std::string_view feed_address) {
  // With exceptions off, malformed text yields a discarded value, which has to be tested before
  // the document is used.
  json document = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return std::unexpected(FeedError::bad("it is not JSON"));
  // Valid JSON that is not an object, such as 42, is reported as a bad version, the first field
  // looked for.
  if (!document.is_object() || document.empty()) return std::unexpected(FeedError::bad("version"));

  UpdateFeed feed;
  const json* version = member(document, "version");
  std::optional<Version> parsed_version;
  if (version != nullptr && version->is_string()) parsed_version = parse_version(version->get_ref<const std::string&>());
  if (!parsed_version) return std::unexpected(FeedError::bad("version"));
  feed.version = *parsed_version;

  const json* date = member(document, "date");
  std::optional<ReleaseDate> parsed_date;
  if (date != nullptr && date->is_string()) parsed_date = parse_date(date->get_ref<const std::string&>());
  if (!parsed_date) return std::unexpected(FeedError::bad("date"));
  feed.date = *parsed_date;

  const json* mac = member(document, "mac");
  if (mac == nullptr) return std::unexpected(FeedError::bad("mac"));

  const json* url = member(*mac, "url");
  if (url == nullptr || !url->is_string()) return std::unexpected(FeedError::bad("url"));
  const std::string& address = url->get_ref<const std::string&>();
  if (!inside_folder(address, feed_address)) return std::unexpected(FeedError::outside_folder());
  // Copied, since address refers into the document, which ends with this call.
  feed.url = address;

  // An integer literal without fraction or exponent reads as an unsigned number; anything
  // larger than 64 bits, negative or written with a fraction reads as another kind.
  const json* size = member(*mac, "size");
  if (size == nullptr || !size->is_number_unsigned() || size->get<uint64_t>() == 0) {
    return std::unexpected(FeedError::bad("size"));
  }
  feed.size = size->get<uint64_t>();

  const json* sha256 = member(*mac, "sha256");
  std::optional<Sha256> digest;
  if (sha256 != nullptr && sha256->is_string()) digest = parse_sha256(sha256->get_ref<const std::string&>());
  if (!digest) return std::unexpected(FeedError::bad("sha256"));
  feed.sha256 = *digest;
  return feed;
}

std::expected<bool, IoError> download_matches(const std::filesystem::path& file, const UpdateFeed& feed) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::unexpected(IoError::from_errno());
  if (static_cast<uint64_t>(info.st_size) != feed.size) return false;

  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::from_errno());
  std::unique_ptr<EVP_MD_CTX, DigestContext> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    ::close(fd);
    return std::unexpected(IoError::from_errno(ENOMEM));
  }
  // Hashing in chunks keeps memory use at 64 KiB however large the download is.
  std::vector<unsigned char> buffer(65536);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may change errno.
      IoError error = IoError::from_errno();
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  Sha256 digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  return length == digest.size() && digest == feed.sha256;
}

}  // namespace zorv_update
