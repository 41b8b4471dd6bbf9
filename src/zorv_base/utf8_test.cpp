#include "zorv_base/utf8.h"
#include "zorv_base/utf8_stream.h"

#include <gtest/gtest.h>

namespace zorv_base {
namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xC3", R},                          // truncated two-byte sequence
      {"\xE2\x82", R},                      // truncated three-byte sequence: one replacement
      {"\xE2\x82" "A", R + "A"},
      {"\xED\xA0\x80", R + R + R},          // surrogate: E0..ED rules make each byte invalid
      {"\xC0\xAF", R + R},                  // overlong
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"\xF0\x9F\x98", R},
      {"\x80\x80", R + R},
      // Long ASCII runs are read eight bytes at a time: what follows them is still checked.
      {"0123456789abcdef\xC3\xA9" "0123456789abcdef", "0123456789abcdef\xC3\xA9" "0123456789abcdef"},
      {"0123456789\xFF" "0123456789abcdefg", "0123456789" + R + "0123456789abcdefg"},
      {"0123456789abcde\xC3", "0123456789abcde" + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    // Split anywhere, with the unfinished end held back for the next piece, it decodes the same.
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      const std::string_view first = std::string_view(c.in).substr(0, cut);
      const size_t held = utf8_unfinished_suffix(first);
      EXPECT_EQ(lossy_utf8(first.substr(0, cut - held)) + lossy_utf8(c.in.substr(cut - held)), c.out)
          << c.in << " cut at " << cut;
    }
  }
  EXPECT_EQ(utf8_unfinished_suffix("ab\xF0\x9F\x98"), 3u);
  EXPECT_EQ(utf8_unfinished_suffix("ab\xC3"), 1u);
  EXPECT_EQ(utf8_unfinished_suffix("ab\xC3\xA9"), 0u);
  EXPECT_EQ(utf8_unfinished_suffix("a\xFF"), 0u) << "no sequence starts with it";
  EXPECT_EQ(utf8_unfinished_suffix("\xE0\x80"), 0u) << "already malformed";
}

TEST(Utf8Prefix, NeverSplitsACharacter) {
  EXPECT_EQ(utf8_prefix("abc", 5), "abc");
  EXPECT_EQ(utf8_prefix("abcdef", 3), "abc");
  EXPECT_EQ(utf8_prefix("ab\xC3\xA9", 3), "ab");
  EXPECT_EQ(utf8_prefix("\xF0\x9F\x98\x80", 3), "");

  EXPECT_EQ(utf8_first_chars("ab\xC3\xA9" "cd", 3), "ab\xC3\xA9");
  EXPECT_EQ(utf8_first_chars("\xF0\x9F\x98\x80" "x", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_first_chars("ab", 0), "");
  EXPECT_EQ(utf8_first_chars("ab", 9), "ab");
}

TEST(Utf8Char, DecodesWellFormedSequencesAndReplacesEachBadByte) {
  struct Case {
    std::string text;
    char32_t code;
    size_t size;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xEF\xBF\xBD", 0xFFFD, 3},
      {"\xC3", 0xFFFD, 1},              // truncated
      {"\xE2\x82", 0xFFFD, 1},
      {"\xE2\x82" "A", 0xFFFD, 1},
      {"\xF0\x9F\x98", 0xFFFD, 1},
      {"\x80", 0xFFFD, 1},              // a continuation byte alone
      {"\xC0\xAF", 0xFFFD, 1},          // overlong
      {"\xC1\xBF", 0xFFFD, 1},
      {"\xE0\x80\xA0", 0xFFFD, 1},
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 1},
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xED\xBF\xBF", 0xFFFD, 1},
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0xFFFD, 1},
      {"\xFF", 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    Utf8Char ch = decode_utf8(c.text, 0);
    EXPECT_EQ(ch.code, c.code) << c.text;
    EXPECT_EQ(ch.size, c.size) << c.text;
    // Decoding from a later position reads there.
    Utf8Char after = decode_utf8("x" + c.text, 1);
    EXPECT_EQ(after.code, c.code) << c.text;
  }
  for (char32_t c : {U'\0', U'A', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xD7FF},
                     char32_t{0xE000}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string encoded;
    append_utf8(encoded, c);
    EXPECT_TRUE(is_valid_utf8(encoded)) << static_cast<uint32_t>(c);
    Utf8Char ch = decode_utf8(encoded, 0);
    EXPECT_EQ(ch.code, c);
    EXPECT_EQ(ch.size, encoded.size());
  }
}

TEST(WhiteSpace, TrimsAndFindsUnicodeWhiteSpaceButNotOtherBytes) {
  for (char32_t c : {0x09, 0x0A, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F,
                     0x205F, 0x3000})
    EXPECT_TRUE(is_white_space(c)) << static_cast<uint32_t>(c);
  // U+180E left the set; zero-width space and the byte-order mark were never in it.
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x180E, 0x200B, 0x2027, 0x202A, 0x205E, 0x3001, 0xFEFF,
                     0xFFFD})
    EXPECT_FALSE(is_white_space(c)) << static_cast<uint32_t>(c);

  struct Case {
    std::string text, trimmed;
    bool spaced;
  };
  const Case cases[] = {
      {"", "", false},
      {"   ", "", true},
      {"x", "x", false},
      {" \t\x0B\x0C\r\n x \xE2\x80\xA8\xE2\x81\x9F", "x", true},
      {"a\xE3\x80\x80" "b", "a\xE3\x80\x80" "b", true},
      {"\xE3\x80\x80" "a b\xC2\xA0", "a b", true},
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x", false},  // a zero-width space is no white space
      {"x\xC2", "x\xC2", false},
      {"\x85x\x85", "\x85x\x85", false},  // U+0085 only as two bytes
      {"x \xE2\x80", "x \xE2\x80", true},  // a truncated character ends the text
      {"\xC0\xA0x\xE0\x80\xA0", "\xC0\xA0x\xE0\x80\xA0", false},  // overlong spaces are no spaces
      {"x\x80\x80\x80 ", "x\x80\x80\x80", true},
      {"\xF0\xE2\x80\xA8", "\xF0", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
    EXPECT_EQ(contains_white_space(c.text), c.spaced) << c.text;
  }
}

}  // namespace
}  // namespace zorv_base
