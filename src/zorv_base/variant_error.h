#pragma once

// What every error made of cases shares. `Cases` declares the case structs, `Variant`
// over them and, where callers switch on it, `Kind` naming the same cases in the same order;
// the error derives from VariantError<Cases>, inherits its constructors and adds its own
// message() and debug form. A cause a case carries as `BoxedError source` is its source():
//
//   struct CloneErrorCases {
//     struct NotAUrl { std::string url; };
//     struct NotEmpty { std::filesystem::path path; };
//     using Variant = std::variant<NotAUrl, NotEmpty>;
//   };
//   class CloneError : public zorv_base::VariantError<CloneErrorCases> {
//    public:
//     using VariantError::VariantError;
//     std::string message() const;
//   };

#include <concepts>
#include <type_traits>
#include <utility>
#include <variant>

#include "zorv_base/error.h"

namespace zorv_base {

template <class V>
inline constexpr bool kCasesCompare = false;
template <class... T>
inline constexpr bool kCasesCompare<std::variant<T...>> = (std::equality_comparable<T> && ...);

template <class T>
concept CarriesSource = requires(const T& e) {
  { e.source.get() } -> std::convertible_to<const ErrorSource*>;
};
template <class V>
inline constexpr bool kSomeCaseCarriesSource = false;
template <class... T>
inline constexpr bool kSomeCaseCarriesSource<std::variant<T...>> = (CarriesSource<T> || ...);

template <class Cases>
class VariantError : public Cases {
 public:
  using Variant = typename Cases::Variant;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  VariantError(V&& value) : value_(std::forward<V>(value)) {}  // NOLINT: each case converts

  const Variant& value() const { return value_; }
  template <class V>
  const V* as() const {
    return std::get_if<V>(&value_);
  }

  // The case held, for errors that name their cases in a `Kind`.
  auto kind() const
    requires requires { typename Cases::Kind; }
  {
    return static_cast<typename Cases::Kind>(value_.index());
  }

  // The cause held in the case's `source` field; nothing for a case without one. An error whose
  // causes lie elsewhere declares its own.
  const ErrorSource* source() const
    requires kSomeCaseCarriesSource<Variant>
  {
    return std::visit(
        [](const auto& e) -> const ErrorSource* {
          if constexpr (CarriesSource<std::decay_t<decltype(e)>>) {
            return e.source.get();
          } else {
            return nullptr;
          }
        },
        value_);
  }

  bool operator==(const VariantError& other) const
    requires kCasesCompare<Variant>
  {
    return value_ == other.value_;
  }

 protected:
  Variant value_;
};

}  // namespace zorv_base
