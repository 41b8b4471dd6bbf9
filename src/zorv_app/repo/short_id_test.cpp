/*
 * Checks length and case with an id given in mixed case, and that a default id still gives seven
 * digits.
 */
#include "zorv_app/repo/short_id.h"

#include <gtest/gtest.h>

namespace zorv_app::repo {
namespace {

TEST(ShortId, TheFirstSevenDigitsInLowerCase) {
  EXPECT_EQ(short_id(*zorv_git::Oid::from_hex("0ABCDEF1234567890abcdef1234567890abcdef1")), "0abcdef");
  EXPECT_EQ(short_id(zorv_git::Oid{}), "0000000");
}

}  // namespace
}  // namespace zorv_app::repo
