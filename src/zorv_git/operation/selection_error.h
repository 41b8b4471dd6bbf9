/*
 * Defines the reasons for refusing a selection as a variant of small structs, and the error class
 * that wraps it. Most cases carry the path that the texts name; the two that stem from another
 * failure also keep that error as their source.
 */
#pragma once

#include <string>
#include <variant>

#include "zorv_base/error.h"
#include "zorv_base/variant_error.h"

namespace zorv_git::operation {

// Why a staging or line-staging request changed nothing.
struct SelectionErrorCases {
  struct ChangedSinceShown {
    std::string path;
  };
  struct WholeFileOnly {
    std::string path;
  };
  struct NothingSelected {};
  struct WrongSide {
    std::string path;
    // The side of the change that was shown, not the side the action needed.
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
};

class SelectionError : public zorv_base::VariantError<SelectionErrorCases> {
 public:
  using VariantError::VariantError;

  std::string message() const;
  std::string debug() const;
};

}  // namespace zorv_git::operation
