#pragma once

#include <string>
#include <variant>

#include "zorv_base/error.h"

namespace zorv_git::operation {

// Why a staging or line-staging request changed nothing.
class SelectionError {
 public:
  struct ChangedSinceShown {
    std::string path;
  };
  struct WholeFileOnly {
    std::string path;
  };
  struct NothingSelected {};
  struct WrongSide {
    std::string path;
    bool staged = false;
  };
  struct OutsideWorkTree {
    std::string path;
  };
  struct Unreadable {
    std::string path;
    zorv_base::BoxedError source;
  };
  struct TrashFailed {
    std::string path;
    zorv_base::BoxedError source;
  };

  using Variant = std::variant<ChangedSinceShown, WholeFileOnly, NothingSelected, WrongSide, OutsideWorkTree,
                               Unreadable, TrashFailed>;

  template <class V>
  requires std::is_constructible_v<Variant, V&&> SelectionError(V&& value)
      : value_(std::forward<V>(value)) {}  // NOLINT: each variant converts

  const Variant& value() const { return value_; }
  template <class V>
  const V* as() const {
    return std::get_if<V>(&value_);
  }

  std::string message() const;
  std::string debug() const;
  const zorv_base::ErrorSource* source() const;

 private:
  Variant value_;
};

}  // namespace zorv_git::operation
