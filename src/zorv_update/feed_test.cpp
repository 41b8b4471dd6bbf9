/*
 * Exercises the feed reader with documents built from text, and the download check with small real
 * files. Doc starts out as a feed that is accepted; a case changes some members, and text() joins
 * them into JSON unchecked, so broken values reach the reader as written. The messages compared
 * show which check refused a feed and so pin the order of the checks.
 */
#include "zorv_update/feed.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "testing/temp_dir.h"
#include "zorv_update/update_testing.h"

namespace zorv_update {
namespace {

constexpr std::string_view kFeedAddress = "https://dl.example.net/lorvandel/releases/latest.json";
constexpr std::string_view kDigest = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// A feed document; each member is JSON text, or absent when empty.
struct Doc {
  std::string version = R"("0.12.0")";
  std::string date = R"("2026-11-30")";
  // A single "-" leaves the record out altogether, since an empty value already means the default
  // record.
  std::string mac;  // replaces the whole download record when set
  std::string url = R"("https://dl.example.net/lorvandel/releases/Lorvandel-0.12.0.dmg")";
  std::string size = "123";
  std::string sha256 = fmt::format("\"{}\"", kDigest);

  // Members are pasted in as raw JSON, so a string needs its own quotes: version = 12 makes a
  // number, not text.
  std::string text() const {
    std::vector<std::string> record, top;
    if (!url.empty()) record.push_back(R"("url": )" + url);
    if (!size.empty()) record.push_back(R"("size": )" + size);
    if (!sha256.empty()) record.push_back(R"("sha256": )" + sha256);
    if (!version.empty()) top.push_back(R"("version": )" + version);
    if (!date.empty()) top.push_back(R"("date": )" + date);
    // In a format string {{ and }} stand for literal braces, so {{{}}} wraps the joined members in
    // one pair.
    std::string mac_text = !mac.empty() ? mac : fmt::format("{{{}}}", fmt::join(record, ", "));
    if (mac_text != "-") top.push_back(R"("mac": )" + mac_text);
    return fmt::format("{{{}}}", fmt::join(top, ", "));
  }
};

// Spells the message out apart from FeedError::message, so a changed wording fails the tests.
std::string refused(std::string_view field) { return fmt::format("the update feed is not readable: {}", field); }
const std::string kOutside = "the update feed points outside its own folder";

TEST(Feed, RefusesTheFirstCheckThatFails) {
  auto doc = [](auto change) {
    Doc d;
    change(d);
    return d.text();
  };
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // empty: accepted
  };
  // Cases with more than one bad member show which check comes first: without version and date the
  // answer is "version", and with 2026-02-29 and no mac it is "date". The size cases sit at the
  // edge of uint64_t: 18446744073709551615 is accepted, and one more no longer reads as an
  // unsigned integer.
  const Case cases[] = {
      {"a whole feed", Doc{}.text(), ""},
      {"not JSON", "version: 0.12.0", refused("it is not JSON")},
      {"trailing text", Doc{}.text() + " x", refused("it is not JSON")},
      {"trailing white space", Doc{}.text() + " \n", ""},
      {"empty object", "{}", refused("version")},
      {"array", "[1]", refused("version")},
      {"bare number", "42", refused("version")},
      {"no version, no date", doc([](Doc& d) { d.version = d.date = ""; }), refused("version")},
      {"version as number", doc([](Doc& d) { d.version = "12"; }), refused("version")},
      {"version of two parts", doc([](Doc& d) { d.version = R"("1.2")"; }), refused("version")},
      {"version with spaces", doc([](Doc& d) { d.version = R"(" 1.2.3 ")"; }), ""},
      {"bad date and no mac", doc([](Doc& d) { d.date = R"("2026-02-29")"; d.mac = "-"; }), refused("date")},
      {"leap day", doc([](Doc& d) { d.date = R"("2024-02-29")"; }), ""},
      {"nine-character date", doc([](Doc& d) { d.date = R"("2026-4-01")"; }), refused("date")},
      {"year 0", doc([](Doc& d) { d.date = R"("0000-01-01")"; }), refused("date")},
      {"month 13", doc([](Doc& d) { d.date = R"("2026-13-01")"; }), refused("date")},
      {"April 31", doc([](Doc& d) { d.date = R"("2026-04-31")"; }), refused("date")},
      {"no mac", doc([](Doc& d) { d.mac = "-"; }), refused("mac")},
      {"mac as string", doc([](Doc& d) { d.mac = R"("https://dl.example.net/lorvandel/releases/x.dmg")"; }),
       refused("url")},
      {"no url", doc([](Doc& d) { d.url = ""; }), refused("url")},
      {"url as number", doc([](Doc& d) { d.url = "1"; }), refused("url")},
      {"below the folder", doc([](Doc& d) { d.url = R"("https://dl.example.net/lorvandel/releases/0.12/L.dmg")"; }),
       ""},
      {"sibling folder", doc([](Doc& d) { d.url = R"("https://dl.example.net/lorvandel/other/L.dmg")"; }), kOutside},
      {"climbs out", doc([](Doc& d) { d.url = R"("https://dl.example.net/lorvandel/releases/../x/L.dmg")"; }),
       kOutside},
      {"query", doc([](Doc& d) { d.url = R"("https://dl.example.net/lorvandel/releases/L.dmg?x=1")"; }), kOutside},
      {"other case", doc([](Doc& d) { d.url = R"("https://dl.example.net/Lorvandel/releases/L.dmg")"; }), kOutside},
      {"folder before size and digest",
       doc([](Doc& d) {
         // Address, size and digest are all bad here; the expected answer shows that the address
         // is judged before the other two.
         d.url = R"("https://elsewhere.example/L.dmg")";
         d.size = "0";
         d.sha256 = "";
       }),
       kOutside},
      {"size 0", doc([](Doc& d) { d.size = "0"; }), refused("size")},
      {"size 1", doc([](Doc& d) { d.size = "1"; }), ""},
      {"size 2^64-1", doc([](Doc& d) { d.size = "18446744073709551615"; }), ""},
      {"size 2^64", doc([](Doc& d) { d.size = "18446744073709551616"; }), refused("size")},
      {"size with fraction", doc([](Doc& d) { d.size = "12.0"; }), refused("size")},
      {"size with exponent", doc([](Doc& d) { d.size = "1e3"; }), refused("size")},
      {"negative size", doc([](Doc& d) { d.size = "-5"; }), refused("size")},
      {"size as string", doc([](Doc& d) { d.size = R"("12")"; }), refused("size")},
      {"no size", doc([](Doc& d) { d.size = ""; }), refused("size")},
      {"63-digit digest", doc([](Doc& d) { d.sha256 = fmt::format("\"{}\"", kDigest.substr(1)); }),
       refused("sha256")},
      {"65-digit digest", doc([](Doc& d) { d.sha256 = fmt::format("\"{}0\"", kDigest); }), refused("sha256")},
      {"upper-case digest",
       doc([](Doc& d) { d.sha256 = R"("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF")"; }), ""},
      {"digest with a non-hex pair", doc([](Doc& d) { d.sha256 = fmt::format("\"zz{}\"", kDigest.substr(2)); }),
       refused("sha256")},
      {"no digest", doc([](Doc& d) { d.sha256 = ""; }), refused("sha256")},
  };
  for (const Case& c : cases) {
    auto feed = parse_feed(c.text, kFeedAddress);
    if (c.expected.empty()) {
      EXPECT_TRUE(feed.has_value()) << c.name << ": " << (feed ? "" : feed.error().message());
    } else {
      // Ends the test if the feed was accepted, because error() may only be called on an expected
      // that holds no value.
      ASSERT_FALSE(feed.has_value()) << c.name;
      EXPECT_EQ(feed.error().message(), c.expected) << c.name;
    }
  }
}

TEST(Feed, KeepsWhatItRead) {
  Doc d;
  d.size = "18446744073709551615";
  // The first half is in upper case and the second in lower; the result must still equal the bytes
  // of the lower-case kDigest.
  d.sha256 = R"("00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff")";
  auto feed = parse_feed(d.text(), kFeedAddress);
  ASSERT_TRUE(feed.has_value());
  EXPECT_EQ(feed->url, "https://dl.example.net/lorvandel/releases/Lorvandel-0.12.0.dmg");
  EXPECT_EQ(feed->size, UINT64_MAX);
  EXPECT_EQ(feed->version, (Version{0, 12, 0}));
  EXPECT_EQ(feed->date, (ReleaseDate{2026, 11, 30}));
  EXPECT_EQ(feed->sha256, parse_sha256(kDigest));
  // Byte 10 comes from digits 20 and 21, the "AA" after 8899: 10 * 16 + 10 = 0xAA.
  EXPECT_EQ(feed->sha256[10], 0xAA);
}

TEST(Feed, FolderOfAnAddressWithoutSlashIsTheAddress) {
  Doc d;
  // Without a slash the whole address is the required beginning: latest.json-L.dmg starts with
  // latest.json, other.dmg does not.
  d.url = R"("latest.json-L.dmg")";
  EXPECT_TRUE(parse_feed(d.text(), "latest.json").has_value());
  d.url = R"("other.dmg")";
  EXPECT_FALSE(parse_feed(d.text(), "latest.json").has_value());
}

TEST(DownloadCheck, ComparesSizeThenDigest) {
  zorv_testing::TempDir dir;
  // SHA-256 of "hello world".
  UpdateFeed feed;
  feed.size = 11;
  feed.sha256 = *parse_sha256("b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9");

  zorv_testing::write_file(dir / "right", "hello world");
  // As long as the right text, 11 bytes, so only the digest tells it apart; "hello worl" has 10
  // and fails on its size.
  zorv_testing::write_file(dir / "changed", "hello World");
  zorv_testing::write_file(dir / "short", "hello worl");
  EXPECT_EQ(download_matches(dir / "right", feed), true);
  EXPECT_EQ(download_matches(dir / "changed", feed), false);
  EXPECT_EQ(download_matches(dir / "short", feed), false);

  // Several chunks of the read buffer.
  std::string big(200'001, 'x');
  // Three full buffers hold 196608 bytes, so 200001 bytes need at least a fourth read. The letters
  // placed every seven bytes make the chunks differ, so hashing them twice or out of order would
  // change the digest.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  zorv_testing::write_file(dir / "big", big);
  UpdateFeed big_feed;
  big_feed.size = big.size();
  big_feed.sha256 = *parse_sha256(testing::sha256_hex(dir / "big"));
  EXPECT_EQ(download_matches(dir / "big", big_feed), true);

  // No file is an error with the system's text, unlike a wrong file, which is a plain false.
  auto missing = download_matches(dir / "missing", feed);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "No such file or directory");
}

}  // namespace
}  // namespace zorv_update
