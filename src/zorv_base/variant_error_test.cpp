/*
 * Exercises the shared error base through small sample errors: one with comparable cases and a
 * `Kind`, one with neither, and one whose cases differ in carrying a cause. Concepts turn the
 * presence of `kind()` and `source()` into compile-time values, so a member removed by its
 * constraint can be asserted absent.
 */
#include "zorv_base/variant_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zorv_base {
namespace {

struct SampleCases {
  struct Missing {
    std::string key;
    bool operator==(const Missing&) const = default;
  };
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct Late {
    int minutes = 0;
    bool operator==(const Late&) const = default;
  };
  // `kind()` casts the variant's index, so these values must follow the order of the types in
  // `Variant`.
  enum class Kind : uint8_t { Missing = 0, Empty, Late };
  using Variant = std::variant<Missing, Empty, Late>;
};
struct Sample : VariantError<SampleCases> {
  using VariantError::VariantError;
};

template <class E>
concept HasKind = requires(const E& e) { e.kind(); };
template <class E>
concept HasSource = requires(const E& e) { e.source(); };

// Having no `operator==`, it is enough to remove comparison from an error that lists it as a case.
struct Uncomparable {};
struct NoKindCases {
  struct Plain {};
  using Variant = std::variant<Plain, Uncomparable>;
};
struct NoKind : VariantError<NoKindCases> {
  using VariantError::VariantError;
};

TEST(VariantError, KindFollowsTheCaseHeld) {
  const Sample samples[] = {Sample::Missing{"user.name"}, Sample::Empty{}, Sample::Late{5}};
  const Sample::Kind kinds[] = {Sample::Kind::Missing, Sample::Kind::Empty, Sample::Kind::Late};
  for (size_t i = 0; i < std::size(samples); ++i) EXPECT_EQ(samples[i].kind(), kinds[i]) << i;

  Sample copy = samples[0];
  ASSERT_NE(copy.as<Sample::Missing>(), nullptr);
  EXPECT_EQ(copy.as<Sample::Missing>()->key, "user.name");
  // Asking for a case that is not held gives null rather than throwing.
  EXPECT_EQ(copy.as<Sample::Late>(), nullptr);
  EXPECT_EQ(std::get<Sample::Late>(samples[2].value()).minutes, 5);
}

TEST(VariantError, ComparesOnlyWhenEveryCaseDoes) {
  const Sample late(Sample::Late{5}), also_late(Sample::Late{5}), later(Sample::Late{6});
  const Sample empty(Sample::Empty{}), on_time(Sample::Late{0}), missing(Sample::Missing{"a"});
  EXPECT_EQ(late, also_late);
  EXPECT_NE(late, later);
  // Different cases are unequal even when `Late` holds its default of 0 minutes.
  EXPECT_NE(empty, on_time);
  EXPECT_EQ(missing, Sample(Sample::Missing{"a"}));
  static_assert(std::equality_comparable<Sample>);
  static_assert(!std::equality_comparable<NoKind>);
  static_assert(HasKind<Sample> && !HasKind<NoKind>);
  static_assert(std::is_convertible_v<Sample::Empty, Sample>);
  // No case converts from int, so the constructor's constraint rejects it at overload resolution.
  static_assert(!std::is_convertible_v<int, Sample>);
}

struct CausedCases {
  struct Read {
    std::string path;
    BoxedError source;
  };
  struct Refused {
    // An int has no `get()`, so the field's name alone does not make it a cause, and `source()`
    // returns null for this case.
    int source = 0;  // not a cause
  };
  using Variant = std::variant<Read, Refused>;
};
struct Caused : VariantError<CausedCases> {
  using VariantError::VariantError;
  std::string message() const { return "could not go on"; }
};

TEST(VariantError, TheSourceIsTheCausesOwnField) {
  BoxedError cause = error_text("permission denied");
  const Caused read(Caused::Read{"a.txt", cause}), uncaused(Caused::Read{"a.txt", nullptr});
  const Caused refused(Caused::Refused{3});
  // `cause` is copied into the case, yet both handles point to the same error object.
  EXPECT_EQ(read.source(), cause.get());
  EXPECT_EQ(uncaused.source(), nullptr);
  EXPECT_EQ(refused.source(), nullptr);
  EXPECT_EQ(message_chain(read), "could not go on: permission denied");
  static_assert(!HasSource<Sample>, "no case carries a cause");
}

}  // namespace
}  // namespace zorv_base
