#include "frame/fonts/unicode.h"

#include <gtest/gtest.h>

namespace frame::fonts {
namespace {

TEST(UnicodeTest, AlphanumericIsLettersAndEveryKindOfNumber) {
  for (char32_t c : {U'a', U'Z', U'\u00E9', U'\u0436', U'\u4E2D', U'7', U'\u0663', U'\u216B', U'\u00BD', U'\u00B2'})
    EXPECT_TRUE(is_alphanumeric(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : {U'_', U' ', U'-', U'.', U'\n', U'\U0001F600', U'\u0301', U'\u00A0'})
    EXPECT_FALSE(is_alphanumeric(c)) << std::hex << static_cast<uint32_t>(c);
}

}  // namespace
}  // namespace frame::fonts
